// Signal lock: finds continuous-wave tones in a row of power bins by checking
// that the bins around a candidate fall off as the analysis window's main
// lobe does, and measures each tone's sub-bin position and true level.
#pragma once

#include <cstdint>
#include <limits>

#include "core/dspvector.h"
#include "core/namedobject.h"

namespace specproc {

// One found (or not found) signal.
class SignalRecord {
public:
    SignalRecord() = default;
    virtual ~SignalRecord();
    SignalRecord(const SignalRecord &) = default;
    SignalRecord &operator=(const SignalRecord &) = default;

    // Clearing forgets only that the record holds a signal.
    void clear() { found = 0; }
    // Peak position in bins: peak bin plus fraction.
    double position() const { return peakBin + fraction; }

    std::int32_t peakBin = 0;  // candidate bin at which the shape tests passed
    double fraction = 0.0;     // true peak minus peak bin, bins
    std::int32_t firstBin = 0;
    std::int32_t lastBin = 0;
    double level = 0.0;        // peak bin corrected for the window at the fraction
    double valueAtPeak = 0.0;  // last value read from a correction vector at the peak
    std::uint8_t found = 0;
    double sixth = 0.0;  // left half-lobe ratio after a find; applied correction after IF compensation
};

// Accepted range of the ratio (linear) or difference (dB) between the bin at
// `offset` from the candidate and the candidate itself.
struct ShapeTest {
    std::int32_t offset = 0;
    double ratioLow = 0.0;
    double ratioHigh = 0.0;
    double diffLow = 0.0;
    double diffHigh = 0.0;
};

// What a search may take for a tone, in the bins' unit (dB or linear
// power): the lowest peak bin (floor) and the strongest sidelobe that the
// strongest tone can leave in any bin (leakage; in linear power 0 or less
// means none as well).
struct SearchLimits {
    double floor = -std::numeric_limits<double>::infinity();
    double leakage = -std::numeric_limits<double>::infinity();
};

class SiglockFactory {
public:
    static constexpr double kUnsetFingerprint = -987.654;
    static constexpr std::int32_t kUnsetExtraWidth = 1234;
    static constexpr double kLobeWidth = 1.9;  // bins
    // A peak bin less than this above the lower quartile of the searched
    // bins is noise. For exponentially distributed noise power the quartile
    // lies 3.8 dB below the median: about 12 dB above the median, with
    // chance lobes then rarer than one in a hundred sweeps.
    static constexpr double kNoiseMargin = 16.0;  // dB
    static constexpr double kNoFloor = -std::numeric_limits<double>::infinity();
    // Margin of the leakage floor under the window's peak sidelobe. The
    // sidelobes of the short windows actually applied sit up to about 2 dB
    // above those of the 256-sample table they are measured on.
    static constexpr double kLeakageMargin = 6.0;  // dB

    SiglockFactory();
    virtual ~SiglockFactory();
    SiglockFactory(const SiglockFactory &) = delete;
    SiglockFactory &operator=(const SiglockFactory &) = delete;

    // window: the main-lobe power shape (index 0 = peak, xStep = spacing in
    // bins of the window's own length). ratio: FFT length / acquisition
    // length. extraWidth: widens the lobe by a tenth of a bin per unit (0 =
    // none). Nothing is recomputed when the same window (by fingerprint),
    // ratio and width come again. A window too short for the lobe, or an
    // unusable ratio, leaves the engine unconfigured (it then finds nothing).
    void configure(DspVector *window, double ratio, std::int32_t extraWidth);

    // True when v (at the test's offset) and p (the candidate) fall off like
    // the lobe: in dB mode v − p within the differences, else v / p within the
    // ratios. ratioOut (may be null) receives the measured linear ratio.
    // leakage: amplitude, relative to p's, that sidelobes of a stronger tone
    // may add to either bin; the limits widen by it (0: as computed).
    bool shapeCheck(double v, double p, const ShapeTest &test, double *ratioOut, double leakage = 0.0) const;

