// websocketpp 0.8 builds as C++17 only; this file is compiled as such.
#include "live_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "api.h"
#include "web_assets.h"

namespace sahost::web {

namespace {

using Server = websocketpp::server<websocketpp::config::asio>;
using Handle = websocketpp::connection_hdl;
namespace status = websocketpp::http::status_code;

// Traces longer than this travel as binary float32 frames.
constexpr std::size_t kBinaryAbove = 256;
// A client with this much still unsent misses frames until it catches up.
// Above what a full mailbox of the largest frames (32 of about 9 KiB) puts
// in a client's queue at once, so a client that keeps up never misses one.
constexpr std::size_t kMaxBuffered = 1024 * 1024;
// Settings bodies are small: bigger ones are refused with a message, and
// beyond kMaxRead the HTTP layer refuses them unread (a bare 413).
constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::size_t kMaxRead = 4 * 1024 * 1024;
// How long a settings request may wait for the sweep loop to take it.
constexpr auto kSettingsTimeout = std::chrono::seconds(10);
constexpr long kSettingsPollMs = 5;
constexpr auto kUnprocessable = static_cast<status::value>(422);

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A Host header's name (lower case, an IPv6 address in brackets) and port (80 when it names none).
bool splitHost(const std::string &host, std::string &name, unsigned &port) {
    const std::size_t close = host.rfind(']');
    const std::size_t colon = host.rfind(':');
    const bool hasPort = colon != std::string::npos && (close == std::string::npos || colon > close);
    name = lowered(host.substr(0, hasPort ? colon : std::string::npos));
    port = 80;
    if (!hasPort) return !name.empty();
    const std::string digits = host.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    port = static_cast<unsigned>(std::stoul(digits));
    return !name.empty();
}

// The media type of a Content-Type header, without its parameters.
std::string mediaType(const std::string &header) {
    std::string t = lowered(header.substr(0, header.find(';')));
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    while (!t.empty() && blank(t.back())) t.pop_back();
    t.erase(t.begin(), std::find_if_not(t.begin(), t.end(), blank));
    return t;
}

}  // namespace

struct LiveServer::Impl {
    Impl(SettingsSlot &s, const AdoptedSettings &initial) : slot(s), settings(initial) {}

    SettingsSlot &slot;
    Server server;
    std::thread thread;
    bool started = false;
    std::string url;
    // Where the server listens: on loopback only these names may stand in a
    // request's Host header, so a foreign name made to resolve to 127.0.0.1
    // (DNS rebinding) does not reach the API.
    bool loopback = true;
    std::string boundName;  // the address as a Host header writes it
    unsigned boundPort = 0;

    FrameMailbox mailbox;
    std::atomic<bool> wakePending{false};

    // Owned by the server thread from start() on.
    AdoptedSettings settings;  // in force, as the last sweep or settings answer said
    LiveFrame latest, incoming;
    std::string text, binary;  // the latest frame's messages
    std::set<Handle, std::owner_less<Handle>> clients;

    void respond(const Server::connection_ptr &con, status::value code, const std::string &body,
                 const char *type = "application/json") {
        // Refused settings: well-formed, but not values the sweep can take.
        if (code == kUnprocessable) {
            con->set_status(code, "Unprocessable Entity");
        } else {
            con->set_status(code);
        }
        con->replace_header("Content-Type", type);
        con->replace_header("Cache-Control", "no-store");
        con->set_body(body);
    }

    // Why a request naming this Host is refused; empty when it may go on.
    std::string hostRefusal(const Server::connection_ptr &con) const {
        // Bound elsewhere by the user's choice: reached under any name.
        if (!loopback) return {};
        const std::string &host = con->get_request_header("Host");
        std::string name;
        unsigned port = 0;
        if (splitHost(host, name, port) && port == boundPort &&
            (name == "localhost" || name == "127.0.0.1" || name == "[::1]" || name == boundName))
            return {};
        return "the Host header '" + host + "' does not name this server (" + boundName + ":" +
               std::to_string(boundPort) + " or localhost)";
    }

    // Browsers name the page a request comes from; only the live view's own
    // page may change settings or read the WebSocket. Clients that send no
    // Origin (curl, scripts) are not browsers and are let through.
    static std::string originRefusal(const Server::connection_ptr &con) {
        const std::string &origin = con->get_request_header("Origin");
        if (origin.empty() || lowered(origin) == "http://" + lowered(con->get_request_header("Host")))
            return {};
        return "requests from " + origin + " are refused: only the live view's own page may send them";
    }

