// The live view's JSON: settings, trace and found signals as the page and
// the HTTP API see them (frequencies in Hz), and the reading of settings
// sent by a client. C++17, shared with the server.
#pragma once

#include <string>

#include "live_frame.h"
#include "sweep.h"

namespace sahost::web {

// The adopted settings as one JSON object.
std::string settingsJson(const AdoptedSettings &a);

// GET /api/trace: frequencies and levels of the frame.
std::string traceJson(const LiveFrame &f);

// GET /api/signals: the frame's found-signal list.
std::string signalsJson(const LiveFrame &f);

// The text message announcing a frame on the WebSocket; the levels are
// inside it when `withLevels`, else they follow in a binary message.
std::string frameJson(const LiveFrame &f, bool withLevels);

// {"error": message}, with the adopted settings when given.
std::string errorJson(const std::string &message, const AdoptedSettings *settings = nullptr);
// {"pending": message, "settings": ...}: settings queued behind a sweep in progress.
std::string pendingJson(const std::string &message, const AdoptedSettings &settings);

// Reads a POST /api/settings body (the whole settings object or part of it)
// over `base`. False with the reason for anything but a JSON object of known
// settings with values of the right type and range; `out` is then untouched.
// Ranges the receiver and the sequencer judge (span, frequencies, points)
// are left to the settings call.
bool readSettings(const std::string &body, const SweepSettings &base, SweepSettings &out, std::string &error);

// The settings a client starts a patch from: the request behind `a`.
SweepSettings requestedSettings(const AdoptedSettings &a);

}  // namespace sahost::web
