/*
 * Turns the serve options into a sink that shows sweeps in a browser. The option callback fills
 * ServeOptions through parseServeAddress, and makeLiveViewSink copies them into a sink whose
 * open() starts the web server, write() publishes a frame and then sleeps to hold the rate, and
 * close() stops the server. RFMEAS_LIVE_VIEW picks at compile time between that sink and one whose
 * open() fails with a reason, so callers use the same functions either way.
 */
#include "live_view.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef RFMEAS_LIVE_VIEW
#include "web/live_server.h"
#endif

namespace sahost {

// Address and port are written only after both halves have passed their checks, so on false they
// keep their old values. A bare port such as "8080" leaves address alone, and the caller's default
// stands.
bool parseServeAddress(const std::string &text, std::string &address, int &port) {
    std::string host, digits = text;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find("]:");
        if (close == std::string::npos) return false;
        // For "[::1]:8080" close is 4: host becomes the three characters "::1" and digits starts
        // at 6 with "8080".
        host = text.substr(1, close - 1);
        digits = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        digits = text.substr(colon + 1);
        if (host.find(':') != std::string::npos) return false;  // IPv6 wants brackets
    }
    // At most five digits keep strtol far from overflow, and digits alone keep out the signs and
    // spaces it would accept. 70000 gets through here and fails the range check below.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const long p = std::strtol(digits.c_str(), nullptr, 10);
    if (p > 65535) return false;
    // A colon with no address before it, as in ":8080" or "[]:8080", is refused rather than read
    // as the default address.
    if (!text.empty() && (text.find(':') != std::string::npos) && host.empty()) return false;
    // The one name worth knowing without a resolver (and without a network).
    if (host == "localhost") host = "127.0.0.1";
    if (!host.empty()) address = host;
    port = static_cast<int>(p);
    return true;
}

// The callback and the rate option hold options by reference, so it must outlive the parsing. A
// valid port replaces the initial -1, which is what makes enabled() true.
void addServeOptions(CLI::App &app, ServeOptions &options) {
    app.add_option_function<std::string>(
           "--serve",
           [&options](const std::string &text) {
               if (!parseServeAddress(text, options.address, options.port)) {
                   throw CLI::ValidationError("--serve wants [ADDR:]PORT, not '" + text + "'");
               }
           },
           "show the sweeps live in a browser: serve the page on [ADDR:]PORT (address 127.0.0.1 unless "
           "given; port 0 picks a free one) and sweep until interrupted")
        ->type_name("[ADDR:]PORT");
    app.add_option("--serve-rate", options.rate, "sweeps per second at most while serving (0: no limit)")
        ->type_name("N")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1000.0));
}

#ifdef RFMEAS_LIVE_VIEW

bool liveViewBuilt() { return true; }

namespace {

class LiveViewSink final : public Sink {
public:
    LiveViewSink(const ServeOptions &options, SettingsSlot &slot, const AdoptedSettings &initial,
                 std::string program)
        : options_(options), program_(std::move(program)), server_(slot, initial) {}

    bool open(std::string &error) override {
        if (!server_.start(options_.address, options_.port, error)) return false;
        std::fprintf(stderr, "%s: live view on %s (Ctrl-C ends)\n", program_.c_str(), server_.url().c_str());
        std::fflush(stderr);
        return true;
    }

    bool write(const SweepFrame &f, std::string &) override {
        // The frame's views end with write(), so its contents are copied into frame_, which is
        // refilled for each sweep.
        frame_.index = f.index;
        frame_.timeMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(f.started.time_since_epoch()).count();
        frame_.settings = *f.settings;
        frame_.levels.assign(f.levels.begin(), f.levels.end());
        if (f.signals != nullptr) {
            frame_.signals.listed.assign(f.signals->listed.begin(), f.signals->listed.end());
            frame_.signals.outsideSpan = f.signals->outsideSpan;
        }
        frame_.unit.assign(f.unit);
        server_.publish(frame_);
        // A display needs no more sweeps than it can show; the limit keeps a
        // fast source from spending a core on sweeps nobody sees.
        if (options_.rate > 0.0) {
            const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(1.0 / options_.rate));
            const auto now = std::chrono::steady_clock::now();
            // Deadlines advance by whole periods, 40 ms at 25 sweeps per second, so small delays
            // do not add up. A source more than a period late restarts from now: it does not
            // sleep, and it cannot burst later to catch up.
            next_ = next_ + period > now ? next_ + period : now;
            std::this_thread::sleep_until(next_);
        }
        return true;
    }

    bool close(std::string &) override {
        server_.stop();
        // Lost sweeps are only a notice on standard error; the run does not fail because of them.
        if (const auto lost = server_.droppedInMailbox(); lost > 0) {
            std::fprintf(stderr, "%s: the live view fell behind and showed %llu sweeps to no client\n",
                         program_.c_str(), static_cast<unsigned long long>(lost));
        }
        return true;
    }

private:
    ServeOptions options_;
    std::string program_;
    web::LiveServer server_;
    web::LiveFrame frame_;
    std::chrono::steady_clock::time_point next_{};
};

}  // namespace

std::unique_ptr<Sink> makeLiveViewSink(const ServeOptions &options, SettingsSlot &slot,
                                       const AdoptedSettings &initial, const std::string &program) {
    return std::make_unique<LiveViewSink>(options, slot, initial, program);
}

#else

bool liveViewBuilt() { return false; }

namespace {

// open() is the one step that fails, so the user gets the reason before the first sweep.
class MissingLiveView final : public Sink {
public:
    bool open(std::string &error) override {
        error =
            "this build has no live view (websocketpp, asio or nlohmann-json was missing when it was built)";
        return false;
    }
    bool write(const SweepFrame &, std::string &) override { return true; }
    bool close(std::string &) override { return true; }
};

}  // namespace

std::unique_ptr<Sink> makeLiveViewSink(const ServeOptions &, SettingsSlot &, const AdoptedSettings &,
                                       const std::string &) {
    return std::make_unique<MissingLiveView>();
}

#endif

}  // namespace sahost