    void buildMessages() {
        const bool asBinary = latest.levels.size() > kBinaryAbove;
        text = frameJson(latest, !asBinary);
        binary.clear();
        if (!asBinary) return;
        // index, points (uint32), first and last frequency (float64), then the levels (float32).
        const std::uint32_t head[2] = {static_cast<std::uint32_t>(latest.index),
                                       static_cast<std::uint32_t>(latest.levels.size())};
        const double range[2] = {latest.settings.frequencyOf(0),
                                 latest.settings.frequencyOf(static_cast<int>(latest.levels.size()) - 1)};
        binary.resize(sizeof head + sizeof range + latest.levels.size() * sizeof(float));
        std::memcpy(&binary[0], head, sizeof head);
        std::memcpy(&binary[sizeof head], range, sizeof range);
        std::memcpy(&binary[sizeof head + sizeof range], latest.levels.data(),
                    latest.levels.size() * sizeof(float));
    }

    void sendLatest(const Handle &h) {
        std::error_code ec;
        const Server::connection_ptr con = server.get_con_from_hdl(h, ec);
        if (ec) return;
        // A client that does not keep up misses frames, whole (text and binary together).
        if (con->get_buffered_amount() > kMaxBuffered) return;
        const std::error_code ec2 = con->send(text, websocketpp::frame::opcode::text);
        if (!ec2 && !binary.empty())
            con->send(binary.data(), binary.size(), websocketpp::frame::opcode::binary);
    }

    void drain() {
        wakePending = false;
        while (mailbox.take(incoming)) {
            std::swap(latest, incoming);
            settings = latest.settings;
            buildMessages();
            for (const Handle &h : clients) sendLatest(h);
        }
    }

    void awaitSettings(const Server::connection_ptr &con,
                       const std::shared_ptr<std::future<SettingsOutcome>> &answer,
                       std::chrono::steady_clock::time_point deadline) {
        server.set_timer(kSettingsPollMs, [this, con, answer, deadline](const std::error_code &ec) {
            if (ec) return;  // the server is stopping
            if (answer->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                if (std::chrono::steady_clock::now() < deadline) {
                    awaitSettings(con, answer, deadline);
                } else {
                    // A long sweep is still running: the request stays queued and applies after it.
                    respond(con, status::accepted,
                            pendingJson("the sweep in progress has not ended within " +
                                            std::to_string(kSettingsTimeout.count()) +
                                            " s; the settings apply when it does",
                                        settings));
                    std::error_code sendError;
                    con->send_http_response(sendError);
                }
                return;
            }
            const SettingsOutcome outcome = answer->get();
            // Sweeps finished before the settings changed carry the old ones.
            drain();
            if (outcome.applied) {
                settings = outcome.adopted;
                respond(con, status::ok, settingsJson(settings));
            } else {
                respond(con, kUnprocessable, errorJson(outcome.refusal, &settings));
            }
            std::error_code sendError;
            con->send_http_response(sendError);
        });
    }

