// The simulated bus and its backend: devices, sessions, faults, transfer log.
#include "usbkit/sim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "backend.h"
#include "callback_thread.h"

namespace usbkit::sim {

namespace {

constexpr std::size_t kLogLimit = 100000;

struct Session {
    std::vector<MatchEntry> match;
    EventTable events{};
    CallbackThread thread;
    std::mutex accepted_mutex;
    std::set<DeviceId> accepted;
};

struct Device {
    std::shared_ptr<Model> model;
    Identity identity;
};

struct Bus {
    std::mutex mutex;
    std::map<DeviceId, Device> devices;  // guarded by mutex
    std::vector<Session*> sessions;      // guarded by mutex
    std::vector<Fault> faults;           // guarded by mutex
    std::deque<TransferRecord> log;      // guarded by mutex
    DeviceId next_id = 1;                // guarded by mutex
};

Bus& bus() {
    static Bus* b = new Bus;  // never destroyed: sessions may outlive static destruction order
    return *b;
}

DeviceInfo make_info(const Identity& id) {
    DeviceInfo info{};
    info.vendor = id.vendor;
    info.product = id.product;
    info.interface_number = id.interface_number;
    info.alternate_setting = id.alternate_setting;
    const std::size_t n = std::min(id.pipes.size(), kMaxPipes);
    info.endpoint_count = static_cast<std::uint32_t>(n);
    std::copy_n(id.pipes.begin(), n, info.pipes);
    return info;
}

// Caller holds the bus mutex.
void post_attach(Session* s, DeviceId id, const Identity& identity) {
    if (!usbkit::matches(s->match.data(), static_cast<std::uint32_t>(s->match.size()), identity.vendor,
                         identity.product, identity.classes))
        return;
    DeviceInfo info = make_info(identity);
    s->thread.post([s, id, info] {
        {
            Bus& b = bus();
            std::lock_guard<std::mutex> lock(b.mutex);
            if (b.devices.find(id) == b.devices.end()) return;  // left again before we got to it
        }
        if (s->events.attach == nullptr) return;
        if (s->events.attach(handle_of(id), &info, s->events.user_data) != 0) {
            std::lock_guard<std::mutex> lock(s->accepted_mutex);
            s->accepted.insert(id);
        }
    });
}

void post_detach(Session* s, DeviceId id) {
    s->thread.post([s, id] {
        {
            std::lock_guard<std::mutex> lock(s->accepted_mutex);
            if (s->accepted.erase(id) == 0) return;
        }
        if (s->events.detach != nullptr) s->events.detach(handle_of(id), s->events.user_data);
    });
}

void record(Bus& b, TransferRecord&& r) {
    if (b.log.size() >= kLogLimit) b.log.pop_front();
    b.log.push_back(std::move(r));
}

// Finds the device and the fault (if any) that applies to this transfer.
bool take(DeviceId id, std::uint32_t pipe, std::shared_ptr<Model>* model, Fault* fault, bool* faulted) {
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto it = b.devices.find(id);
    if (it == b.devices.end()) return false;
    *model = it->second.model;
    *faulted = false;
    for (auto f = b.faults.begin(); f != b.faults.end(); ++f) {
        if (f->pipe != kAnyPipe && f->pipe != pipe) continue;
        if (f->skip > 0) {
            --f->skip;
            continue;
        }
        *fault = *f;
        *faulted = true;
        if (--f->times == 0) b.faults.erase(f);
        break;
    }
    return true;
}

DeviceId id_of(DeviceHandle h) { return slot_of(h) == Slot::Sim ? static_cast<DeviceId>(device_id(h)) : 0; }

// Runs one transfer against the model with fault injection and logging.
template <class Op>
std::uint32_t transfer(DeviceHandle handle, bool control, std::uint32_t pipe, bool read, std::uint8_t* buffer,
                       std::uint32_t bytes, std::uint32_t* transferred, const std::uint8_t* setup, Op op) {
    *transferred = 0;
    const DeviceId id = id_of(handle);
    std::shared_ptr<Model> model;
    Fault fault;
    bool faulted = false;
    std::uint32_t status;
    if (!take(id, pipe, &model, &fault, &faulted)) {
        status = KIT_DEVICE_NOT_FOUND;
    } else if (!faulted) {
        status = op(*model, bytes);
    } else {
        switch (fault.kind) {
            case FaultKind::ShortRead:
                status = op(*model, std::min(bytes, fault.bytes));
                break;
            case FaultKind::Timeout:
                status = KIT_TIME_OUT;
                break;
            case FaultKind::Stall:
                status = KIT_STALL;
                break;
            case FaultKind::Status:
                status = fault.status;
                break;
            case FaultKind::DetachMidTransfer:
            default:
                unplug(id);
                status = KIT_DEVICE_NOT_FOUND;
                break;
        }
    }
    TransferRecord r;
    r.device = id;
    r.control = control;
    r.pipe = pipe;
    r.read = read;
    if (setup != nullptr) std::copy_n(setup, 8, r.setup.begin());
    const std::uint32_t moved = read ? std::min(*transferred, bytes) : bytes;
    if (buffer != nullptr) r.data.assign(buffer, buffer + moved);
    r.status = status;
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, std::move(r));
    return status;
}

// A host that selects the simulated bus through the environment can have
// devices planted by RFMEAS_USB_SIM_DEVICES at the first session of the
// process: comma-separated "meas", "fx2" or "sensor:<vendor>:<product>" (decimal).
void plant_from_environment() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* env = std::getenv("RFMEAS_USB_SIM_DEVICES");
        if (env == nullptr) return;
        std::string list(env);
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            const std::string name = list.substr(start, comma - start);
            if (name == "meas")
                plug(std::make_shared<MeasDevice>());
            else if (name == "fx2")
                plug(std::make_shared<Fx2Device>());
            else if (name.rfind("sensor:", 0) == 0) {
                unsigned vendor = 0, product = 0;
                char tail = 0;
                if (std::sscanf(name.c_str(), "sensor:%u:%u%c", &vendor, &product, &tail) == 2 &&
                    vendor <= 0xFFFF && product <= 0xFFFF)
                    plug(std::make_shared<SensorDevice>(static_cast<std::uint16_t>(vendor),
                                                        static_cast<std::uint16_t>(product)));
            }
            start = comma + 1;
        }
    });
}

