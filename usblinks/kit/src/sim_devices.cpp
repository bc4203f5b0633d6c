// Device models of the simulated bus: the bare FX2 and the measurement firmware.
#include <algorithm>
#include <cstring>

#include "loader_images.h"
#include "usbkit/sim.h"

namespace usbkit::sim {

namespace {

constexpr std::uint16_t kVendor = 0x04B4;
constexpr std::uint32_t kMemorySize = 0x10000;

std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

PipeInfo pipe(std::uint32_t address) {
    return PipeInfo{address, kPipeBulk, (address & 0x80) ? kDirIn : kDirOut, 512};
}

}  // namespace

MeasDevice::MeasDevice(std::string revision) : revision_(std::move(revision)) { revision_.resize(7, ' '); }

Identity MeasDevice::identity() const {
    Identity id;
    id.vendor = kVendor;
    id.product = 0x1004;
    id.pipes = {pipe(0x01), pipe(0x81), pipe(0x02), pipe(0x84), pipe(0x86)};
    return id;
}

std::uint32_t MeasDevice::bulk(std::uint32_t p, bool read, std::uint8_t* buffer, std::uint32_t bytes,
                               std::uint32_t* transferred) {
    std::lock_guard<std::mutex> lock(mutex_);
    *transferred = 0;
    if (!read && p == 0x02) {
        // 8 bytes write a register, 4 bytes ask for one, other multiples of 4 are
        // multiple writes; a truncated message changes nothing.
        if (bytes == 8) {
            regs_[get32(buffer)] = get32(buffer + 4);
        } else if (bytes == 4) {
            read_pending_ = true;
            read_address_ = get32(buffer);
        } else {
            for (std::uint32_t i = 0; i + 4 <= bytes; i += 4) multi_.push_back(get32(buffer + i));
        }
        *transferred = bytes;
        return KIT_OK;
    }
    if (read && p == 0x84) {
        if (!read_pending_) return KIT_TIME_OUT;
        std::uint8_t reply[4];
        auto it = regs_.find(read_address_);
        put32(reply, it == regs_.end() ? 0 : it->second);
        const std::uint32_t n = std::min<std::uint32_t>(bytes, 4);
        std::memcpy(buffer, reply, n);
        *transferred = n;
        read_pending_ = false;
        return KIT_OK;
    }
    if (read && p == 0x86) {
        // Whole words only; fewer available than asked is a short read.
        std::uint32_t n = 0;
        while (n + 4 <= bytes && !fifo_.empty()) {
            put32(buffer + n, fifo_.front());
            fifo_.pop_front();
            n += 4;
        }
        *transferred = n;
        return KIT_OK;
    }
    if (!read && p == 0x01) {
        static const std::uint8_t kRequest[5] = {0x52, 0, 0, 0, 0x20};
        revision_pending_ = bytes == 5 && std::memcmp(buffer, kRequest, 5) == 0;
        *transferred = bytes;
        return KIT_OK;
    }
    if (read && p == 0x81) {
        if (!revision_pending_) return KIT_TIME_OUT;
        const std::uint32_t n = std::min<std::uint32_t>(bytes, 7);
        std::memcpy(buffer, revision_.data(), n);
        *transferred = n;
        revision_pending_ = false;
        return KIT_OK;
    }
    return KIT_STALL;
}

void MeasDevice::push_fifo(const std::vector<std::uint32_t>& words) {
    std::lock_guard<std::mutex> lock(mutex_);
    fifo_.insert(fifo_.end(), words.begin(), words.end());
}

std::size_t MeasDevice::fifo_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fifo_.size();
}

std::uint32_t MeasDevice::reg(std::uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = regs_.find(address);
    return it == regs_.end() ? 0 : it->second;
}

void MeasDevice::set_reg(std::uint32_t address, std::uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    regs_[address] = value;
}

std::vector<std::uint32_t> MeasDevice::multi_words() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return multi_;
}

Fx2Device::Fx2Device(Factory after_release, bool fx2)
    : after_release_(std::move(after_release)),
      fx2_(fx2),
      memory_(kMemorySize, 0),
      written_(kMemorySize, false) {
    if (!after_release_) after_release_ = [] { return std::make_shared<MeasDevice>(); };
}

