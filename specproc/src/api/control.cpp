// The exported control interface of the sequencer: start-up and
// termination, settings, the request protocol, deposits, trace and
// signal-lock reading, the planted IF responses and the diagnostics.
#include "api/control.h"

#include <new>

#include "core/memaccount.h"
#include "core/namedobject.h"
#include "plan/fftdirective.h"
#include "sequencer/domain.h"
#include "sim/simsignal_generator.h"
#include "specproc/specproc.h"

namespace specproc {

namespace {
// Both objects are owned here through raw pointers: startupSA creates them, startupSA and
// terminateSA delete them, and null means absent.
FFTSeqDomain *g_domain = nullptr;
SweepSettings *g_settings = nullptr;

constexpr std::int32_t kBucketCapacity = 2048;

// Writes the host's flag only while a domain exists. Calls that return early for want of a domain
// leave the byte as the host set it.
void reportChanged(std::uint8_t *settingsChanged) {
    if (settingsChanged != nullptr && g_domain != nullptr)
        *settingsChanged = g_domain->settingsChanged() ? 1 : 0;
}
}  // namespace

namespace control {
FFTSeqDomain *domain() { return g_domain; }
SweepSettings *settings() { return g_settings; }

// The test asks for a value inside the range instead of rejecting those outside it, because NaN
// fails both comparisons and so reaches the default. 55 is kept; 0 and 100 are replaced.
double clampUsablePercent(double percent) {
    return percent > 0.0 && percent < 100.0 ? percent : SweepSettings{}.usablePercent;
}
}  // namespace control

}  // namespace specproc

using specproc::FFTSeqDomain;
using specproc::g_domain;
using specproc::g_settings;
using specproc::reportChanged;
using specproc::SweepSettings;

