// Data files of the simulated signal, read under the runtime folder.
#include <cstdio>
#include <cstring>

#include "sim/simsignal_generator.h"

namespace specproc {

namespace {
constexpr char kFolder[] = "runtime/";
}

SignalFileCache::SignalFileCache(const char *tag, bool pairs) : pairs_(pairs), values_(0, pairs) {
    (void)values_.setTag(tag);
}

SignalFileCache::~SignalFileCache() = default;

bool SignalFileCache::acceptableName(const char *name) {
    if (name == nullptr || name[0] == '\0') return false;
    const std::size_t len = strnlen(name, kMaxName + 1);
    if (len > kMaxName) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    // A component is the text between separators; ".." would climb out.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= len; ++i) {
        const char c = name[i];
        if (c == ':') return false;
        if (c == '/' || c == '\\' || c == '\0') {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return false;
            start = i + 1;
        }
    }
    return true;
}

bool SignalFileCache::holds(const char *name) const {
    return name != nullptr && name_[0] != '\0' && std::strcmp(name_, name) == 0;
}

int SignalFileCache::load(const char *name) {
    if (!acceptableName(name)) return -1;
    if (holds(name)) return 0;
    char path[sizeof kFolder + kMaxName];
    (void)std::snprintf(path, sizeof path, "%s%s", kFolder, name);
    std::FILE *f = std::fopen(path, "r");
    if (f == nullptr) return -1;

    // From here on the cache takes what the file holds.
    name_[0] = '\0';
    count_ = 0;
    values_.setSize(kMaxValues, pairs_, false);
    if (values_.points() != kMaxValues) {
        (void)std::fclose(f);
        return -1;
    }
    double *v = values_.data();
    std::int32_t got = 0;
    if (pairs_) {
        while (got < kMaxValues && std::fscanf(f, "%lf %lf", &v[2 * got], &v[2 * got + 1]) == 2) ++got;
    } else {
        while (got < kMaxValues && std::fscanf(f, "%lf", &v[got]) == 1) ++got;
    }
    (void)std::fclose(f);
    values_.setSize(got, pairs_, false);
    count_ = got;
    std::memcpy(name_, name, std::strlen(name) + 1);
    return 0;
}

}  // namespace specproc
