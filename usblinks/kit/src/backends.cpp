// Which backend a call goes to: new driver sessions open on the selected one,
// device calls go to the backend that issued the handle.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "backend.h"

namespace usbkit {

namespace {

std::atomic<BackendKind> g_selected{BackendKind::Default};

BackendKind resolve(BackendKind kind) {
    if (kind != BackendKind::Default) return kind;
    if (const char* env = std::getenv("RFMEAS_USB_BACKEND")) {
        if (std::strcmp(env, "sim") == 0) return BackendKind::Sim;
        if (std::strcmp(env, "libusb") == 0)
            return libusb_available() ? BackendKind::Libusb : BackendKind::None;
        if (std::strcmp(env, "none") == 0) return BackendKind::None;
    }
    return libusb_available() ? BackendKind::Libusb : BackendKind::None;
}

}  // namespace

void select_backend(BackendKind kind) { g_selected.store(kind); }
BackendKind active_backend() { return resolve(g_selected.load()); }
bool libusb_available() { return libusb_backend() != nullptr; }

Backend& selected_backend() {
    switch (active_backend()) {
        case BackendKind::Sim:
            return sim_backend();
        case BackendKind::Libusb:
            return *libusb_backend();
        default:
            return none_backend();
    }
}

Backend& backend_of(DeviceHandle device) {
    switch (slot_of(device)) {
        case Slot::Sim:
            return sim_backend();
        case Slot::Libusb:
            return libusb_available() ? *libusb_backend() : none_backend();
        default:
            return none_backend();
    }
}

}  // namespace usbkit
