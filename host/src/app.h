// The spectrum-analyzer host's command line, shared by sa-sim and sa-host.
#pragma once

namespace sahost {

struct Profile {
    const char *name;        // program name, prefix of every message
    const char *defaultSvg;  // plot written without --svg ("" for none)
    const char *csvFormat;   // format of --csv without --csv-format
    const char *unit;        // level unit of an uncalibrated trace
};

// Runs the tool; returns the exit status (0 ok, 1 runtime failure, 2 usage error).
int runApp(const Profile &profile, int argc, char **argv);

}  // namespace sahost
