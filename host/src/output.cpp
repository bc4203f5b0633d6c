/*
 * Opens, flushes and closes output, with failures turned into a message by fail().
 * separateDataFromDiagnostics() must run before open("-"), which takes whatever dataStdout()
 * returns at that moment and leaves it open on close().
 */
#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sahost {

namespace {
FILE *data = nullptr;
}

void separateDataFromDiagnostics() {
    // A second run would duplicate descriptor 1 when it already leads to standard error.
    if (data != nullptr) return;
    std::fflush(stdout);
    const int fd = dup(STDOUT_FILENO);
    if (fd < 0) return;
    data = fdopen(fd, "w");
    if (data == nullptr) {
        ::close(fd);
        return;
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

FILE *dataStdout() { return data != nullptr ? data : stdout; }

Output::~Output() {
    std::string ignored;
    close(ignored);
}

bool Output::fail(std::string &error, int code) {
    error =
        "cannot write " + (standard_ ? std::string("standard output") : path_) + ": " + std::strerror(code);
    return false;
}

bool Output::open(const std::string &path, std::string &error) {
    path_ = path;
    if (path == "-") {
        standard_ = true;
        file_ = dataStdout();
        return true;
    }
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) return fail(error, errno);
    return true;
}

bool Output::flush(std::string &error) {
    if (file_ == nullptr) return true;
    // ferror also catches earlier prints whose results were not checked; EIO is used when errno
    // gives no reason.
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) return fail(error, errno != 0 ? errno : EIO);
    return true;
}

bool Output::close(std::string &error) {
    if (file_ == nullptr) return true;
    errno = 0;
    bool ok = flush(error);
    if (!standard_) {
        const int code = errno;
        if (std::fclose(file_) != 0 && ok) ok = fail(error, errno != 0 ? errno : code);
    }
    // A null file_ makes a second close(), such as the destructor's, do nothing.
    file_ = nullptr;
    return ok;
}

}  // namespace sahost