class SimBackend final : public Backend {
public:
    std::uint32_t open_driver(const MatchEntry* tables, std::uint32_t count, const EventTable& events,
                              DriverHandle* driver) override {
        plant_from_environment();
        // Owned until it is on the bus with its attaches posted; released
        // after the bus lock when anything on the way throws.
        std::unique_ptr<Session> s(new (std::nothrow) Session);
        if (s == nullptr) return KIT_INSUFFICIENT_RESOURCES;
        s->match.assign(tables, tables + count);
        s->events = events;
        Bus& b = bus();
        std::lock_guard<std::mutex> lock(b.mutex);
        b.sessions.push_back(s.get());
        try {
            for (const auto& [id, dev] : b.devices) post_attach(s.get(), id, dev.identity);
        } catch (...) {
            b.sessions.pop_back();
            throw;
        }
        *driver = s.release();
        return KIT_OK;
    }

    void close_driver(DriverHandle driver) override {
        Session* s = static_cast<Session*>(driver);
        {
            Bus& b = bus();
            std::lock_guard<std::mutex> lock(b.mutex);
            auto it = std::find(b.sessions.begin(), b.sessions.end(), s);
            if (it == b.sessions.end()) return;
            b.sessions.erase(it);
        }
        s->thread.stop();
        delete s;
    }

    std::uint32_t bulk(DeviceHandle device, std::uint32_t pipe, bool read, std::uint8_t* buffer,
                       std::uint32_t bytes, std::uint32_t* transferred, std::uint32_t) override {
        return transfer(
            device, false, pipe, read, buffer, bytes, transferred, nullptr,
            [&](Model& m, std::uint32_t n) { return m.bulk(pipe, read, buffer, n, transferred); });
    }

    std::uint32_t control(DeviceHandle device, bool read, std::uint8_t* buffer, std::uint32_t bytes,
                          std::uint32_t* transferred, const std::uint8_t setup[8], std::uint32_t) override {
        return transfer(device, true, 0, read, buffer, bytes, transferred, setup,
                        [&](Model& m, std::uint32_t n) { return m.control(setup, buffer, n, transferred); });
    }

    std::uint32_t halt(DeviceHandle device, std::uint32_t) override {
        Bus& b = bus();
        std::lock_guard<std::mutex> lock(b.mutex);
        return b.devices.count(id_of(device)) ? KIT_OK : KIT_DEVICE_NOT_FOUND;
    }

    std::uint32_t reset_pipe(DeviceHandle device, std::uint32_t pipe) override {
        std::shared_ptr<Model> model;
        Fault fault;
        bool faulted = false;
        if (!take(id_of(device), pipe, &model, &fault, &faulted)) return KIT_DEVICE_NOT_FOUND;
        if (faulted) return fault.kind == FaultKind::Status ? fault.status : KIT_STALL;
        return model->reset_pipe(pipe);
    }
};

SimBackend g_sim;

}  // namespace

std::uint32_t Model::control(const std::uint8_t*, std::uint8_t*, std::uint32_t, std::uint32_t* transferred) {
    *transferred = 0;
    return KIT_STALL;
}

std::uint32_t Model::reset_pipe(std::uint32_t) { return KIT_OK; }

DeviceId plug(std::shared_ptr<Model> model) {
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    const DeviceId id = b.next_id++;
    model->id_ = id;
    Identity identity = model->identity();
    Device d{std::move(model), std::move(identity)};
    for (Session* s : b.sessions) post_attach(s, id, d.identity);
    b.devices.emplace(id, std::move(d));
    return id;
}

void unplug(DeviceId id) {
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (b.devices.erase(id) == 0) return;
    for (Session* s : b.sessions) post_detach(s, id);
}

DeviceId replace(DeviceId id, std::shared_ptr<Model> model) {
    unplug(id);
    return plug(std::move(model));
}

void reset() {
    std::vector<DeviceId> ids = devices();
    for (DeviceId id : ids) unplug(id);
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.faults.clear();
    b.log.clear();
}

void settle() {
    std::vector<Session*> sessions;
    {
        Bus& b = bus();
        std::lock_guard<std::mutex> lock(b.mutex);
        sessions = b.sessions;
    }
    // Sessions are only destroyed by WDU_Uninit on the caller's side.
    for (Session* s : sessions) s->thread.wait_idle();
}

std::vector<DeviceId> devices() {
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    std::vector<DeviceId> ids;
    for (const auto& entry : b.devices) ids.push_back(entry.first);
    return ids;
}

DeviceHandle handle_of(DeviceId id) { return make_handle(Slot::Sim, static_cast<std::uintptr_t>(id)); }

void inject(const Fault& fault) {
    if (fault.times == 0) return;
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.faults.push_back(fault);
}

void clear_faults() {
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.faults.clear();
}

std::vector<TransferRecord> transfers() {
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    return {b.log.begin(), b.log.end()};
}

void clear_transfers() {
    Bus& b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.log.clear();
}

}  // namespace usbkit::sim

namespace usbkit {
Backend& sim_backend() { return sim::g_sim; }
}  // namespace usbkit
