// The simulated USBTMC power sensor.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "usbkit/sim.h"

namespace usbkit::sim {

namespace {

// Plays a USBTMC power sensor on the simulated bus. Messages written to pipe 0x01 go through
// bulk(), which records header mistakes in errors_ and passes a command's payload to command();
// that stores a setting or leaves an answer in pending_text_. A later request message makes
// build_reply() frame the answer into outgoing_, and a read on pipe 0x82 hands it over, so the
// order is query, request, read. command() and build_reply() take no lock and run under the one
// bulk() holds, the same mutex the setters and getters take.
constexpr std::uint8_t kDevDepMsgOut = 1;
constexpr std::uint8_t kRequestDevDepMsgIn = 2;

std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// std::toupper is undefined for negative values, so each char passes through unsigned char first.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

}  // namespace

SensorDevice::SensorDevice(std::uint16_t vendor, std::uint16_t product) : vendor_(vendor), product_(product) {
    settings_["FREQ"] = "50000000";
    settings_["UNIT:POW"] = "DBM";
}

Identity SensorDevice::identity() const {
    Identity id;
    id.vendor = vendor_;
    id.product = product_;
    id.classes[2] = 0xFE;  // application specific: test and measurement
    id.classes[3] = 0x03;
    id.pipes = {PipeInfo{0x01, kPipeBulk, kDirOut, 64}, PipeInfo{0x82, kPipeBulk, kDirIn, 64},
                PipeInfo{0x83, kPipeInterrupt, kDirIn, 8}};
    return id;
}

// Logs the raw text before interpreting it, so commands() also shows commands that have no effect.
void SensorDevice::command(const std::string& raw) {
    const std::string text = trim(raw);
    commands_.push_back(raw);
    const std::string key = upper(text);
    char value[64];
    // A forced answer replaces the reply to the next query of whatever kind and is then used up.
    // Commands without a trailing '?' leave it armed.
    if (forced_ && !key.empty() && key.back() == '?') {
        pending_text_ = forced_answer_;
        forced_ = false;
    } else if (key == "*IDN?") {
        pending_text_ = "SIMULATED,POWER SENSOR,SN000123,1.02\n";
    } else if (key == "MEAS?" || key == "FETC?" || key == "READ?" || key == "MEAS:POW?") {
        // Scientific notation with a sign and four decimals: -12.5 becomes "-1.2500E+01".
        std::snprintf(value, sizeof value, "%+.4E\n", power_dbm_);
        pending_text_ = value;
    } else if (!key.empty() && key.back() == '?') {
        // Dropping the '?' gives the settings key, so "freq?" finds FREQ. An unknown name is
        // answered with a bare newline.
        auto it = settings_.find(key.substr(0, key.size() - 1));
        pending_text_ = it != settings_.end() ? it->second + "\n" : "\n";
    } else {
        // upper() keeps the length, so the position found in key also fits text, from which the
        // value is taken with its case intact. A command without a space changes no setting.
        const std::size_t space = key.find(' ');
        if (space != std::string::npos) settings_[key.substr(0, space)] = trim(text.substr(space + 1));
    }
}

// Taking the pending text empties it: a second request without a new query gets a bare 12-byte
// header with size 0.
std::vector<std::uint8_t> SensorDevice::build_reply(std::uint8_t tag) {
    const std::string payload = pending_text_;
    pending_text_.clear();
    std::uint32_t size = static_cast<std::uint32_t>(payload.size());
    std::uint8_t msg_id = kRequestDevDepMsgIn;
    std::uint8_t reply_tag = tag;
    switch (reply_kind_) {
        case Reply::OversizeTransferSize:
            // Changes just the size the header claims; the payload copied below stays the same.
            size = 2000;
            break;
        case Reply::ZeroTransferSize:
            size = 0;
            break;
        case Reply::WrongMsgId:
            msg_id = kDevDepMsgOut;
            break;
        case Reply::WrongTag:
            // The inverse byte is computed from this changed tag, so the header stays consistent
            // in itself and differs only from the request. Tag 255 wraps to 0.
            reply_tag = static_cast<std::uint8_t>(tag + 1);
            break;
        default:
            break;
    }
    std::vector<std::uint8_t> out(12 + payload.size(), 0);
    out[0] = msg_id;
    out[1] = reply_tag;
    out[2] = static_cast<std::uint8_t>(~reply_tag);
    // Little-endian size without the padding: the 37-byte *IDN? answer stores 37, while the whole
    // message grows from 49 to 52 bytes.
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    out[8] = 1;  // end of message
    std::copy(payload.begin(), payload.end(), out.begin() + 12);
    while (out.size() % 4 != 0) out.push_back(0);
    // Eight bytes is less than the 12-byte header, so the reader gets a truncated header.
    if (reply_kind_ == Reply::Short) out.resize(8);
    // A scripted reply kind lasts for one reply.
    reply_kind_ = Reply::Normal;
    return out;
}

std::uint32_t SensorDevice::bulk(std::uint32_t pipe, bool read, std::uint8_t* buffer, std::uint32_t bytes,
                                 std::uint32_t* transferred) {
    std::lock_guard<std::mutex> lock(mutex_);
    *transferred = 0;
    if (!read && pipe == 0x01) {
        *transferred = bytes;
        // Malformed messages still count as fully transferred and return KIT_OK; the mistake shows
        // up in header_errors() alone.
        if (bytes < 12 || bytes % 4 != 0) {
            errors_.push_back("message length " + std::to_string(bytes) +
                              " is not a multiple of 4 of at least 12");
            return KIT_OK;
        }
        const std::uint8_t id = buffer[0], tag = buffer[1];
        if (tag == 0 || buffer[2] != static_cast<std::uint8_t>(~tag) || buffer[3] != 0)
            errors_.push_back("bad bTag/inverse/reserved bytes");
        const std::uint32_t size = get32(buffer + 4);
        if (id == kDevDepMsgOut) {
            // The message must end at the payload's end rounded up to 4: size 5 needs 12 + 5 = 17,
            // hence exactly 20 bytes.
            if (12 + size > bytes || (12 + size + 3) / 4 * 4 != bytes)
                errors_.push_back("TransferSize " + std::to_string(size) + " does not fit a message of " +
                                  std::to_string(bytes) + " bytes");
            else if (buffer[8] != 1)
                errors_.push_back("end-of-message bit missing");
            else {
                for (std::uint32_t i = 12 + size; i < bytes; ++i)
                    if (buffer[i] != 0) errors_.push_back("fill bytes are not zero");
                command(std::string(reinterpret_cast<const char*>(buffer + 12), size));
            }
        } else if (id == kRequestDevDepMsgIn) {
            if (bytes != 12) errors_.push_back("response request of " + std::to_string(bytes) + " bytes");
            if (size == 0) errors_.push_back("response request with TransferSize 0");
            outgoing_ = build_reply(tag);
            // Cuts the reply to the requested size plus padding: a request for 10 bytes reduces a
            // 52-byte reply to 24.
            if (outgoing_.size() > 12 + std::size_t(size) + 3) outgoing_.resize((12 + size + 3) / 4 * 4);
        } else {
            errors_.push_back("unknown MsgID " + std::to_string(id));
        }
        return KIT_OK;
    }
    if (read && pipe == 0x82) {
        if (outgoing_.empty()) return KIT_TIME_OUT;  // nothing requested: the read would wait
        const std::uint32_t n = std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(outgoing_.size()));
        std::memcpy(buffer, outgoing_.data(), n);
        *transferred = n;
        // One read uses up the reply, even if the buffer took just part of it; the next read times
        // out until another request.
        outgoing_.clear();
        return KIT_OK;
    }
    return KIT_STALL;
}

void SensorDevice::set_reply(Reply kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_kind_ = kind;
}

// The text is sent as given, so the caller supplies any newline.
void SensorDevice::set_answer(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    forced_answer_ = text;
    forced_ = true;
}

void SensorDevice::set_power_dbm(double dbm) {
    std::lock_guard<std::mutex> lock(mutex_);
    power_dbm_ = dbm;
}

std::vector<std::string> SensorDevice::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<std::string> SensorDevice::header_errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

std::string SensorDevice::setting(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = settings_.find(upper(name));
    return it != settings_.end() ? it->second : "";
}

}  // namespace usbkit::sim
