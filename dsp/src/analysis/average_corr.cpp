// Cross-correlation by FFT.
#include <cstdint>

#include "dsp/average.h"
#include "dsp/binary.h"
#include "dsp/elementwise.h"
#include "dsp/fft.h"

namespace {

// The destructor releases the block on every early return.
struct Temp {
    dsp_vector v;
    Temp() { dsp_init(&v); }
    Temp(const Temp &) = delete;
    Temp &operator=(const Temp &) = delete;
    ~Temp() { dsp_destroy(&v); }
};

}  // namespace

extern "C" {

DSP_API int dsph_corr(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, dsp_vector *scratch, int n,
                      int half) {
    if (a == nullptr || b == nullptr || r == nullptr) return -1;
    if (a->data == nullptr || b->data == nullptr) return -1;  // also catches points without samples
    // Keeps nb - n + 1, the result length, at 1 or more.
    if (n <= 0 || n > a->points || n > b->points) return -1;
    const int nb = b->points;
    // Stops the doubling of m at 2^30, before it could overflow an int.
    if (nb > (1 << 30)) return -1;
    int m = 1;
    while (m < nb) m <<= 1;
    // Taken before any copy, because r may be a or b.
    const bool complex_kind = a->complex != 0 || b->complex != 0;
    const double delta = (a->delta + b->delta) / 2.0;
    Temp temp;
    // s is written before a is read, so scratch may not alias an input or r.
    dsp_vector *s = (scratch == nullptr || scratch == a || scratch == b || scratch == r) ? &temp.v : scratch;
    // b first: r may be b itself.
    if (dsp_copy(s, b) != 0) return -1;
    if (dsp_copy_at_most(r, a, n) != 0) return -1;
    if (dspi_zpad2(r, m, 0) != 0 || dspi_zpad2(s, m, 2) != 0) return -1;
    if (complex_kind) {
        if (dspi_fft(r, 0) != 0 || dspi_fft(s, 0) != 0) return -1;
    } else if (dspi_rfft(r) != 0 || dspi_rfft(s) != 0) {
        return -1;
    }
    if (dspb_conj_mul(s, r, r) != 0) return -1;
    if ((complex_kind ? dspi_fft(r, 1) : dspi_irfft(r)) != 0) return -1;
    // The transforms work on r's spacing, so the mean input spacing is put back.
    r->delta = delta;
    // Keeps the lags where all n samples overlap b: nb = 1000, n = 100 gives m = 1024 and 901
    // lags.
    r->points = nb - n + 1;
    if (half != 0) {
        // 2^30 complex points make 2^31 doubles, too many for a 32-bit int.
        const std::int64_t count = static_cast<std::int64_t>(r->points) * (r->complex != 0 ? 2 : 1);
        for (std::int64_t i = 0; i < count; ++i) r->data[i] *= 0.5;
    }
    return 0;
}

DSP_API int dspb_corr(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, dsp_vector *scratch, int n) {
    return dsph_corr(a, b, r, scratch, n, 0);
}

}  // extern "C"
