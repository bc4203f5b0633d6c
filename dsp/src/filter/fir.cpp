// The streaming FIR filters: dspd_fir (direct sum, or FFT overlap-save for
// long filters) and the symmetric dspd_sfir.
#include "dsp/fir.h"

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/caches.h"
#include "core/storage.h"
#include "filter/fir_internal.h"

namespace dsp::detail {

namespace {

using cplx = std::complex<double>;

// The full filter built from a half filter when dspd_sfir cannot pair.
dsp_vector g_sfir_scratch = {1.0, nullptr, 0, 0, 0, 0};

// Runs a kernel that computes out[i] from e[i .. i + hist] over the sequence
// [history | x] without copying x: the first outputs come from a short run
// of the history and the head of x in the input scratch, the rest straight
// from x.
template <class Kernel>
int run_in_two_parts(const FirInput &in, int out_width, double *y, Kernel &&kernel) {
    const int head = std::min(in.n, in.hist_len);
    if (head > 0) {
        dsp_vector &run = fir_input_scratch();
        run.points = in.hist_len + head;
        run.complex = in.complex_kind ? 1 : 0;
        if (dsp_alloc(&run) != 0) return -1;
        copy_input(in, 0, run.points, run.data);
        kernel(run.data, head, y);
    }
    if (in.n > in.hist_len)
        kernel(in.x, in.n - in.hist_len, y + static_cast<std::size_t>(in.hist_len) * out_width);
    return 0;
}

// y[n] = sum_k h[k] e[n + M - 1 - k]. Four outputs per pass so the compiler
// can vectorise across n while each sum keeps its k order.
template <class E, class H, class Y>
void direct_sum(const E *e, const H *h, int m, int n, Y *y) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Y a0{}, a1{}, a2{}, a3{};
        const E *base = e + i + m - 1;
        for (int k = 0; k < m; ++k) {
            const H hk = h[k];
            a0 += hk * base[-k];
            a1 += hk * base[1 - k];
            a2 += hk * base[2 - k];
            a3 += hk * base[3 - k];
        }
        y[i] = a0;
        y[i + 1] = a1;
        y[i + 2] = a2;
        y[i + 3] = a3;
    }
    for (; i < n; ++i) {
        Y a{};
        const E *base = e + i + m - 1;
        for (int k = 0; k < m; ++k) a += h[k] * base[-k];
        y[i] = a;
    }
}
// The same sum for complex taps on complex input, in plain real arithmetic:
// each product is (hr xr - hi xi, hr xi + hi xr) and the sums run in k order,
// as std::complex would do them for finite values, but without its recovery
// of infinities from NaN products, which costs more than the sum itself.
// Non-finite samples give non-finite outputs, as on the FFT path.
void complex_direct_sum_tail(const double *e, const double *h, int m, int from, int n, double *y) {
    for (int i = from; i < n; ++i) {
        double re = 0.0, im = 0.0;
        const double *base = e + 2 * static_cast<std::ptrdiff_t>(i + m - 1);
        for (int k = 0; k < m; ++k) {
            const double hr = h[2 * k], hi = h[2 * k + 1];
            const double xr = base[-2 * k], xi = base[-2 * k + 1];
            // Separate statements keep the products from fusing into FMAs.
            const double rr = hr * xr, ii = hi * xi;
            const double ri = hr * xi, ir = hi * xr;
            re += rr - ii;
            im += ri + ir;
        }
        y[2 * i] = re;
        y[2 * i + 1] = im;
    }
}

#if defined(__SSE2__)
// Four outputs per pass, each a (re, im) pair in one register:
// (hr, hr) (xr, xi) + (-hi, hi) (xi, xr) is the product above, since
// (-hi) xi is -(hi xi) exactly and adding it is the subtraction.
void complex_direct_sum(const double *e, const double *h, int m, int n, double *y) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128d acc[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
        const double *base = e + 2 * static_cast<std::ptrdiff_t>(i + m - 1);
        for (int k = 0; k < m; ++k) {
            const __m128d hr = _mm_set1_pd(h[2 * k]);
            const __m128d hi = _mm_set_pd(h[2 * k + 1], -h[2 * k + 1]);
            const double *x = base - 2 * static_cast<std::ptrdiff_t>(k);
            for (int j = 0; j < 4; ++j) {
                const __m128d xv = _mm_loadu_pd(x + 2 * j);
                const __m128d xs = _mm_shuffle_pd(xv, xv, 1);
                acc[j] = _mm_add_pd(acc[j], _mm_add_pd(_mm_mul_pd(hr, xv), _mm_mul_pd(hi, xs)));
            }
        }
        for (int j = 0; j < 4; ++j) _mm_storeu_pd(y + 2 * (i + j), acc[j]);
    }
    complex_direct_sum_tail(e, h, m, i, n, y);
}
#else
void complex_direct_sum(const double *e, const double *h, int m, int n, double *y) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        double re[4] = {0.0, 0.0, 0.0, 0.0}, im[4] = {0.0, 0.0, 0.0, 0.0};
        const double *base = e + 2 * static_cast<std::ptrdiff_t>(i + m - 1);
        for (int k = 0; k < m; ++k) {
            const double hr = h[2 * k], hi = h[2 * k + 1];
            const double *x = base - 2 * static_cast<std::ptrdiff_t>(k);
            for (int j = 0; j < 4; ++j) {
                const double xr = x[2 * j], xi = x[2 * j + 1];
                const double rr = hr * xr, ii = hi * xi;
                const double ri = hr * xi, ir = hi * xr;
                re[j] += rr - ii;
                im[j] += ri + ir;
            }
        }
        for (int j = 0; j < 4; ++j) {
            y[2 * (i + j)] = re[j];
            y[2 * (i + j) + 1] = im[j];
        }
    }
    complex_direct_sum_tail(e, h, m, i, n, y);
}
#endif
}  // namespace

