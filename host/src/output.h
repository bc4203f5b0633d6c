// Output files, where "-" means standard output. The host's standard output
// carries data and the report only: the sequencer's trace lines, written to
// the process's standard output, are routed to standard error.
#pragma once

#include <cstdio>
#include <string>

namespace sahost {

// Moves file descriptor 1 to standard error and keeps the original standard
// output for dataStdout(). Call once, before anything is printed.
void separateDataFromDiagnostics();

// The original standard output (stdout when not separated).
FILE *dataStdout();

class Output {
public:
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output();

    // Opens (creating or truncating) the file, or takes standard output for
    // "-". False with the system's reason when it cannot be written.
    bool open(const std::string &path, std::string &error);
    FILE *file() const { return file_; }
    const std::string &path() const { return path_; }
    // Flushes and closes; false with the system's reason when data was lost.
    bool close(std::string &error);
    // Flushes what was written so far.
    bool flush(std::string &error);

private:
    bool fail(std::string &error, int code);
    FILE *file_ = nullptr;
    bool standard_ = false;
    std::string path_;
};

}  // namespace sahost
