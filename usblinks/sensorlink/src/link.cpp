// The power sensor link: product ids from the registry, endpoint discovery on
// attach, USBTMC framing of SCPI commands and response parsing.
#include "link.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "sensorlink/sensorlink.h"
#include "usbkit/kit.h"
#include "usbkit/link_session.h"
#include "usbkit/registry.h"

using namespace usbkit;

namespace sensorlink {

namespace {

constexpr const char* kClientsKey = "\\Drivers\\USB\\LoadClients";
constexpr auto kAttachWait = std::chrono::milliseconds(5000);
constexpr std::uint32_t kTransferTimeoutMs = 1000000;
constexpr std::size_t kBufferBytes = 1024;
constexpr std::uint32_t kHeaderBytes = 12;
constexpr std::uint32_t kReadBytes = 1013;  // 1000 characters, the terminator and the header
constexpr std::uint8_t kDevDepMsgOut = 1;
constexpr std::uint8_t kRequestDevDepMsgIn = 2;

MatchEntry g_match[kMaxMatches];
std::uint32_t g_match_count = 0;
// Plain words written by the attach callback and the exports.
std::atomic<std::uint32_t> g_in{0};
std::atomic<std::uint32_t> g_out{0};
std::uint8_t g_tag = 1;
char g_command[kBufferBytes];
// Room for the longest command message: header, text, fill.
std::uint8_t g_message[kHeaderBytes + kBufferBytes + 4];
std::uint8_t g_response[kBufferBytes];

std::uint8_t next_tag() {
    g_tag = g_tag == 255 ? 2 : static_cast<std::uint8_t>(g_tag + 1);
    return g_tag;
}

void header(std::uint8_t* h, std::uint8_t msg_id, std::uint8_t tag, std::uint32_t size,
            std::uint8_t attributes) {
    std::memset(h, 0, kHeaderBytes);
    h[0] = msg_id;
    h[1] = tag;
    h[2] = static_cast<std::uint8_t>(~tag);
    for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    h[8] = attributes;
}

// "<vendor>_<product>" with the product in decimal, at most 65535; what
// follows the product's digits (a "_<release>" part) is not read. Names
// without product digits are not registrations of ours.
bool parse_client(const char* name, std::uint16_t* product) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%u_", static_cast<unsigned>(kSensorVendorId));
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0) return false;
    const char* p = name + n;
    if (*p < '0' || *p > '9') return false;
    std::uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        if (value > 0xFFFF) return false;
    }
    *product = static_cast<std::uint16_t>(value);
    return true;
}

// Returns false when the key cannot be opened.
bool read_registrations() {
    g_match_count = 0;
    registry::Key key = nullptr;
    if (registry::open_key(kClientsKey, &key) != registry::kSuccess) return false;
    std::uint32_t subkeys = 0;
    registry::subkey_count(key, &subkeys);
    for (std::uint32_t i = 0; i < subkeys && g_match_count < kMaxMatches; ++i) {
        char name[200];
        std::uint32_t chars = sizeof name;
        const long rc = registry::enum_subkey(key, i, name, &chars);
        if (rc == registry::kMoreData) continue;  // a name longer than ours cannot be a registration of ours
        if (rc != registry::kSuccess) break;
        std::uint16_t product = 0;
        if (parse_client(name, &product))
            g_match[g_match_count++] = MatchEntry{kSensorVendorId, product, 0, 0, 0, 0, 0};
    }
    registry::close_key(key);
    return true;
}

// Runs on the kit's thread before the device is recorded: its endpoints become the link's.
void take_endpoints(const DeviceInfo& info) {
    const std::uint32_t pipes = info.endpoint_count < kMaxPipes ? info.endpoint_count : kMaxPipes;
    for (std::uint32_t i = 0; i < pipes; ++i) {
        const PipeInfo& p = info.pipes[i];
        if (p.type == kPipeBulk && p.direction == kDirIn)
            g_in.store(p.address);
        else if (p.direction == kDirOut)
            g_out.store(p.address);
    }
}

LinkSession g_session({kTransferTimeoutMs, true, take_endpoints});

