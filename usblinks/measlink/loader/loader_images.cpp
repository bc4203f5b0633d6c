// The committed loader record data (loader_fx2.inc, loader_ezusb.inc), which
// images.cmake generates from loader.c.
#include "loader_images.h"

namespace ezusb_loader {

namespace {

const Record kFx2Records[] = {
#include "loader_fx2.inc"
};

const Record kEzusbRecords[] = {
#include "loader_ezusb.inc"
};

const Image kFx2{kFx2Records, sizeof kFx2Records / sizeof kFx2Records[0], "FX2"};
const Image kEzusb{kEzusbRecords, sizeof kEzusbRecords / sizeof kEzusbRecords[0], "EZ-USB"};

}  // namespace

const Image& image(bool fx2) { return fx2 ? kFx2 : kEzusb; }

Memory memory(const Image& image) {
    Memory m{std::vector<std::uint8_t>(0x10000, 0), std::vector<bool>(0x10000, false)};
    for (std::size_t i = 0; i < image.count && image.records[i].end == 0; ++i) {
        const Record& r = image.records[i];
        for (std::uint32_t k = 0; k < r.length && r.address + k < 0x10000; ++k) {
            m.bytes[r.address + k] = r.data[k];
            m.covered[r.address + k] = true;
        }
    }
    return m;
}

}  // namespace ezusb_loader
