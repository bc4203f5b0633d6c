// The simulated USB bus: scripted device models, fault injection and a log of
// every transfer, for tests and for trying the links without hardware.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usbkit/kit.h"

namespace usbkit::sim {

using DeviceId = std::uint64_t;

struct Identity {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint8_t classes[5] = {0, 0, 0, 0, 0};  // device class, subclass, interface class, subclass, protocol
    std::uint8_t interface_number = 0;
    std::uint8_t alternate_setting = 0;
    std::vector<PipeInfo> pipes;
};

// A device model. Calls arrive on the host's thread with no bus lock held;
// models guard their own state.
class Model {
public:
    virtual ~Model() = default;
    virtual Identity identity() const = 0;
    virtual std::uint32_t bulk(std::uint32_t pipe, bool read, std::uint8_t* buffer, std::uint32_t bytes,
                               std::uint32_t* transferred) = 0;
    // Default: every control request stalls.
    virtual std::uint32_t control(const std::uint8_t setup[8], std::uint8_t* buffer, std::uint32_t bytes,
                                  std::uint32_t* transferred);
    virtual std::uint32_t reset_pipe(std::uint32_t pipe);
    DeviceId id() const { return id_; }

private:
    friend DeviceId plug(std::shared_ptr<Model>);
    DeviceId id_ = 0;
};

// Adds a device to the bus; matching sessions get an attach callback.
DeviceId plug(std::shared_ptr<Model> model);
// Removes a device; sessions that took it get a detach callback. Unknown ids do nothing.
void unplug(DeviceId id);
// Re-enumeration: the device leaves and `model` arrives in its place.
DeviceId replace(DeviceId id, std::shared_ptr<Model> model);
// Removes every device and clears faults and the log.
void reset();
// Blocks until every session has delivered the callbacks queued so far.
void settle();
std::vector<DeviceId> devices();
DeviceHandle handle_of(DeviceId id);

// Faults apply, in the order injected, to bulk and control transfers and to
// pipe resets on the matching pipe.
constexpr std::uint32_t kAnyPipe = 0xFFFFFFFF;
enum class FaultKind {
    ShortRead,          // the transfer moves at most `bytes` bytes, status 0
    Timeout,            // nothing moves, time-out status
    Stall,              // nothing moves, stall status
    Status,             // nothing moves, `status` returned
    DetachMidTransfer,  // the device leaves the bus, device-not-found status
};
struct Fault {
    FaultKind kind = FaultKind::Timeout;
    std::uint32_t pipe = kAnyPipe;  // bulk endpoint address, 0 for the default pipe
    unsigned skip = 0;              // matching transfers to let through first
    unsigned times = 1;             // matching transfers it applies to after that
    std::uint32_t bytes = 0;
    std::uint32_t status = 0;
};
void inject(const Fault& fault);
void clear_faults();

struct TransferRecord {
    DeviceId device = 0;
    bool control = false;
    std::uint32_t pipe = 0;
    bool read = false;
    std::array<std::uint8_t, 8> setup{};
    std::vector<std::uint8_t> data;  // bytes sent, or bytes received
    std::uint32_t status = 0;
};
// The log keeps the most recent transfers (up to 100 000).
std::vector<TransferRecord> transfers();
void clear_transfers();

// ---- Device models ----

// FX2 running the measurement firmware (0x04B4/0x1004): register file on
// pipes 2/0x84, FIFO of sample words on 0x86, revision on 1/0x81.
class MeasDevice final : public Model {
public:
    explicit MeasDevice(std::string revision = "1.04.02");
    Identity identity() const override;
    std::uint32_t bulk(std::uint32_t pipe, bool read, std::uint8_t* buffer, std::uint32_t bytes,
                       std::uint32_t* transferred) override;

