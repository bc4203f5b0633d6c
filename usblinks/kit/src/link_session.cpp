// The link session: start-up, the attach and detach callbacks on the kit's
// thread, transfers on the current device, and the orderly close.
#include "usbkit/link_session.h"

namespace usbkit {

std::uint32_t LinkSession::open(const MatchEntry* match, std::uint32_t count) {
    close();
    std::uint32_t status = devices_.create();
    if (status == KIT_OK) {
        const EventTable events{on_attach, on_detach, nullptr, this};
        status = WDU_Init(&driver_, match, count, &events, KIT_ACKNOWLEDGE);
    }
    if (status != KIT_OK) close();
    return status;
}

std::uint32_t LinkSession::wait_attach(std::chrono::milliseconds timeout) {
    return devices_.wait_attach(timeout);
}

void LinkSession::close() {
    if (driver_ != nullptr) {
        WDU_Uninit(driver_);
        driver_ = nullptr;
    }
    devices_.destroy();
    current_.store(nullptr);
    attached_.store(0);
}

int LinkSession::on_attach(DeviceHandle device, const DeviceInfo* info, void* self) {
    auto* s = static_cast<LinkSession*>(self);
    if (s->options_.inspect != nullptr) s->options_.inspect(*info);
    if (!s->devices_.add(device, *info)) return 0;  // refused: the link could not record it
    // Current handle and flag before the wake-up, so a start-up wait never returns before they are set.
    s->current_.store(device);
    s->attached_.store(1);
    if (s->options_.activate_on_attach) s->devices_.activate_if_none(device);
    s->devices_.signal_attach();
    return 1;
}

void LinkSession::on_detach(DeviceHandle device, void* self) {
    auto* s = static_cast<LinkSession*>(self);
    s->attached_.store(0);
    s->devices_.remove(device);
}

std::uint32_t LinkSession::transfer(std::uint32_t pipe, bool read, void* buffer, std::uint32_t bytes,
                                    std::uint32_t* transferred) {
    return WDU_TransferBulk(current_.load(), pipe, read ? 1 : 0, 0, buffer, bytes, transferred,
                            options_.transfer_timeout_ms);
}

std::uint32_t LinkSession::read_full(std::uint32_t pipe, void* buffer, std::uint32_t bytes, int attempts,
                                     std::uint32_t* transferred) {
    std::uint32_t status = KIT_OK;
    *transferred = 0;
    for (int i = 0; i < attempts; ++i) {
        status = transfer(pipe, true, buffer, bytes, transferred);
        if (*transferred == bytes) break;
    }
    return status;
}

}  // namespace usbkit
