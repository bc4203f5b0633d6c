// libFuzzer target of the power sensor link's reply parsing: the simulated
// sensor answers a query with the input's bytes, and exeScpiCmd must either
// refuse the reply or return exactly the text a plain reading of the USBTMC
// header gives. The first input byte selects whether the reply carries the
// request's own tag (so the fuzzer reaches the payload without guessing it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link.h"
#include "sensorlink/sensorlink.h"
#include "usbkit/registry.h"
#include "usbkit/sim.h"

namespace sim = usbkit::sim;

namespace {

constexpr std::uint16_t kProduct = 0x0101;
constexpr std::size_t kHeader = 12;

class ReplyDevice final : public sim::Model {
public:
    sim::Identity identity() const override {
        return sim::SensorDevice(sensorlink::kSensorVendorId, kProduct).identity();
    }

    std::uint32_t bulk(std::uint32_t pipe, bool read, std::uint8_t* buffer, std::uint32_t bytes,
                       std::uint32_t* transferred) override {
        (void)pipe;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!read) {
            if (bytes >= kHeader && buffer[0] == 2) tag_ = buffer[1];
            *transferred = bytes;
            return 0;
        }
        std::vector<std::uint8_t> reply = reply_;
        if (patch_tag_ && reply.size() >= 3) {
            reply[1] = tag_;
            reply[2] = static_cast<std::uint8_t>(~tag_);
        }
        const std::size_t n = reply.size() < bytes ? reply.size() : bytes;
        if (n > 0) std::memcpy(buffer, reply.data(), n);
        *transferred = static_cast<std::uint32_t>(n);
        last_ = std::vector<std::uint8_t>(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
        return 0;
    }

    void set(const std::uint8_t* data, std::size_t size, bool patch_tag) {
        std::lock_guard<std::mutex> lock(mutex_);
        reply_.assign(data, data + size);
        patch_tag_ = patch_tag;
        last_.clear();
    }
    std::vector<std::uint8_t> last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }
    std::uint8_t tag() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return tag_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> reply_;
    std::vector<std::uint8_t> last_;  // the bytes the link received
    bool patch_tag_ = false;
    std::uint8_t tag_ = 0;
};

std::shared_ptr<ReplyDevice> g_device;

// What the reply means when read by the header's rules, or false when it must be refused.
bool expected_text(const std::vector<std::uint8_t>& r, std::uint8_t tag, std::string* text) {
    if (r.size() < kHeader || r[0] != 2 || r[1] != tag || r[2] != static_cast<std::uint8_t>(~tag))
        return false;
    std::uint64_t payload = std::uint64_t(r[4]) | std::uint64_t(r[5]) << 8 | std::uint64_t(r[6]) << 16 |
                            std::uint64_t(r[7]) << 24;
    if (payload > r.size() - kHeader) payload = r.size() - kHeader;
    const std::size_t chars = payload > 0 ? static_cast<std::size_t>(payload - 1) : 0;
    text->clear();
    for (std::size_t i = 0; i < chars && r[kHeader + i] != 0; ++i)
        text->push_back(static_cast<char>(r[kHeader + i]));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    usbkit::select_backend(usbkit::BackendKind::Sim);
    sim::reset();
    usbkit::registry::use_memory();
    usbkit::registry::memory_clear();
    usbkit::registry::memory_add_key("\\Drivers\\USB\\LoadClients\\" +
                                     std::to_string(sensorlink::kSensorVendorId) + "_" +
                                     std::to_string(kProduct));
    g_device = std::make_shared<ReplyDevice>();
    sim::plug(g_device);
    if (magInitLib() != 0 || isPwrSensorConnected() != 1) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    g_device->set(data + 1, size - 1, (data[0] & 1) != 0);
    const std::uint16_t command[] = {'M', 'E', 'A', 'S', '?', 0};
    std::vector<std::uint16_t> response(SENSORLINK_RESPONSE_CHARS + 1, 0xBEEF);
    const int r = exeScpiCmd(command, response.data());
    std::string want;
    const bool valid = expected_text(g_device->last(), g_device->tag(), &want);
    if (r != (valid ? 1 : 0)) std::abort();
    // A refused reply leaves the caller's buffer untouched.
    if (r == 0)
        for (std::uint16_t c : response)
            if (c != 0xBEEF) std::abort();
    if (r == 1) {
        // The answer, its terminator, and nothing written past the documented buffer.
        if (want.size() >= SENSORLINK_RESPONSE_CHARS || response[SENSORLINK_RESPONSE_CHARS] != 0xBEEF)
            std::abort();
        for (std::size_t i = 0; i < want.size(); ++i)
            if (response[i] != static_cast<unsigned char>(want[i])) std::abort();
        if (response[want.size()] != 0) std::abort();
    }
    return 0;
}
