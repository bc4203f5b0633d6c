// Named objects and the process-wide trace level.
#include "core/namedobject.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace specproc {

namespace {
// Prints messages to standard output, mostly led by the object's tag, and holds the process-wide
// trace level. Only tracef asks whether a level is enabled; the other trace methods print
// regardless. The recorded level is what was last set, and the active level is set along with it
// or copied from it by reapplyDebugLevel.
std::int32_t g_recorded_level = 0;
std::int32_t g_last_traced_level = 0;
bool g_reapplied = false;
}  // namespace

std::int32_t tracing::detail::g_active_level = 0;

NamedObject::NamedObject(const char *tag, std::int32_t level) : tag_{}, level_(level) {
    if (tag != nullptr) {
        std::strncpy(tag_, tag, kTagLength);
        // strncpy adds no terminator when the tag fills the whole length.
        tag_[kTagLength] = '\0';
    }
}

NamedObject::~NamedObject() = default;

// Does nothing, so tag and level stay as constructed.
void NamedObject::rename(const char *, std::int32_t) {}

const char *NamedObject::indent() const { return ""; }

void NamedObject::trace(const char *message) const {
    (void)std::printf("%s%s %s\n", indent(), tag_, message != nullptr ? message : "");
}

void NamedObject::traceLine(const char *message) const {
    (void)std::printf("%s%s\n", indent(), message != nullptr ? message : "");
}

void NamedObject::traceDetail(const char *message, const char *detail) const {
    trace(message);
    (void)std::printf("%s    %s\n", indent(), detail != nullptr ? detail : "");
}

void NamedObject::tracef(int minLevel, const char *format, ...) const {
    if (!tracing::enabled(minLevel)) return;
    // Longer messages are cut to 255 characters by vsnprintf.
    char line[256];
    va_list args;
    va_start(args, format);
    (void)std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    trace(line);
    // Reached only for a message that was printed.
    g_last_traced_level = minLevel;
}

namespace tracing {

std::int32_t recordedLevel() { return g_recorded_level; }
std::int32_t lastTracedLevel() { return g_last_traced_level; }
bool reapplied() { return g_reapplied; }

void reapplyDebugLevel() {
    // Works once; only resetForTesting arms it again, setLevel does not.
    if (g_reapplied) return;
    detail::g_active_level = g_recorded_level;
    g_last_traced_level = -1;
    g_reapplied = true;
}

void setLevel(std::int32_t level) {
    g_recorded_level = level;
    detail::g_active_level = level;
}

void resetForTesting() {
    g_recorded_level = 0;
    detail::g_active_level = 0;
    g_last_traced_level = 0;
    g_reapplied = false;
}

}  // namespace tracing
}  // namespace specproc