    // Searches bins[start … end] (clamped to the vector) for the first signal
    // and fills the record, or clears its found flag. allowEdge: a candidate
    // whose test bins fall outside the vector is tested on the other side
    // only, instead of being rejected. A candidate whose peak bin lies below
    // limits.floor is passed over; the shape tests allow for limits.leakage.
    // Returns the found flag.
    bool find(SignalRecord &record, std::int32_t start, std::int32_t end, DspVector &bins, bool allowEdge,
              const SearchLimits &limits = SearchLimits{});

    // The limits of a search in these bins. The floor: kNoiseMargin above
    // their lower quartile (the noise), and no more than leakageFloor()
    // below transformPeak, the strongest bin of the whole transform behind
    // them (not only the kept bins: tones just outside leak in; kNoFloor
    // when unknown). Below it a lobe-shaped candidate is noise or a
    // sidelobe. The floor is infinite (nothing can be found) when the work
    // space for the quartile cannot grow to the bins.
    SearchLimits limitsFor(const DspVector &bins, double transformPeak);
    // Sizes the quartile's work space for count bins, so that limitsFor
    // does not allocate.
    void reserveBins(std::int32_t count);
    // The peak sidelobe (dB, negative) of the analysis window; 0.0 or above
    // means unknown, and then no leakage floor applies.
    void setWindowSidelobe(double db);
    // How far (dB) below the strongest bin a tone may lie: the window's
    // peak sidelobe less kLeakageMargin; infinite when unknown.
    double leakageFloor() const { return leakageFloor_; }

    // v interpolated linearly at the record's peak position (v[k] when the
    // neighbour lies outside v; 0 when the peak bin does); also stored in the
    // record.
    double valueAtPeak(SignalRecord &record, DspVector &v) const;
    static void storeAppliedCorrection(SignalRecord &record, double value) { record.sixth = value; }
    static double effectiveLevel(const SignalRecord &record) { return record.level - record.sixth; }

    // Bins that extend the searched vector beyond its right end (none by default).
    void setContinuation(DspVector *continuation) { continuation_ = continuation; }

    bool configured() const { return configured_; }
    bool dbMode() const { return dbMode_; }
    double fingerprint() const { return windowFingerprint_; }
    double ratio() const { return ratio_; }
    double lobeWidth() const { return lobeWidth_; }
    std::int32_t lobeHalfWidth() const { return lobeHalfWidth_; }
    double samplesPerBin() const { return samplesPerBin_; }
    const ShapeTest &test(int i) const { return tests_[i]; }  // 0: offset 1, 1: half lobe, 2: lobe
    const NamedObject &name() const { return name_; }

private:
    // Window power ratio at a fractional table position (clamped to the table).
    double windowAt(double position) const;
    ShapeTest makeTest(std::int32_t offset) const;
    // Bin j of the searched vector or its continuation; false when there is none.
    bool binAt(const DspVector &bins, std::int32_t j, double *value) const;
    // Sub-bin offset of the true peak from the left/right half-lobe ratio quotient.
    double fractionFor(double quotient) const;

    NamedObject name_;
    bool configured_ = false;
    DspVector *window_ = nullptr;
    double windowFingerprint_ = kUnsetFingerprint;
    double ratio_ = 0.0;
    DspVector *continuation_ = nullptr;
    double inverseRatio_ = 0.0;
    double windowSpacing_ = 0.0;
    std::int32_t leadingOnes_ = 0;
    bool singleLeading_ = false;
    double lobeWidth_ = kLobeWidth;
    double lobeWidthScaled_ = 0.0;
    std::int32_t lobeHalfWidth_ = 2;
    double samplesPerBin_ = 0.0;
    std::int32_t samplesPerBinCeil_ = 0;
    ShapeTest tests_[3];
    std::int32_t extraWidth_ = kUnsetExtraWidth;
    bool dbMode_ = false;
    double windowSidelobe_ = 0.0;
    double leakageFloor_ = std::numeric_limits<double>::infinity();
    DspVector quartileWork_;
};

}  // namespace specproc
