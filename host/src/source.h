// Sources: where the sweep driver's samples come from. A source is tuned to
// one absolute frequency at a time and acquires blocks of samples there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sahost {

// Outcome of a source call. failed: the call could not be completed (error()
// names the device and the call); vanished: the receiver is gone for good.
enum class SourceStatus { ok, failed, vanished };

class Source {
public:
    virtual ~Source() = default;

    // Name of the receiver for messages.
    virtual std::string name() const = 0;

    // Prepares acquisitions at `requested` Hz and returns the rate the
    // receiver really uses (receivers round it), or 0 when no usable rate
    // can be had (error() says why). The frequency axis depends on it.
    virtual double setSampleRate(double requested) = 0;

    // Tunes to an absolute frequency in Hz. Samples acquired afterwards are
    // centred on it; discarding what arrives while the receiver settles is
    // the source's concern.
    virtual SourceStatus tune(double frequency) = 0;

    // Acquires `length` samples at `rate` Hz into samples: 2 * length
    // interleaved re/im doubles when complex, else length doubles; full
    // scale is 1.0. The vector is resized (it only grows in capacity).
    virtual SourceStatus acquire(double rate, std::int32_t length, bool complex,
                                 std::vector<double> &samples) = 0;

    // Why the receiver cannot tune over low ... high Hz, or "" when it can.
    virtual std::string rangeProblem(double low, double high) const {
        (void)low;
        (void)high;
        return {};
    }

    // Part of the sample rate, in percent, whose bins the receiver delivers
    // clean (the rest is filter roll-off or artefacts).
    virtual double usablePercent() const { return 40.8; }

    // The message of the last failure.
    const std::string &error() const { return error_; }

protected:
    std::string error_;
};

}  // namespace sahost