extern "C" {

// Gives the domain one IF band more than the last index: 2 makes 3 bands, a negative index makes
// none, and INT32_MAX is kept as it is because adding 1 would overflow.
SPECPROC_API void *startupSA(int32_t maxAcquisition, int32_t lastIfBand) {
    specproc::tracing::reapplyDebugLevel();
    // A repeated start-up replaces the sequencer; the old one is released
    // rather than leaked with the live count still raised.
    delete g_settings;
    g_settings = nullptr;
    delete g_domain;
    g_domain = nullptr;
    g_settings = new (std::nothrow) SweepSettings(SweepSettings::startup());
    if (g_settings == nullptr) {
        g_domain = nullptr;
        return nullptr;
    }
    // A band count beyond the int range cannot be meant; keep it positive.
    const int32_t ifCount = lastIfBand < 0 ? 0 : (lastIfBand >= INT32_MAX ? INT32_MAX : lastIfBand + 1);
    // Noted before construction so that the handler knows how far to lower the count: with 0 here
    // and 1 after a failed constructor, one pass of the loop restores it.
    const int32_t live = specproc::memaccount::liveDomains();
    try {
        // The domain is built on the same record that updateSeqMo later overwrites, so the record
        // must exist first.
        g_domain = new FFTSeqDomain(*g_settings, maxAcquisition, specproc::kBucketCapacity, ifCount);
    } catch (...) {
        g_domain = nullptr;
        // A component interrupted while it held the live count raised must
        // not keep dsp's caches alive for good.
        while (specproc::memaccount::liveDomains() > live) specproc::memaccount::domainDestroyed();
    }
    return g_domain;
}

SPECPROC_API int32_t terminateSA(void) {
    // Deleting null does nothing and each pointer is cleared afterwards, so a second call is
    // harmless and later calls take their no-sequencer branch.
    delete g_settings;
    g_settings = nullptr;
    delete g_domain;
    g_domain = nullptr;
    // The simulated-signal vectors and window tables do not belong to the domain object; startupSA
    // leaves them in place when it replaces a sequencer.
    specproc::simsignal::release();
    specproc::windowtables::release();
    return 0;
}

// Fills the record before asking the domain to apply it, so the values are kept even if they
// cannot be applied yet. Only usablePercent is corrected at this point; the other values are
// stored as given.
SPECPROC_API int32_t updateSeqMo(double span, double rbw, int32_t points, int32_t detector,
                                 int32_t averageType, double sampleRate, int32_t acquisitionCount,
                                 int32_t averageCount, double usablePercent, uint8_t ifCompensation,
                                 uint8_t oddSteps, uint8_t pairedSteps, uint8_t signalLock,
                                 uint8_t *settingsChanged) {
    if (g_settings == nullptr || g_domain == nullptr) return 1;
    SweepSettings &s = *g_settings;
    s.span = span;
    s.rbw = rbw;
    s.points = points;
    s.detector = detector;
    s.averageType = averageType;
    s.sampleRate = sampleRate;
    s.acquisitionCount = acquisitionCount;
    s.averageCount = averageCount;
    s.usablePercent = specproc::control::clampUsablePercent(usablePercent);
    s.ifCompensation = ifCompensation;
    s.oddSteps = oddSteps;
    s.pairedSteps = pairedSteps;
    s.signalLock = signalLock;
    // Preset to the "only stored" code, which is what the host gets if update throws.
    int32_t result = 1;
    try {
        result = g_domain->update(s);
    } catch (...) {
        // Nothing escapes to the host; the settings stay stored for the next try.
    }
    // Also reached after an exception, so the flag then shows whatever state the domain was left
    // in.
    reportChanged(settingsChanged);
    return result;
}

SPECPROC_API int32_t clickSeqMo(int32_t requestNumber, uint8_t *settingsChanged) {
    if (g_domain == nullptr) return 1;
    // The same code as for a wrong request number, so a host cannot tell the two apart by the
    // result.
    int32_t result = 1;
    try {
        result = g_domain->click(requestNumber);
    } catch (...) {
        // Storage the processing could not get: the host sees a refusal.
    }
    reportChanged(settingsChanged);
    return result;
}

SPECPROC_API int32_t todoSeqMo(int32_t *requestNumber, double *value1, double *value2, int32_t *length,
                               uint8_t *flag) {
    // Without a domain this reads as "no request", and no output is written, not even the request
    // number.
    if (g_domain == nullptr) return 0;
    return g_domain->todo(requestNumber, value1, value2, length, flag);
}

SPECPROC_API int32_t stopSeqMo(void) {
    if (g_domain != nullptr) (void)g_domain->stop();
    return 0;
}

SPECPROC_API int32_t depositAcquisition(const double *samplesA, const void *header, const double *samplesB) {
    if (g_domain == nullptr) return 0;
    return g_domain->deposit(samplesA, header, samplesB) ? 1 : 0;
}

SPECPROC_API int32_t getNewTraceData(float *trace) {
    // Tested before readNew is called, so a null trace does not use up the points still waiting to
    // be read.
    if (g_domain == nullptr || trace == nullptr) return 0;
    return g_domain->trace().readNew(trace);
}

SPECPROC_API int32_t getLatestSiglockData(double *values, int32_t limit) {
    if (g_domain == nullptr || values == nullptr || limit <= 0) return 0;
    return g_domain->processor()->readSiglock(values, limit);
}

SPECPROC_API int32_t diagCheckConfig(int32_t *steps) {
    // The count comes from the domain's directive, so it follows the applied settings and not
    // values that updateSeqMo has only stored.
    const int32_t n = g_domain != nullptr ? g_domain->directive().steps() : 0;
    if (steps != nullptr) *steps = n;
    return n;
}

SPECPROC_API int32_t directiveMiscDiagParm(int32_t index, double value) {
    // Reaches the directive through its own current pointer, not through the domain. The index is
    // returned whether or not an override was set.
    if (specproc::FFTDirective *d = specproc::FFTDirective::current()) d->setDiag(index, value);
    return index;
}

SPECPROC_API int32_t plantDifFRV(int32_t version, const double *values, int32_t count, double value) {
    // The result is 0 for a refused table as well as for a planted one, so it tells the host
    // nothing about which happened.
    if (g_domain == nullptr || values == nullptr || count <= 0 || version <= 0) return 0;
    g_domain->processor()->plantDif(version, values, count, value);
    return 0;
}

SPECPROC_API int32_t plantAifFRV(int32_t version, int32_t band, int32_t path, const double *values,
                                 int32_t count, double value) {
    if (g_domain == nullptr || values == nullptr || count <= 0 || version <= 0) return 0;
    g_domain->processor()->plantAif(version, band, path, values, count, value);
    return 0;
}

}  // extern "C"
