// The live view in the browser as a sink: --serve [ADDR:]PORT starts the
// embedded web server, which shows every sweep and takes new settings.
#pragma once

#include <memory>
#include <string>

#include "sink.h"
#include "sweep.h"

namespace CLI {
class App;
}

namespace sahost {

struct ServeOptions {
    std::string address = "127.0.0.1";
    int port = -1;       // -1: not serving
    double rate = 25.0;  // sweeps per second at most while serving (0: no limit)
    bool enabled() const { return port >= 0; }
};

// Registers --serve and --serve-rate.
void addServeOptions(CLI::App &app, ServeOptions &options);

// Reads [ADDR:]PORT ("8080", "0.0.0.0:8080", "[::1]:8080", "localhost:8080"); port 0
// takes a free one. ADDR is an IP address or localhost.
bool parseServeAddress(const std::string &text, std::string &address, int &port);

// False when the host was built without the web server.
bool liveViewBuilt();

// The live-view sink: open() starts serving and prints the address on
// standard error; settings sent from the page go to `slot`.
std::unique_ptr<Sink> makeLiveViewSink(const ServeOptions &options, SettingsSlot &slot,
                                       const AdoptedSettings &initial, const std::string &program);

}  // namespace sahost