    void onHttp(const Handle &h) {
        const Server::connection_ptr con = server.get_con_from_hdl(h);
        const std::string &method = con->get_request().get_method();
        std::string path = con->get_resource();
        path = path.substr(0, path.find('?'));
        if (path == "/") path = "/index.html";
        if (const std::string why = hostRefusal(con); !why.empty())
            return respond(con, status::forbidden, errorJson(why));
        const bool get = method == "GET" || method == "HEAD";
        for (std::size_t i = 0; i < kWebAssetCount; ++i) {
            if (path != kWebAssets[i].path) continue;
            if (!get) return respond(con, status::method_not_allowed, errorJson("the page is read-only"));
            return respond(
                con, status::ok,
                std::string(reinterpret_cast<const char *>(kWebAssets[i].data), kWebAssets[i].size),
                kWebAssets[i].type);
        }
        if (path == "/api/trace" || path == "/api/signals") {
            if (!get) return respond(con, status::method_not_allowed, errorJson(path + " is read-only"));
            if (latest.index == 0)
                return respond(con, status::service_unavailable, errorJson("no sweep yet"));
            return respond(con, status::ok, path == "/api/trace" ? traceJson(latest) : signalsJson(latest));
        }
        if (path == "/api/settings") {
            if (get) return respond(con, status::ok, settingsJson(settings));
            if (method != "POST") {
                return respond(con, status::method_not_allowed, errorJson("/api/settings takes GET or POST"));
            }
            if (const std::string why = originRefusal(con); !why.empty())
                return respond(con, status::forbidden, errorJson(why, &settings));
            // A page elsewhere may post text/plain or a form without asking the
            // browser first; JSON it may send only after a preflight this server never grants.
            const std::string &type = con->get_request_header("Content-Type");
            if (mediaType(type) != "application/json") {
                return respond(
                    con, status::unsupported_media_type,
                    errorJson("send the settings with Content-Type: application/json" +
                                  (type.empty() ? std::string(" (none was given)") : ", not '" + type + "'"),
                              &settings));
            }
            // The HTTP layer reads only bodies of a declared length.
            if (con->get_request_header("Content-Length").empty()) {
                return respond(con, status::length_required,
                               errorJson("send the settings with a Content-Length", &settings));
            }
            if (con->get_request_body().size() > kMaxBody) {
                return respond(
                    con, status::request_entity_too_large,
                    errorJson("the settings body is larger than " + std::to_string(kMaxBody / 1024) + " KiB",
                              &settings));
            }
            SweepSettings wanted;
            std::string error;
            if (!readSettings(con->get_request_body(), requestedSettings(settings), wanted, error)) {
                return respond(con, status::bad_request, errorJson(error, &settings));
            }
            std::error_code ec = con->defer_http_response();
            if (ec) return respond(con, status::internal_server_error, errorJson(ec.message()));
            auto answer = std::make_shared<std::future<SettingsOutcome>>(slot.submit(wanted));
            awaitSettings(con, answer, std::chrono::steady_clock::now() + kSettingsTimeout);
            return;
        }
        respond(con, status::not_found, errorJson("no such page: " + path));
    }
};

LiveServer::LiveServer(SettingsSlot &slot, const AdoptedSettings &initial)
    : impl_(std::make_unique<Impl>(slot, initial)) {}

LiveServer::~LiveServer() { stop(); }

bool LiveServer::start(const std::string &address, int port, std::string &error) {
    Impl &m = *impl_;
    Server &s = m.server;
    s.clear_access_channels(websocketpp::log::alevel::all);
    s.clear_error_channels(websocketpp::log::elevel::all);
    std::error_code ec;
    s.init_asio(ec);
    if (!ec) s.set_reuse_addr(true);
    s.set_max_http_body_size(kMaxRead);
    // Clients have nothing to say on the WebSocket; a big message is refused, not buffered.
    s.set_max_message_size(kMaxBody);
    s.set_http_handler([&m](const Handle &h) {
        try {
            m.onHttp(h);
        } catch (const std::exception &e) {
            std::error_code ignored;
            const Server::connection_ptr con = m.server.get_con_from_hdl(h, ignored);
            if (con) m.respond(con, status::internal_server_error, errorJson(e.what()));
        }
    });
    // The WebSocket carries every trace: the same Host and Origin rules as the settings.
    s.set_validate_handler([&m](const Handle &h) {
        std::error_code gone;
        const Server::connection_ptr con = m.server.get_con_from_hdl(h, gone);
        if (gone) return false;
        std::string why = m.hostRefusal(con);
        if (why.empty()) why = Impl::originRefusal(con);
        if (why.empty()) return true;
        m.respond(con, status::forbidden, errorJson(why));
        return false;
    });
    s.set_open_handler([&m](const Handle &h) {
        m.clients.insert(h);
        if (m.latest.index > 0) m.sendLatest(h);
    });
    s.set_close_handler([&m](const Handle &h) { m.clients.erase(h); });
    s.set_fail_handler([&m](const Handle &h) { m.clients.erase(h); });
    // Whatever a client sends is ignored: settings go through the HTTP API.
    s.set_message_handler([](const Handle &, const Server::message_ptr &) {});
    asio::ip::address ip;
    if (!ec) ip = asio::ip::make_address(address, ec);
    if (ec) {
        error = "cannot serve on '" + address + "': not an IP address";
        return false;
    }
    const asio::ip::tcp::endpoint where(ip, static_cast<unsigned short>(port));
    s.listen(where, ec);
    if (!ec) s.start_accept(ec);
    if (ec) {
        error = "cannot serve on " + address + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    const asio::ip::tcp::endpoint bound = s.get_local_endpoint(ec);
    m.boundName = lowered(ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string());
    m.boundPort = static_cast<unsigned>(ec ? port : bound.port());
    m.loopback = ip.is_loopback();
    m.url = "http://" + m.boundName + ":" + std::to_string(m.boundPort) + "/";
    m.thread = std::thread([&s] {
        try {
            s.run();
        } catch (const std::exception &) {
            // A failed handler ends the server only; the sweep goes on.
        }
    });
    m.started = true;
    return true;
}

const std::string &LiveServer::url() const { return impl_->url; }

void LiveServer::publish(const LiveFrame &frame) {
    Impl &m = *impl_;
    m.mailbox.put(frame);
    if (m.started && !m.wakePending.exchange(true))
        asio::post(m.server.get_io_service(), [&m] { m.drain(); });
}

void LiveServer::stop() {
    Impl &m = *impl_;
    if (!m.started) return;
    m.started = false;
    asio::post(m.server.get_io_service(), [&m] {
        std::error_code ec;
        m.server.stop_listening(ec);
        for (const Handle &h : m.clients) m.server.close(h, websocketpp::close::status::going_away, "", ec);
        // Give the close frames a moment, then end whatever is still open.
        m.server.set_timer(200, [&m](const std::error_code &) { m.server.stop(); });
    });
    m.thread.join();
}

std::uint64_t LiveServer::droppedInMailbox() const { return impl_->mailbox.dropped(); }

}  // namespace sahost::web
