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
        apply(settings);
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

void FFTSeqDomain::apply(const SweepSettings &settings) {
    processor_->configure(nullptr);
    directive_.configure(settings);
    stepper_.attach(&directive_.stepPlan());
    processor_->configure(&directive_);
    // Guarded against overflow; the directive has already raised small counts to 10.
    const std::int32_t points = directive_.points();
    trace_.resize(points > INT32_MAX - 5 ? INT32_MAX : points + 5);
    // Points of an abandoned sweep beyond the new size would be read past
    // the host's array of points + 5 floats; they belong to the old layout.
    if (trace_.written() > trace_.points()) trace_.reset();
    name_.tracef(tracing::kSettings, "applied: %d steps, %d samples, trace %d points", directive_.steps(),
                 directive_.acquisitionLength(), trace_.points());
}

std::int32_t FFTSeqDomain::update(const SweepSettings &settings) {
    if (request_.pending != requests::kNone || request_.currentPhase != SweepPhase::kIdle) return 1;
    apply(settings);
    return 0;
}

void FFTSeqDomain::startSweep() {
    sweepStatus_ = sweepstatus::kRunning;
    directive_.setCompensationMissing(false);
    processor_->resetSweep();
    trace_.reset();
    channelPairCount_ = 0;
    recycler_.resetAll();
    current_ = recycler_.take();
    toProcess_ = nullptr;
    stepper_.restart();
}

bool FFTSeqDomain::deposit(const double *samplesA, const void *header, const double *samplesB) {
    if (current_ == nullptr) return false;
    return current_->deposit(samplesA, header, samplesB, directive_.acquisitionLength(),
                             directive_.complexAcquisition());
}

}  // namespace specproc
