// The trace name every sequencer component embeds, and the process-wide
// debug level that decides which trace lines reach the console.
#pragma once

#include <cstdint>

namespace specproc {

class NamedObject {
public:
    NamedObject(const char *tag, std::int32_t level);
    virtual ~NamedObject();
    NamedObject(const NamedObject &) = default;
    NamedObject &operator=(const NamedObject &) = default;

    // Accepted and ignored: a component keeps the name it was built with.
    virtual void rename(const char *tag, std::int32_t level);
    // Prefix of every trace line (empty).
    virtual const char *indent() const;
    // "<indent><tag> <message>"
    virtual void trace(const char *message) const;
    // "<indent><message>"
    virtual void traceLine(const char *message) const;
    // trace(message), then "<indent>    <detail>" on a line of its own.
    virtual void traceDetail(const char *message, const char *detail) const;

    const char *tag() const { return tag_; }
    std::int32_t level() const { return level_; }

    // trace() of a formatted message when the active debug level is at least
    // minLevel; nothing at all (not even formatting) otherwise.
    void tracef(int minLevel, const char *format, ...) const
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

    static constexpr int kTagLength = 15;

private:
    char tag_[kTagLength + 1];
    std::int32_t level_;
};

// Process-wide trace state.
namespace tracing {
namespace detail {
extern std::int32_t g_active_level;
}  // namespace detail
std::int32_t recordedLevel();
// Inline: hot paths check the level before formatting anything.
inline std::int32_t activeLevel() { return detail::g_active_level; }
std::int32_t lastTracedLevel();
bool reapplied();
// Once per process (first startup or bins-to-buckets call): the active level
// takes the recorded one.
void reapplyDebugLevel();
// True when lines of the given detail level are printed.
inline bool enabled(int minLevel) { return minLevel > 0 && activeLevel() >= minLevel; }
// Detail levels used by the components.
inline constexpr int kSettings = 1;  // settings applied, plans, corrections
inline constexpr int kSteps = 2;     // every step, chunk hand-over
inline constexpr int kStorage = 3;   // vector storage events
// Records the level and makes it the active one.
void setLevel(std::int32_t level);
// Puts the state back to its process-start values (tests only).
void resetForTesting();
}  // namespace tracing

}  // namespace specproc
