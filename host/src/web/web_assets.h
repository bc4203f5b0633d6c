// The page's files, compiled into the binary from host/web at build time.
#pragma once

#include <cstddef>

namespace sahost::web {

struct WebAsset {
    const char *path;  // as requested, "/index.html"
    const char *type;  // Content-Type
    const unsigned char *data;
    std::size_t size;
};

extern const WebAsset kWebAssets[];
extern const std::size_t kWebAssetCount;

}  // namespace sahost::web
