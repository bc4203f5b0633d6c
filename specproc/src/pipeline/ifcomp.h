// The IF compensator: removes the receiver's IF response from the bins of
// each finished acquisition. It holds one planted digital-IF response and one
// analog-IF response per IF band, builds their sum on the exact grid of the
// bins, subtracts it, and then gives every found signal a single correction
// value so that signals keep their shape.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dspvector.h"
#include "core/namedobject.h"
#include "pipeline/siglock.h"
#include "plan/freqresponse.h"

namespace specproc {

class IFCompensator {
public:
    // Grid step of the analog-IF correction, Hz (the bin step is chosen so
    // that a whole number of bins, or a whole fraction of one, comes close).
    static constexpr double kAifGridStep = 5000.0;
    // Largest band table and analog-IF grid the compensator builds: far
    // beyond any receiver, small enough that a bad count cannot exhaust memory.
    static constexpr std::int32_t kMaxBands = 65536;
    static constexpr std::int32_t kMaxGridPoints = 1 << 20;

    // bandCount: number of IF bands (band numbers 0 … bandCount − 1; band 0
    // is never used for compensation). Negative counts as 0, more than
    // kMaxBands as kMaxBands. When the band table cannot be had the
    // compensator has no bands.
    explicit IFCompensator(std::int32_t bandCount);
    virtual ~IFCompensator();
    IFCompensator(const IFCompensator &) = delete;
    IFCompensator &operator=(const IFCompensator &) = delete;

    // Plants the digital-IF table: count values in dB spaced by spacing Hz,
    // centred on 0 Hz. version > 0 is the host's number of the table; a
    // version equal to the one held is skipped. Returns 0 planted, 1 skipped,
    // -1 refused (bad arguments, or storage not to be had).
    int plantDif(std::int32_t version, const double *values, std::int32_t count, double spacing);
    // Plants the analog-IF table of band `band` for the path indices band …
    // path (see plantRange), with the same arguments and results as
    // plantDif. A band outside 0 … bandCount − 1 is refused (-1, nothing
    // changes).
    int plantAif(std::int32_t version, std::int32_t band, std::int32_t path, const double *values,
                 std::int32_t count, double spacing);
    // Makes band `first` serve the path indices first … last: band first is
    // created if missing, bands first + 1 … last are removed, and band
    // last + 1 (when it exists in the table) is created empty so that higher
    // path indices do not fall back to `first`. last is limited to
    // bandCount − 1; a last below first removes nothing and opens band
    // last + 1 (when it is a band). False for a band outside the table.
    bool plantRange(std::int32_t first, std::int32_t last);
    // The band's response, created (empty, stamp 0) when missing; null for a
    // band outside the table or when it cannot be created.
    FreqResponseVec *band(std::int32_t b);
    // The band used for path index p: the highest b in 1 … p that holds a
    // response; -1 when there is none.
    std::int32_t bandFor(std::int32_t pathIndex) const;

    // Compensates bins (real, dB or linear power/voltage by their y unit,
    // x axis in Hz with xStart at bin 0 and xStep the bin width) for the
    // IF path pathIndex. reversed: the acquisition walks the analog-IF curve
    // from high to low offsets. ifOffset: offset of the acquisition's centre
    // on the analog-IF curve, Hz. signals (may be null): up to signalCapacity
    // records; those in front of the first record without the found flag
    // are corrected by the single correction value at their peak, which is
    // stored as their applied correction.
    // Returns false (bins untouched) when no digital-IF table is planted, no
    // band at or below the path index holds one, the bins are not usable or
    // a correction could not be built; returns true otherwise, also when the
    // offset maps some bin outside the analog-IF grid (then nothing is
    // applied).
    bool apply(DspVector &bins, SignalRecord *signals, std::int32_t signalCapacity, std::int32_t pathIndex,
               bool reversed, double ifOffset);

    // Step of the analog-IF grid in bins for a bin width (Hz): a whole
    // number of bins when 5 kHz holds at least one, else 1/m of a bin with
    // m = round(bw / 5 kHz) (1 bin when m is below 2). 0 for an unusable width.
    static double aifStepInBins(double binWidth);
    // Point count of the analog-IF grid for a response of points values
    // spaced by spacing Hz on a grid of gridStep Hz: always odd. 0 when the
    // grid would have more than kMaxGridPoints points.
    static std::int32_t aifGridPoints(std::int32_t points, double spacing, double gridStep);

    std::int32_t bandCount() const { return bandCount_; }
    FreqResponseVec &difResponse() { return *difResponse_; }
    FreqCorrBehavior &difCorrection() { return *difCorrection_; }
    FreqCorrBehavior &netCorrection() { return *netCorrection_; }
    bool hasBand(std::int32_t b) const { return b >= 0 && b < bandCount_ && bands_[b].response != nullptr; }
    // Null when the band is missing.
    FreqCorrBehavior *bandCorrection(std::int32_t b) const {
        return hasBand(b) ? bands_[b].correction.get() : nullptr;
    }
    std::int32_t difStamp() const { return difStamp_; }
    std::int32_t bandStamp(std::int32_t b) const { return b >= 0 && b < bandCount_ ? bands_[b].stamp : 0; }
    // False when a contained object could not be created at construction.
    bool usable() const { return difResponse_ && difCorrection_ && netCorrection_; }
    const NamedObject &name() const { return name_; }

private:
    struct Band {
        std::unique_ptr<FreqResponseVec> response;
        std::unique_ptr<FreqCorrBehavior> correction;
        std::int32_t stamp = 0;
    };
    void dropBand(std::int32_t b);
    bool buildDif(const DspVector &bins);
    bool buildAif(std::int32_t b, double gridStep);
    void protectSignals(DspVector &bins, SignalRecord *signals, std::int32_t signalCapacity);

    NamedObject name_;
    std::unique_ptr<FreqCorrBehavior> netCorrection_;
    std::unique_ptr<FreqResponseVec> difResponse_;
    std::unique_ptr<FreqCorrBehavior> difCorrection_;
    std::int32_t difStamp_ = -1;
    std::int32_t bandCount_ = 0;
    std::unique_ptr<Band[]> bands_;
};

}  // namespace specproc
