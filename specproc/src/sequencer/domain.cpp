// The sequencer domain: construction and destruction in order, applying
// settings, the sweep start and the deposit of acquisitions.
#include "sequencer/domain.h"

#include <new>

#include "core/memaccount.h"

namespace specproc {

FFTSeqDomain::FFTSeqDomain(const SweepSettings &settings, std::int32_t maxAcquisition,
                           std::int32_t bucketCapacity, std::int32_t ifCount,
                           std::unique_ptr<ChunkProcessing> processor)
    : name_("FFTSeqDomain", 0),
      directive_(maxAcquisition),
      recycler_(maxAcquisition),
      processor_(processor != nullptr ? std::move(processor) : makeChunkProcessor(ifCount, bucketCapacity)),
      trace_(kTracePoints, false) {
    if (processor_ == nullptr) throw std::bad_alloc();
    trace_.setRange(kTraceLow, kTraceHigh);
    // Signal lock follows the host's flag; its B and C variants stay off.
    for (std::int32_t i : {7, 8, 9}) directive_.setDiag(i, 1.0);
    memaccount::domainCreated();
    try {
        // A domain that cannot hold its first settings is not made.
        if (!apply(settings)) throw std::bad_alloc();
        applied_ = settings;
        startSweep();
    } catch (...) {
        // The destructor does not run for a half-built domain.
        memaccount::domainDestroyed();
        throw;
    }
    trace_.setTag("ProgressVec");
}

FFTSeqDomain::~FFTSeqDomain() {
    // dsp's caches go with the last domain; the members follow in reverse order.
    memaccount::domainDestroyed();
}

namespace {
// The trace holds five points more than the settings ask for, guarded against overflow.
std::int32_t tracePointsFor(std::int32_t points) { return points > INT32_MAX - 5 ? INT32_MAX : points + 5; }
}  // namespace

bool FFTSeqDomain::apply(const SweepSettings &settings) {
    const std::uint32_t serial = memaccount::failureSerial();
    try {
        applyUnchecked(settings);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return !failedSince(serial) && trace_.points() == tracePointsFor(directive_.points());
}

void FFTSeqDomain::applyUnchecked(const SweepSettings &settings) {
    processor_->configure(nullptr);
    directive_.configure(settings);
    stepper_.attach(&directive_.stepPlan());
    processor_->configure(&directive_);
    // Guarded against overflow; the directive has already raised small counts to 10.
    const std::int32_t points = directive_.points();
    trace_.resize(tracePointsFor(points));
    // Points of an abandoned sweep beyond the new size would be read past
    // the host's array of points + 5 floats; they belong to the old layout.
    if (trace_.written() > trace_.points()) trace_.reset();
    name_.tracef(tracing::kSettings, "applied: %d steps, %d samples, trace %d points", directive_.steps(),
                 directive_.acquisitionLength(), trace_.points());
}

std::int32_t FFTSeqDomain::update(const SweepSettings &settings) {
    if (request_.pending != requests::kNone || request_.currentPhase != SweepPhase::kIdle) return 1;
    if (apply(settings)) {
        applied_ = settings;
        storageFailed_ = false;
        configured_ = true;
        refreshSettingsChanged();
        return 0;
    }
    // Not applied: the settings last applied in full come back (their storage
    // is already had); when even they cannot, no sweep starts until settings
    // apply again.
    storageFailed_ = true;
    configured_ = apply(applied_);
    refreshSettingsChanged();
    name_.tracef(tracing::kSettings, "settings not applied: storage missing%s",
                 configured_ ? "" : ", no sweep until settings apply");
    return 1;
}

void FFTSeqDomain::abandonAfterFailure() {
    (void)stop();
    trace_.reset();
    storageFailed_ = true;
    refreshSettingsChanged();
    name_.tracef(tracing::kSettings, "sweep abandoned: storage missing");
}

void FFTSeqDomain::startSweep() {
    sweepSerial_ = memaccount::failureSerial();
    storageFailed_ = false;
    sweepStatus_ = sweepstatus::kRunning;
    directive_.setCompensationMissing(false);
    processor_->resetSweep();
    trace_.reset();
    channelPairCount_ = 0;
    recycler_.resetAll();
    current_ = recycler_.take();
    toProcess_ = nullptr;
    stepper_.restart();
    refreshSettingsChanged();
}

}  // namespace specproc