std::uint32_t start() {
    std::uint32_t status = g_session.open(g_match, g_match_count);
    if (status != KIT_OK) return status;
    // A failed wait keeps the session: a sensor plugged in later still attaches
    // and raises the connected flag; magCloseLib releases it.
    if ((status = g_session.wait_attach(kAttachWait)) != KIT_OK) return status;
    g_session.set_attached();
    g_session.make_active_current();
    return KIT_OK;
}

}  // namespace

void reset_tag() { g_tag = 1; }
std::uint32_t match_count() { return g_match_count; }
std::uint16_t match_product(std::uint32_t i) { return i < g_match_count ? g_match[i].product : 0; }
std::uint32_t in_endpoint() { return g_in.load(); }
std::uint32_t out_endpoint() { return g_out.load(); }
unsigned device_count() { return g_session.device_count(); }

}  // namespace sensorlink

using namespace sensorlink;

extern "C" {

SENSORLINK_API int magInitLib(void) {
    g_session.close();  // a second start begins from scratch
    if (!read_registrations()) return 1;
    return static_cast<int>(start());
}

SENSORLINK_API int magCloseLib(void) {
    g_session.close();
    return 0;
}

SENSORLINK_API int isPwrSensorConnected(void) { return g_session.attached(); }

SENSORLINK_API int exeScpiCmd(const uint16_t* command, uint16_t* response) {
    if (command == nullptr || response == nullptr) return 0;
    std::memset(g_command, 0, sizeof g_command);
    std::size_t length = 0;
    bool query = false;
    for (; command[length] != 0; ++length) {
        if (length == sizeof g_command - 1) return 0;  // longer than the command buffer: refused, not cut
        const uint16_t c = command[length];
        if (c > 0xFF) return 0;  // no narrow form: refused rather than sent as a different command
        g_command[length] = static_cast<char>(c);
        query = query || c == '?';
    }

    const std::uint32_t size = static_cast<std::uint32_t>(length);
    const std::uint32_t padded = (kHeaderBytes + size + 3) / 4 * 4;
    header(g_message, kDevDepMsgOut, next_tag(), size, 1);
    std::memcpy(g_message + kHeaderBytes, g_command, length);
    std::memset(g_message + kHeaderBytes + length, 0, padded - kHeaderBytes - length);
    std::uint32_t transferred = 0;
    if (g_session.transfer(g_out.load(), false, g_message, padded, &transferred) != KIT_OK) return 0;
    if (!query) {
        response[0] = 0;
        return 1;
    }

    std::memset(g_response, 0, sizeof g_response);
    std::uint8_t request[kHeaderBytes];
    const std::uint8_t tag = next_tag();
    header(request, kRequestDevDepMsgIn, tag, kBufferBytes, 0);
    if (g_session.transfer(g_out.load(), false, request, sizeof request, &transferred) != KIT_OK) return 0;
    transferred = 0;
    if (g_session.transfer(g_in.load(), true, g_response, kReadBytes, &transferred) != KIT_OK) return 0;

    // The reply is outside input: check its header before trusting any field.
    if (transferred > kReadBytes) transferred = kReadBytes;
    if (transferred < kHeaderBytes || g_response[0] != kRequestDevDepMsgIn || g_response[1] != tag ||
        g_response[2] != static_cast<std::uint8_t>(~tag))
        return 0;
    std::uint32_t payload = std::uint32_t(g_response[4]) | std::uint32_t(g_response[5]) << 8 |
                            std::uint32_t(g_response[6]) << 16 | std::uint32_t(g_response[7]) << 24;
    if (payload > transferred - kHeaderBytes) payload = transferred - kHeaderBytes;
    const std::uint32_t text = payload > 0 ? payload - 1 : 0;  // the last byte is the terminator
    std::memmove(g_response, g_response + kHeaderBytes, text);
    g_response[text] = 0;
    std::size_t i = 0;
    for (; i < text && g_response[i] != 0; ++i) response[i] = g_response[i];
    response[i] = 0;
    return 1;
}

SENSORLINK_API int setInEndpoint(int pipe) {
    g_in.store(static_cast<std::uint32_t>(pipe));
    return pipe;
}

SENSORLINK_API int setOutEndpoint(int pipe) {
    g_out.store(static_cast<std::uint32_t>(pipe));
    return pipe;
}

SENSORLINK_API int fnusbdll(void) { return 42; }

}  // extern "C"