int release_sfir_scratch() { return dsp_destroy(&g_sfir_scratch); }

int fir_direct(const FirInput &in, const dsp_vector &h, double *y) {
    const int m = h.points;
    const bool ec = in.complex_kind;
    const bool hc = h.complex != 0;
    const auto *ch = reinterpret_cast<const cplx *>(h.data);
    return run_in_two_parts(in, ec || hc ? 2 : 1, y, [&](const double *e, int count, double *out) {
        const auto *ce = reinterpret_cast<const cplx *>(e);
        auto *cy = reinterpret_cast<cplx *>(out);
        if (!ec && !hc) {
            direct_sum(e, h.data, m, count, out);
        } else if (ec && !hc) {
            direct_sum(ce, h.data, m, count, cy);
        } else if (!ec && hc) {
            direct_sum(e, ch, m, count, cy);
        } else {
            complex_direct_sum(e, h.data, m, count, out);
        }
    });
}

}  // namespace dsp::detail

using namespace dsp::detail;

extern "C" {

DSP_API int dspd_fir(const dsp_vector *x, dsp_vector *y, const dsp_vector *h, dsp_vector *s) {
    if (!fir_readable(x) || y == nullptr || h == nullptr) return -1;
    const int m = h->points;
    if (m <= 0) return dsp_copy(y, x);
    if (h->data == nullptr) return -1;
    const int n = x->points;
    const int hist = m - 1;
    const bool xc = x->complex != 0;
    const bool yc = xc || h->complex != 0;
    const double delta = x->delta;
    if (s != nullptr && prepare_state(s, hist, xc) != 0) return -1;
    const Target t = output_target(y, *x, h, s);
    if (shape_output(t.out, n, delta, yc) != 0) return -1;
    const FirInput in{s != nullptr ? s->data : nullptr, x->data, hist, n, xc};
    const int rc = fir_prefers_fft(m, n, xc, h->complex != 0) ? fir_overlap_save(in, *h, t.out->data)
                                                              : fir_direct(in, *h, t.out->data);
    if (rc != 0) return -1;
    advance_state(s, in);
    return finish_target(t, y);
}

DSP_API int dspd_sfir(const dsp_vector *x, dsp_vector *y, const dsp_vector *half, int odd, int anti,
                      dsp_vector *s) {
    if (!fir_readable(x) || y == nullptr || half == nullptr) return -1;
    const int e = half->points;
    if (e <= 0) return dsp_copy(y, x);
    if (half->data == nullptr) return -1;
    if (e > (INT32_MAX - 1) / 2) return -1;
    const int len = odd != 0 ? 2 * e - 1 : 2 * e;
    const int n = x->points;
    const bool hc = half->complex != 0;
    if (hc || len > 60 || n < len - 2) {
        // Build the whole filter and run it through the general path.
        dsp_vector &full = g_sfir_scratch;
        const int w = hc ? 2 : 1;
        full.points = len;
        full.complex = hc ? 1 : 0;
        full.delta = half->delta;
        if (dsp_alloc(&full) != 0) return -1;
        std::memcpy(full.data, half->data, static_cast<std::size_t>(e) * w * sizeof(double));
        const double sign = anti != 0 ? -1.0 : 1.0;
        for (int k = e; k < len; ++k) {
            const int src = len - 1 - k;
            for (int c = 0; c < w; ++c) full.data[k * w + c] = sign * half->data[src * w + c];
        }
        return dspd_fir(x, y, &full, s);
    }
    const int hist = len - 1;
    const bool xc = x->complex != 0;
    const double delta = x->delta;
    if (s != nullptr && prepare_state(s, hist, xc) != 0) return -1;
    const Target t = output_target(y, *x, half, s);
    if (shape_output(t.out, n, delta, xc) != 0) return -1;
    const FirInput in{s != nullptr ? s->data : nullptr, x->data, hist, n, xc};
    const double *hd = half->data;
    const int pairs = odd != 0 ? e - 1 : e;
    const double sign = anti != 0 ? -1.0 : 1.0;
    auto paired = [&](const auto *ev, int count, auto *yv) {
        using Y = std::remove_const_t<std::remove_reference_t<decltype(*ev)>>;
        for (int i = 0; i < count; ++i) {
            // Tap k meets e[i + hist - k]; its mirror L-1-k meets e[i + k].
            const auto *base = ev + i;
            Y acc{};
            for (int k = 0; k < pairs; ++k) acc += hd[k] * (base[hist - k] + sign * base[k]);
            if (odd != 0) acc += hd[e - 1] * base[hist - (e - 1)];
            yv[i] = acc;
        }
    };
    const int rc =
        run_in_two_parts(in, xc ? 2 : 1, t.out->data, [&](const double *ev, int count, double *yv) {
            if (xc) {
                paired(reinterpret_cast<const cplx *>(ev), count, reinterpret_cast<cplx *>(yv));
            } else {
                paired(ev, count, yv);
            }
        });
    if (rc != 0) return -1;
    advance_state(s, in);
    return finish_target(t, y);
}
}  // extern "C"
