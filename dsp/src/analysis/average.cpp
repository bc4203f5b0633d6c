// Trace averaging: running, hold, harmonic, logarithmic and decimated keeping.
#include "dsp/average.h"

#include "dsp/binary.h"
#include "dsp/elementwise.h"

namespace {

// A vector initialised on construction and destroyed with the scope.
struct Temp {
    dsp_vector v;
    Temp() { dsp_init(&v); }
    Temp(const Temp &) = delete;
    Temp &operator=(const Temp &) = delete;
    ~Temp() { dsp_destroy(&v); }
};

double average_weight(double weight, int flags, int count, double limit) {
    if (weight >= 0.0) return weight;
    if ((flags & DSP_AVG_LIMIT) != 0 && limit > 0.0 && limit <= count) return 1.0 / limit;
    return count == 0 ? 1.0 : 1.0 / count;
}

}  // namespace

extern "C" {

DSP_API int dsph_avg(const dsp_vector *x, dsp_vector *a, dsp_vector *scratch, int flags, int count, int keep,
                     double weight, double limit) {
    if (x == nullptr || a == nullptr) return -1;
    // A record with points but no samples cannot be read.
    if ((x->points > 0 && x->data == nullptr) || (a->points > 0 && a->data == nullptr && count >= 2))
        return -1;
    Temp temp;
    // The working vector must not be one of the traces it is computed from.
    dsp_vector *work = (scratch == nullptr || scratch == a || scratch == x) ? &temp.v : scratch;
    int rc = 0;
    const dsp_vector *trace = x;
    if ((flags & DSP_AVG_POWER) != 0) {
        if (dspu_magsq(x, work) != 0) rc = -1;
        trace = work;
    }
    if (count < 2) {
        if (dsp_copy(a, trace) != 0) rc = -1;
        return rc;
    }
    const double w = average_weight(weight, flags, count, limit);
    switch (flags & 0x0f) {
        case DSP_AVG_NONE:
            if (dsp_copy(a, trace) != 0) rc = -1;
            break;
        case DSP_AVG_LINEAR:
            if (dspb_avg_add(trace, a, a, w) != 0) rc = -1;
            break;
        case DSP_AVG_MAX:
            if (dspb_max(trace, a, a) != 0) rc = -1;  // ties keep a's sample
            break;
        case DSP_AVG_MIN:
            if (dspb_min(trace, a, a) != 0) rc = -1;
            break;
        case DSP_AVG_HARMONIC:
        case DSP_AVG_LOG: {
            const bool harmonic = (flags & 0x0f) == DSP_AVG_HARMONIC;
            if (trace != work && dsp_copy(work, trace) != 0) rc = -1;
            if ((harmonic ? dspi_recip(work) : dspi_log(work)) != 0) rc = -1;
            if ((harmonic ? dspi_recip(a) : dspi_log(a)) != 0) rc = -1;
            if (dspb_avg_add(work, a, a, w) != 0) rc = -1;
            if ((harmonic ? dspi_recip(a) : dspi_exp(a)) != 0) rc = -1;
            break;
        }
        case DSP_AVG_KEEP:
            if (keep == 1 || (keep > 1 && count % keep == 1)) {
                if (dsp_copy(a, trace) != 0) rc = -1;
            }
            break;
        default:
            break;
    }
    return rc;
}

}  // extern "C"
