// Location of fw.hex: beside the running executable.
#include <unistd.h>

#include <mutex>

#include "firmware.h"

namespace measlink {

// Used when the executable's own path cannot be read (no /proc).
const char* const kFallbackFirmwarePath = "/lib/firmware/rfmeas/fw.hex";

namespace {
std::mutex g_override_mutex;
std::string g_override;  // guarded by g_override_mutex
}  // namespace

void set_firmware_path_override(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_override_mutex);
    g_override = path;
}

std::string firmware_path() {
    {
        std::lock_guard<std::mutex> lock(g_override_mutex);
        if (!g_override.empty()) return g_override;
    }
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return kFallbackFirmwarePath;
    std::string exe(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return kFallbackFirmwarePath;
    return exe.substr(0, slash + 1) + "fw.hex";
}

}  // namespace measlink
