// The bins-to-buckets converter: which buckets each frequency step owns,
// three rotating conversion records, the detector dispatch with its carry
// between records, and the record-level parts of the signal lock (search,
// export, edge flags, bucket redraw and edge merge).
#pragma once

#include <cstdint>
#include <vector>

#include "core/namedobject.h"
#include "pipeline/convchunk.h"
#include "pipeline/detectors.h"
#include "pipeline/progressvector.h"
#include "pipeline/siglock.h"
#include "plan/fftdirective.h"

namespace specproc {

// Bucket geometry of the configured sweep, shared by all records.
struct BucketGeometry {
    FFTDirective *directive = nullptr;
    double binWidth = 0.0;       // Bw, Hz
    double bucketSpacing = 0.0;  // Uw, Hz
    double stepSize = 0.0;       // S, Hz
    double totalSpan = 0.0;      // W, Hz
    std::int32_t steps = 0;      // n
    std::int32_t points = 0;     // m, buckets
    double binsPerBucket = 0.0;
    double overlap = 1.0;  // e = S·n / W
    double bucketsPerStep = 0.0;
    double edgeOffset = 0.0;  // buckets
    bool usable = false;      // all of the above finite and positive

    // Centre of chunk k (1-based) in bucket coordinates.
    double chunkCentre(std::int32_t k) const { return (k - 0.5) * bucketsPerStep - 0.5 - edgeOffset; }
    // Half the step, in bins.
    double halfStepBins() const { return stepSize / binWidth * 0.5; }
};

// The process-wide geometry (one sequencer at a time).
const BucketGeometry &bucketGeometry();

class BuckInterp {
public:
    static constexpr double kEdgeReach = 7.32;  // bins from the region edge that make an edge signal
    static constexpr double kSkirtFloor = -60.0;
    static constexpr std::int32_t kWindowLast = 256;
    static constexpr double kBoundarySlack = 0.5;  // bins
    // Two finds this close (bins) are one tone: no two lobes fit closer.
    static constexpr double kSameTone = 1.0;

    explicit BuckInterp(std::int32_t bucketCapacity);
    virtual ~BuckInterp();
    BuckInterp(const BuckInterp &) = delete;
    BuckInterp &operator=(const BuckInterp &) = delete;

    // Takes the geometry from the directive (none: forgets it).
    void configure(FFTDirective *directive);
    // Sweep start.
    void reset();

    // The records the next chunk works on: the current one (to be started by
    // beginChunk) and the previous one.
    ConvChunk &currentRecord() { return records_[current_]; }
    ConvChunk &previousRecord() { return records_[previous_]; }
    // Counts the chunk and starts the current record with its number and
    // centre frequency; returns that record.
    ConvChunk &beginChunk(double centreFrequency);

    // Signal search over the record's own region, widened by kBoundarySlack
    // on each side so that a tone on the boundary between two steps is not
    // lost to the rounding of its position in both; one that the previous
    // record (the neighbour step, may be null) already holds is not taken
    // again. True when a signal was accepted.
    bool searchSignals(ConvChunk &record, SiglockFactory &engine, const ConvChunk *previous = nullptr);
    // Appends (position, frequency) pairs of the accepted signals while the
    // buffer has room for whole pairs.
    void exportSignals(const ConvChunk &record, ProgressVector &buffer) const;
    // Flags signals close enough to the region edges to spill into the neighbour.
    void markEdgeSignals(ConvChunk &record);

    // Peak kernels this many bins per bucket apart or more take linear bins
    // as they are and take one to three logarithms per bucket; with fewer
    // bins per bucket the logarithms of the whole row cost less (with the
    // few bins per bucket of 32- and 64-point transforms the linear choice
    // of the extreme costs more than the logarithms it saves).
    static constexpr double kLinearPeakSpacing = 12.0;

    // Assigns the record's buckets and converts its bins with the detector.
    // linear: the bins hold linear power of these levels; convert turns them
    // into levels first unless the kernel takes them linear (takesLinear).
    void convert(ConvChunk &record, const kernels::LinearLevels *linear = nullptr);
    // Whether convert takes linear bins as they are, with the current
    // geometry and detector: the peak and negative-peak kernel at
    // kLinearPeakSpacing bins per bucket or more.
    bool takesLinear() const;
    // Linear bins into their levels (dB), as the chunk processor would have made them.
    static void toLevels(DspVector &bins, const kernels::LinearLevels &linear);
    // Redraws the buckets around the record's signals.
    void redrawSignals(ConvChunk &record);
    // Raises the buckets on each side of the shared edge with the skirt of a
    // signal next to it.
    void mergeEdges(ConvChunk &previous, ConvChunk &current);

    bool sweepDone() const { return lastBucket_ + 1 >= geometry().points; }
    std::int32_t chunkCounter() const { return chunkCounter_; }
    std::int32_t lastBucket() const { return lastBucket_; }
    double binsPerBucket() const { return binsPerBucket_; }
    double bucketsPerStep() const { return bucketsPerStep_; }
    const kernels::DetectorCarry &carry() const { return carry_; }
    bool filled(std::int32_t bucket) const;
    ConvChunk &record(int i) { return records_[i]; }
    const NamedObject &name() const { return name_; }

private:
    static const BucketGeometry &geometry() { return bucketGeometry(); }
    // The record's own region in bins.
    double regionStart(const ConvChunk &r) const { return r.centreBin() - geometry().halfStepBins(); }
    double regionEnd(const ConvChunk &r) const { return r.centreBin() + geometry().halfStepBins(); }
    // Bin position of bucket coordinate x in the record, and back.
    double binOf(const ConvChunk &r, double x) const;
    double bucketOf(const ConvChunk &r, double bin) const;
    // Frequency (Hz, as the record's centre) of a bin position in the record.
    static double frequencyOf(const ConvChunk &r, double bin) {
        return (bin - r.centreBin()) * geometry().binWidth + r.centreFrequency;
    }
    double fftRatio() const;
    // Window power ratio at index t (clamped to the table), or 0 without a window.
    double windowSample(std::int32_t t) const;
    // Raise-and-mark of the bucket at index c of the record; beyond the record
    // the level is carried to the next record's first bucket.
    void drawPeak(ConvChunk &r, std::int32_t c, double level);
    void mark(std::int32_t bucket);
    bool marked(std::int32_t bucket) const;
    void walkSkirt(ConvChunk &target, const ConvChunk &source, const SignalRecord &signal, bool rightwards);

    NamedObject name_;
    FFTDirective *directive_ = nullptr;
    ConvChunk records_[3];
    std::int32_t chunkCounter_ = 0;
    // chunkCounter_ % 3 and (chunkCounter_ + 2) % 3, kept as the counter moves.
    int current_ = 0;
    int previous_ = 2;
    std::int32_t lastBucket_ = -1;
    kernels::DetectorCarry carry_;
    std::vector<std::uint8_t> filled_;
    std::uint8_t levelCarried_ = 0;
    double carriedLevel_ = 0.0;
    double binsPerBucket_ = 0.0;
    double bucketsPerStep_ = 0.0;
};

}  // namespace specproc
