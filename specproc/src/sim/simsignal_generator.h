// The simulated-signal generator: a signal descriptor, the 15-bit shift
// register behind its noise, computed waveforms, data-file waveforms read
// under "runtime/", and the process-wide vectors of genSimSignal.
#pragma once

#include <cstdint>

#include "core/dspvector.h"

namespace specproc {

// What to generate. The tone of kinds 1 to 4 has cycles + fraction cycles
// per base samples.
struct SignalDescriptor {
    enum Kind : std::int32_t {
        kNoise = 0,          // real noise from the shift register, uniform in (-1, 1)
        kTone = 1,           // real cosine
        kSquare = 2,         // real band-limited square wave: `harmonics` odd harmonics
        kSawtooth = 3,       // real band-limited sawtooth: `harmonics` harmonics
        kComplexTone = 4,    // exp(j·phase)
        kComplexNoise = 5,   // both parts noise
        kFileRepeated = 6,   // real values of the file `name`, repeated to the length
        kFileOnce = 7,       // the same once, zeros behind
        kPairsRepeated = 8,  // complex (re im) pairs of the file, repeated
        kPairsOnce = 9,      // the same once, zeros behind
    };
    std::int32_t kind = kTone;
    std::int32_t length = 64;
    std::int32_t base = 1000;
    std::int32_t cycles = 250;  // whole cycles per base samples
    std::int32_t harmonics = 1;
    std::int32_t terms = 1;             // carried, not used by the waveforms
    std::int32_t option = 0;            // carried, not used by the waveforms
    double level = 0.0;                 // carried, not used by the waveforms
    std::int32_t seedMode = 0;          // non-zero: seeds the shift register first
    std::int32_t extra = 0;             // carried, not used by the waveforms
    const char *name = "defSignalDat";  // data file of kinds 6 to 9
    // Fractional cycles per base samples beyond `cycles`, so that a tone
    // keeps the frequency it was asked for rather than the next lower
    // multiple of the sample rate / base.
    double fraction = 0.0;
};

// Descriptor of genSimSignal's request.
SignalDescriptor describeSimSignal(double frequency, double sampleRate, bool complex, std::int32_t count,
                                   std::int32_t detail);

// x^15 + x^4 + 1: each step shifts left and feeds bit 14 XOR bit 3 in at the
// bottom; the 32767 non-zero states form one cycle.
class ShiftRegister {
public:
    static constexpr std::uint32_t kMask = 0x7FFF;

    explicit ShiftRegister(std::uint32_t state = 1) : state_(state & kMask) {
        if (state_ == 0) state_ = 1;
    }
    // A seed that is non-zero in its low 15 bits replaces the register; any
    // other seed would lock the register at 0 and is ignored.
    void seed(std::int64_t value) {
        const std::uint32_t s = static_cast<std::uint32_t>(value) & kMask;
        if (s != 0) state_ = s;
    }
    std::uint32_t step() {
        const std::uint32_t bit = ((state_ >> 14) ^ (state_ >> 3)) & 1u;
        state_ = ((state_ << 1) | bit) & kMask;
        return state_;
    }
    // 15 steps: a value none of whose bits were in the previous one.
    std::uint32_t fresh() {
        for (int k = 0; k < 14; ++k) (void)step();
        return step();
    }
    std::uint32_t state() const { return state_; }

private:
    std::uint32_t state_;
};

// Values read from a data file, kept while the same name is asked for.
class SignalFileCache {
public:
    static constexpr std::int32_t kMaxValues = 8192;
    static constexpr int kMaxName = 255;

    // pairs: the file holds "re im" pairs, up to kMaxValues of them.
    SignalFileCache(const char *tag, bool pairs);
    ~SignalFileCache();
    SignalFileCache(const SignalFileCache &) = delete;
    SignalFileCache &operator=(const SignalFileCache &) = delete;

    // Makes the cache hold the file `name` under "runtime/". A name already
    // held is not read again. 0 when the cache holds it; -1 when the name is
    // not a plain relative path inside the folder or the file cannot be
    // opened, leaving the cache as it was; -1 also when storage cannot be
    // had (the cache is then empty).
    int load(const char *name);
    bool holds(const char *name) const;
    const char *name() const { return name_; }
    // Values held (pairs for a pair cache); data() has 1 or 2 doubles each.
    std::int32_t count() const { return count_; }
    const double *data() const { return values_.data(); }

    // True when name may be opened under the runtime folder: not empty, at
    // most kMaxName characters, not absolute, no drive or stream colon and
    // no ".." component.
    static bool acceptableName(const char *name);

private:
    bool pairs_;
    DspVector values_;
    char name_[kMaxName + 1] = {};
    std::int32_t count_ = 0;
};

// The generator vector ("SignalVec").
class SignalGenerator : public DspVector {
public:
    SignalGenerator();
    ~SignalGenerator() override;

    // Resizes to length points (complex for kinds 4, 5, 8, 9) and fills them
    // from the descriptor; x axis: time, start 0, step 1/base. 0 on success;
    // -1 for an invalid descriptor or storage that cannot be had (0 points),
    // or a data file that cannot be had (length zeros).
    int generate(const SignalDescriptor &d);

    ShiftRegister &shiftRegister() { return register_; }
    const SignalFileCache &singles() const { return singles_; }
    const SignalFileCache &pairs() const { return pairs_; }

private:
    int fromFile(const SignalDescriptor &d, SignalFileCache &cache);

    ShiftRegister register_;
    SignalFileCache singles_;
    SignalFileCache pairs_;
};

namespace simsignal {
inline constexpr double kAmplitude = 0.3;
// The signal of genSimSignal (its header describes the arguments): 0, or -1
// with nothing written. Throws std::bad_alloc when a vector object cannot be
// made.
int generate(double *out, double frequency, double sampleRate, bool complexOut, std::int32_t count,
             double scale, bool conjugate, double offset, double *out2, std::int32_t detail);
// The vectors of genSimSignal (null before their first use).
SignalGenerator *signalVector();
DspVector *shiftedVector();
// Releases both vectors (the sequencer's termination calls this).
void release();
}  // namespace simsignal

}  // namespace specproc
