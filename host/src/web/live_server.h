// The live view's server: HTTP (the page and the JSON API) and WebSocket
// (a message per finished sweep) on one port, run on a thread of its own.
// Frames reach it through a bounded mailbox, so neither the server nor a
// slow client ever holds up the sweep.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "live_frame.h"
#include "sweep.h"

namespace sahost::web {

class LiveServer {
public:
    // Settings sent by clients go to `slot`; `initial` answers until the first sweep.
    LiveServer(SettingsSlot &slot, const AdoptedSettings &initial);
    ~LiveServer();
    LiveServer(const LiveServer &) = delete;
    LiveServer &operator=(const LiveServer &) = delete;

    // Binds `address`:`port` (port 0: any free one) and starts serving.
    // False with the reason when the address cannot be had.
    bool start(const std::string &address, int port, std::string &error);
    // The page's address, with the port bound.
    const std::string &url() const;
    // Hands a finished sweep to the server; never waits for clients.
    void publish(const LiveFrame &frame);
    // Closes the connections and ends the server thread.
    void stop();

    // Frames dropped before the server thread took them.
    std::uint64_t droppedInMailbox() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sahost::web
