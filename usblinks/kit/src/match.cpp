// Match tables: which devices a driver session takes.
#include "backend.h"

namespace usbkit {

bool matches(const MatchEntry* tables, std::uint32_t count, std::uint16_t vid, std::uint16_t pid,
             const std::uint8_t classes[5]) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const MatchEntry& m = tables[i];
        const std::uint8_t want[5] = {m.device_class, m.device_subclass, m.interface_class,
                                      m.interface_subclass, m.interface_protocol};
        bool ok = (m.vendor == 0 || m.vendor == vid) && (m.product == 0 || m.product == pid);
        for (int k = 0; ok && k < 5; ++k) ok = want[k] == 0 || want[k] == classes[k];
        if (ok) return true;
    }
    return false;
}

}  // namespace usbkit