Identity Fx2Device::identity() const {
    Identity id;
    id.vendor = fx2_ ? kVendor : 0x0547;
    id.product = fx2_ ? 0x8613 : 0x2131;
    id.classes[0] = 0xFF;
    id.pipes = {pipe(0x01), pipe(0x81), pipe(0x02), pipe(0x04), pipe(0x86), pipe(0x88)};
    return id;
}

std::uint32_t Fx2Device::bulk(std::uint32_t, bool, std::uint8_t*, std::uint32_t, std::uint32_t* transferred) {
    *transferred = 0;
    return KIT_STALL;  // no firmware, no bulk endpoints serviced
}

// The memory the loader writes for 0xA3: above the internal program RAM, up
// to the chip's registers and endpoint buffers.
bool Fx2Device::writable_by_loader(std::uint32_t address, std::uint32_t bytes) const {
    const auto inside = [&](std::uint32_t low, std::uint32_t end) {
        return address >= low && address + bytes <= end;
    };
    return fx2_ ? inside(0x2000, 0xE200) : inside(0x2000, 0x7B40) || inside(0x8000, 0x10000);
}

std::uint32_t Fx2Device::control(const std::uint8_t setup[8], std::uint8_t* buffer, std::uint32_t bytes,
                                 std::uint32_t* transferred) {
    *transferred = 0;
    const std::uint8_t type = setup[0];
    const std::uint8_t request = setup[1];
    const std::uint32_t value = setup[2] | std::uint32_t(setup[3]) << 8;
    const std::uint32_t length = setup[6] | std::uint32_t(setup[7]) << 8;
    const std::uint32_t cpucs = fx2_ ? ezusb_loader::kCpucsFx2 : ezusb_loader::kCpucsEzusb;

    std::shared_ptr<Model> next;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto refuse = [&] {
            ++refused_;
            return KIT_STALL;
        };
        if (type != 0x40 || length != bytes || (request != 0xA0 && request != 0xA3)) return refuse();
        if (request == 0xA0 && value == cpucs && bytes == 1) {
            const bool hold = (buffer[0] & 1) != 0;
            *transferred = 1;
            if (hold) {
                held_ = true;
                loader_ = false;
                std::fill(written_.begin(), written_.end(), false);
                return KIT_OK;
            }
            if (!held_) return KIT_OK;
            held_ = false;
            // The loader runs only when exactly its image arrived since the hold.
            const ezusb_loader::Memory loader = ezusb_loader::memory(ezusb_loader::image(fx2_));
            bool is_loader = written_ == loader.covered;
            for (std::uint32_t a = 0; is_loader && a < kMemorySize; ++a)
                is_loader = !loader.covered[a] || memory_[a] == loader.bytes[a];
            if (is_loader) {
                loader_ = true;
                ++loader_starts_;
            } else if (code_written_ && !successor_) {
                successor_ = after_release_();
                next = successor_;
            }
        } else {
            // Internal memory with 0xA0 only while the CPU is held, and never the
            // range only the loader reaches; 0xA3 only while the loader runs.
            const bool allowed = request == 0xA0 ? held_ && (value + bytes <= 0x2000 || value >= 0xE000) &&
                                                       value + bytes <= kMemorySize
                                                 : loader_ && writable_by_loader(value, bytes);
            if (!allowed) return refuse();
            std::copy_n(buffer, bytes, memory_.begin() + value);
            std::fill_n(written_.begin() + value, bytes, true);
            code_written_ = code_written_ || request == 0xA0;
            *transferred = bytes;
            return KIT_OK;
        }
    }
    if (next) replace(id(), next);  // the firmware runs and the device re-enumerates
    return KIT_OK;
}

std::vector<std::uint8_t> Fx2Device::memory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return memory_;
}

bool Fx2Device::cpu_held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

bool Fx2Device::loader_running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loader_;
}

unsigned Fx2Device::loader_starts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loader_starts_;
}

unsigned Fx2Device::refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
}

std::shared_ptr<Model> Fx2Device::successor() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return successor_;
}

}  // namespace usbkit::sim
