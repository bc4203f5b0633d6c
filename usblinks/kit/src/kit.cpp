// The kit's entry points: backend selection, dispatch and the status-text table.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "backend.h"

namespace usbkit {

namespace {

struct StatusText {
    std::uint32_t code;
    const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {KIT_OK, "Success"},
    {KIT_INVALID_PARAMETER, "Invalid parameter"},
    {KIT_NOT_SUPPORTED, "Operation not supported by the USB backend"},
    {KIT_ACCESS_DENIED, "Access to the device denied"},
    {KIT_BUSY, "Device or interface busy"},
    {KIT_INSUFFICIENT_RESOURCES, "Insufficient resources"},
    {KIT_IO_ERROR, "Input/output error"},
    {KIT_INTERNAL_ERROR, "Internal system error"},
    {KIT_OVERFLOW, "Device sent more data than requested"},
    {KIT_INTERRUPTED, "Transfer interrupted"},
    {KIT_DEVICE_NOT_FOUND, "Device not found"},
    {KIT_TIME_OUT, "Time-out expired"},
    {KIT_STALL, "Host controller: stall PID"},
};

// The "not supported" backend: no devices, every call fails.
class NoneBackend final : public Backend {
public:
    std::uint32_t open_driver(const MatchEntry*, std::uint32_t, const EventTable&, DriverHandle*) override {
        return KIT_NOT_SUPPORTED;
    }
    void close_driver(DriverHandle) override {}
    std::uint32_t bulk(DeviceHandle, std::uint32_t, bool, std::uint8_t*, std::uint32_t,
                       std::uint32_t* transferred, std::uint32_t) override {
        *transferred = 0;
        return KIT_DEVICE_NOT_FOUND;
    }
    std::uint32_t control(DeviceHandle, bool, std::uint8_t*, std::uint32_t, std::uint32_t* transferred,
                          const std::uint8_t*, std::uint32_t) override {
        *transferred = 0;
        return KIT_DEVICE_NOT_FOUND;
    }
    std::uint32_t halt(DeviceHandle, std::uint32_t) override { return KIT_DEVICE_NOT_FOUND; }
    std::uint32_t reset_pipe(DeviceHandle, std::uint32_t) override { return KIT_DEVICE_NOT_FOUND; }
};

NoneBackend g_none;

struct Driver {
    Backend* backend;
    DriverHandle inner;
};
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

Backend& backend() {
    switch (active_backend()) {
        case BackendKind::Sim:
            return sim_backend();
        case BackendKind::Libusb:
            return *libusb_backend();
        default:
            return g_none;
    }
}

}  // namespace

const char* status_text(std::uint32_t status) {
    for (const StatusText& s : kStatusTexts)
        if (s.code == status) return s.text;
    return "Unrecognized error code";
}

std::size_t status_table_size() { return sizeof kStatusTexts / sizeof kStatusTexts[0]; }
std::uint32_t status_table_code(std::size_t i) { return i < status_table_size() ? kStatusTexts[i].code : 0; }

void select_backend(BackendKind kind) { g_selected.store(kind); }
BackendKind active_backend() { return resolve(g_selected.load()); }
bool libusb_available() { return libusb_backend() != nullptr; }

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

std::uint32_t WDU_Init(DriverHandle* driver, const MatchEntry* match_tables, std::uint32_t match_count,
                       const EventTable* events, std::uint32_t options) {
    if (driver == nullptr || events == nullptr || (match_count > 0 && match_tables == nullptr))
        return KIT_INVALID_PARAMETER;
    *driver = nullptr;
    if (options != KIT_ACKNOWLEDGE) return KIT_NOT_SUPPORTED;
    // The session remembers its backend, so WDU_Uninit reaches it even when
    // the selection changed in between.
    auto* session = new (std::nothrow) Driver{&backend(), nullptr};
    if (session == nullptr) return KIT_INSUFFICIENT_RESOURCES;
    const std::uint32_t status =
        session->backend->open_driver(match_tables, match_count, *events, &session->inner);
    if (status != KIT_OK) {
        delete session;
        return status;
    }
    *driver = session;
    return KIT_OK;
}

void WDU_Uninit(DriverHandle driver) {
    auto* session = static_cast<Driver*>(driver);
    if (session == nullptr) return;
    session->backend->close_driver(session->inner);
    delete session;
}

std::uint32_t WDU_TransferBulk(DeviceHandle device, std::uint32_t pipe, std::uint32_t read,
                               std::uint32_t options, void* buffer, std::uint32_t bytes,
                               std::uint32_t* transferred, std::uint32_t timeout_ms) {
    std::uint32_t dummy = 0;
    std::uint32_t* out = transferred != nullptr ? transferred : &dummy;
    *out = 0;
    if ((buffer == nullptr && bytes > 0) || options != 0) return KIT_INVALID_PARAMETER;
    return backend().bulk(device, pipe, read != 0, static_cast<std::uint8_t*>(buffer), bytes, out,
                          timeout_ms);
}

std::uint32_t WDU_TransferDefaultPipe(DeviceHandle device, std::uint32_t read, std::uint32_t options,
                                      void* buffer, std::uint32_t bytes, std::uint32_t* transferred,
                                      const std::uint8_t setup[8], std::uint32_t timeout_ms) {
    std::uint32_t dummy = 0;
    std::uint32_t* out = transferred != nullptr ? transferred : &dummy;
    *out = 0;
    if ((buffer == nullptr && bytes > 0) || setup == nullptr || options != 0) return KIT_INVALID_PARAMETER;
    return backend().control(device, read != 0, static_cast<std::uint8_t*>(buffer), bytes, out, setup,
                             timeout_ms);
}

std::uint32_t WDU_HaltTransfer(DeviceHandle device, std::uint32_t pipe) {
    return backend().halt(device, pipe);
}

std::uint32_t WDU_ResetPipe(DeviceHandle device, std::uint32_t pipe) {
    return backend().reset_pipe(device, pipe);
}

CallbackThread::CallbackThread() : thread_([this] { run(); }) {}

CallbackThread::~CallbackThread() { stop(); }

void CallbackThread::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

void CallbackThread::wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return stopping_ || (jobs_.empty() && !busy_); });
}

void CallbackThread::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    cv_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void CallbackThread::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        cv_.notify_all();
    }
}

}  // namespace usbkit