    void push_fifo(const std::vector<std::uint32_t>& words);
    std::size_t fifo_size() const;
    std::uint32_t reg(std::uint32_t address) const;
    void set_reg(std::uint32_t address, std::uint32_t value);
    std::vector<std::uint32_t> multi_words() const;  // words of every multiple write, in order

private:
    mutable std::mutex mutex_;
    std::string revision_;
    std::map<std::uint32_t, std::uint32_t> regs_;
    std::deque<std::uint32_t> fifo_;
    std::vector<std::uint32_t> multi_;
    bool read_pending_ = false;
    std::uint32_t read_address_ = 0;
    bool revision_pending_ = false;
};

// An EZ-USB chip without firmware: the FX2 (0x04B4/0x8613, CPUCS at 0xE600)
// or one of the earlier family (0x0547/0x2131, CPUCS at 0x7F92). While the
// CPU is held it takes request 0xA0 writes of CPUCS and of internal memory,
// never into 0x2000-0xDFFF. Released with exactly the library's loader for
// its family written since the hold, it runs the loader and accepts request
// 0xA3 writes to the memory the loader serves; released with other code, it
// re-enumerates as the device `after_release` builds. Whatever it refuses
// stalls and is counted.
class Fx2Device final : public Model {
public:
    using Factory = std::function<std::shared_ptr<Model>()>;
    explicit Fx2Device(Factory after_release = nullptr, bool fx2 = true);
    Identity identity() const override;
    std::uint32_t bulk(std::uint32_t pipe, bool read, std::uint8_t* buffer, std::uint32_t bytes,
                       std::uint32_t* transferred) override;
    std::uint32_t control(const std::uint8_t setup[8], std::uint8_t* buffer, std::uint32_t bytes,
                          std::uint32_t* transferred) override;

    std::vector<std::uint8_t> memory() const;  // 65 536 bytes
    bool cpu_held() const;
    bool loader_running() const;
    unsigned loader_starts() const;            // releases that started the loader
    unsigned refused() const;                  // requests stalled
    std::shared_ptr<Model> successor() const;  // the device it re-enumerated as, if any

private:
    bool writable_by_loader(std::uint32_t address, std::uint32_t bytes) const;

    mutable std::mutex mutex_;
    Factory after_release_;
    bool fx2_;
    std::vector<std::uint8_t> memory_;
    std::vector<bool> written_;  // bytes written since the last hold
    bool held_ = true;
    bool loader_ = false;
    bool code_written_ = false;
    unsigned loader_starts_ = 0;
    unsigned refused_ = 0;
    std::shared_ptr<Model> successor_;
};

// A USBTMC power sensor: SCPI over bulk-out 0x01 and bulk-in 0x82 (plus an
// interrupt-in 0x83 that carries nothing). It checks every header it gets and
// answers *IDN?, MEAS?/FETC?/READ?, FREQ? and UNIT:POW? and takes FREQ and
// UNIT:POW settings. It can be scripted to send malformed replies.
class SensorDevice final : public Model {
public:
    enum class Reply { Normal, Short, OversizeTransferSize, ZeroTransferSize, WrongMsgId, WrongTag };

    SensorDevice(std::uint16_t vendor, std::uint16_t product);
    Identity identity() const override;
    std::uint32_t bulk(std::uint32_t pipe, bool read, std::uint8_t* buffer, std::uint32_t bytes,
                       std::uint32_t* transferred) override;

    void set_reply(Reply kind);                // applies to the next reply only
    void set_answer(const std::string& text);  // the next query gets exactly this text
    void set_power_dbm(double dbm);
    std::vector<std::string> commands() const;  // command texts received, in order
    std::vector<std::string> header_errors() const;
    std::string setting(const std::string& name) const;

private:
    void command(const std::string& text);
    std::vector<std::uint8_t> build_reply(std::uint8_t tag);

    mutable std::mutex mutex_;
    std::uint16_t vendor_, product_;
    Reply reply_kind_ = Reply::Normal;
    double power_dbm_ = -23.456;
    std::map<std::string, std::string> settings_;
    std::string pending_text_;  // answer of the last query, sent on request
    std::string forced_answer_;
    bool forced_ = false;
    std::vector<std::uint8_t> outgoing_;  // built reply waiting for a bulk-in read
    std::vector<std::string> commands_;
    std::vector<std::string> errors_;
};

}  // namespace usbkit::sim
