// Element-wise operations on one vector in place: sign, parts and
// conversions between real and complex data, magnitudes and phases,
// arithmetic with scalars, powers, roots, exponentials and logarithms; and
// the dspu_ members that write their result into a second vector.
#include "dsp/elementwise.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "ops/binary_detail.h"
#include "ops/elementwise_detail.h"

namespace {

using dsp::detail::guarded_magsq;
using dsp::detail::kDblMin;
using dsp::detail::kHuge;
using dsp::detail::kLn10;
using dsp::detail::kLnHuge;
using dsp::detail::kLog10e;
using dsp::detail::kPi;
using dsp::detail::limit_huge;
using dsp::detail::out_of_range;
using dsp::detail::readable;

std::size_t count_of(const dsp_vector &v) { return static_cast<std::size_t>(v.points); }

// Applies f to every double of v (both parts of complex samples).
template <class F>
void each_double(dsp_vector *v, F f) {
    double *d = v->data;
    const std::size_t n = count_of(*v) * static_cast<std::size_t>(dsp::detail::sample_width(*v));
    for (std::size_t k = 0; k < n; ++k) d[k] = f(d[k]);
}

template <class F>
void each_real(dsp_vector *v, F f) {
    double *d = v->data;
    for (std::size_t i = 0; i < count_of(*v); ++i) d[i] = f(d[i]);
}

// f(re, im) rewrites one complex sample through its two references.
template <class F>
void each_complex(dsp_vector *v, F f) {
    double *d = v->data;
    for (std::size_t i = 0; i < count_of(*v); ++i) f(d[2 * i], d[2 * i + 1]);
}

// Complex to real: value i = f(re, im), compacted towards the front (the
// write at i never passes the read at 2i).
template <class F>
void compact(dsp_vector *v, F f) {
    double *d = v->data;
    for (std::size_t i = 0; i < count_of(*v); ++i) d[i] = f(d[2 * i], d[2 * i + 1]);
    v->complex = 0;
}

// Real to complex: sample i = f(x) as a (re, im) pair. The storage grows
// keeping the samples, and the pairs are spread from the end backwards.
template <class F>
int spread(dsp_vector *v, F f) {
    const int n = v->points;
    v->complex = 1;
    if (dsp_realloc(v, n, 0) != 0) return -1;
    double *d = v->data;
    for (std::size_t i = count_of(*v); i-- > 0;) {
        const std::pair<double, double> z = f(d[i]);
        d[2 * i] = z.first;
        d[2 * i + 1] = z.second;
    }
    return 0;
}

// Runs the real or the complex form of an in-place operation.
template <class R, class C>
int real_or_complex(dsp_vector *v, R real_form, C complex_form) {
    if (!readable(v)) return -1;
    if (v->complex != 0) {
        each_complex(v, complex_form);
    } else {
        each_real(v, real_form);
    }
    return 0;
}

double sign_angle(double x) { return x < 0.0 ? kPi : 0.0; }

// atan2 with angle 0 for a zero sample (atan2 of -0 parts would give -pi).
double angle_of(double re, double im) { return (re == 0.0 && im == 0.0) ? 0.0 : std::atan2(im, re); }

double magsq_real(double x) { return out_of_range(x) ? kHuge : x * x; }

double sqrt_real(double x) { return x >= 0.0 ? std::sqrt(x) : 0.0; }

void sqrt_complex(double &re, double &im) {
    const double r =
        (out_of_range(re) || out_of_range(im)) ? std::sqrt(kHuge) : std::sqrt(std::hypot(re, im));
    if (r > 0.0) {
        const double theta = std::atan2(im, re) / 2.0;
        re = r * std::cos(theta);
        im = r * std::sin(theta);
    } else {
        re = 0.0;
        im = 0.0;
    }
}

double floored_log10(double x) { return std::log10(x >= kDblMin ? x : kDblMin); }

void db_complex(double &re, double &im, double factor) {
    const double r = limit_huge(re);
    const double i = limit_huge(im);
    const double s = r * r + i * i;
    if (s >= kDblMin) {
        re = factor * 0.5 * std::log10(s);
        im = factor * kLog10e * std::atan2(i, r);
    } else {
        re = factor * std::log10(kDblMin);
        im = 0.0;
    }
}

// The dspu_ members: dst shaped from src, values f(re, im) or g(x).
template <class C, class R>
int unary_into(const dsp_vector *src, dsp_vector *dst, bool keep_complex, C complex_form, R real_form) {
    if (!readable(src) || dst == nullptr) return -1;
    const bool src_complex = src->complex != 0;
    const bool out_complex = keep_complex && src_complex;
    const int n = src->points;
    dsp::detail::OperandReads reads{};
    if (dsp::detail::shape_result(src, src, dst, n, out_complex, (src->delta + src->delta) / 2.0, reads) !=
        0) {
        return -1;
    }
    const double *s = reads.a;
    double *d = dst->data;
    // Forwards: a real result never overtakes the complex source it compacts.
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        if (!src_complex) {
            d[i] = real_form(s[i]);
        } else if (out_complex) {
            double re = s[2 * i];
            double im = s[2 * i + 1];
            complex_form(re, im);
            d[2 * i] = re;
            d[2 * i + 1] = im;
        } else {
            double re = s[2 * i];
            double im = s[2 * i + 1];
            complex_form(re, im);
            d[i] = re;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

DSP_API int dspi_rtoc(dsp_vector *v) {
    if (!readable(v)) return -1;
    if (v->complex != 0) return 0;
    return spread(v, [](double x) { return std::pair<double, double>(x, 0.0); });
}

DSP_API int dspi_abs(dsp_vector *v) {
    if (!readable(v) || v->complex != 0) return -1;
    each_real(v, [](double x) { return std::fabs(x); });
    return 0;
}

DSP_API int dspi_neg(dsp_vector *v) {
    if (!readable(v)) return -1;
    each_double(v, [](double x) { return -x; });
    return 0;
}

DSP_API int dspi_conj(dsp_vector *v) {
    if (!readable(v)) return -1;
    if (v->complex != 0) each_complex(v, [](double &, double &im) { im = -im; });
    return 0;
}

DSP_API int dspi_real(dsp_vector *v) {
    if (!readable(v)) return -1;
    if (v->complex != 0) compact(v, [](double re, double) { return re; });
    return 0;
}

DSP_API int dspi_imag(dsp_vector *v) {
    if (!readable(v)) return -1;
    if (v->complex != 0) {
        compact(v, [](double, double im) { return im; });
    } else {
        each_real(v, [](double) { return 0.0; });
    }
    return 0;
}

DSP_API int dspi_timesi(dsp_vector *v) {
    if (!readable(v)) return -1;
    if (v->complex == 0) return spread(v, [](double x) { return std::pair<double, double>(0.0, x); });
    each_complex(v, [](double &re, double &im) {
        const double r = re;
        re = -im;
        im = r;
    });
    return 0;
}

DSP_API int dspi_mag(dsp_vector *v) {
    if (!readable(v)) return -1;
    if (v->complex != 0) {
        compact(v, [](double re, double im) { return std::hypot(re, im); });
    } else {
        each_real(v, [](double x) { return std::fabs(x); });
    }
    return 0;
}

DSP_API int dspi_magsq(dsp_vector *v) {
    if (!readable(v)) return -1;
    if (v->complex != 0) {
        compact(v, guarded_magsq);
    } else {
        each_real(v, magsq_real);
    }
    return 0;
}

DSP_API int dspi_phase(dsp_vector *v) {
    if (!readable(v)) return -1;
    if (v->complex != 0) {
        compact(v, angle_of);
    } else {
        each_real(v, sign_angle);
    }
    return 0;
}

DSP_API int dspi_rtop(dsp_vector *v) {
    if (!readable(v)) return -1;
    if (v->complex == 0) {
        return spread(v, [](double x) { return std::pair<double, double>(std::fabs(x), sign_angle(x)); });
    }
    each_complex(v, [](double &re, double &im) {
        const double angle = angle_of(re, im);
        re = std::hypot(re, im);
        im = angle;
    });
    return 0;
}

DSP_API int dspi_scale(dsp_vector *v, double a) {
    if (!readable(v)) return -1;
    each_double(v, [a](double x) { return x * a; });
    return 0;
}

DSP_API int dspi_cscale(dsp_vector *v, double a, double b) {
    if (!readable(v)) return -1;
    if (v->complex == 0)
        return spread(v, [a, b](double x) { return std::pair<double, double>(x * a, x * b); });
    each_complex(v, [a, b](double &re, double &im) {
        const double r = re * a - im * b;
        im = re * b + im * a;
        re = r;
    });
    return 0;
}

DSP_API int dspi_offset(dsp_vector *v, double a) {
    return real_or_complex(
        v, [a](double x) { return x + a; }, [a](double &re, double &) { re += a; });
}

DSP_API int dspi_recip(dsp_vector *v) {
    return real_or_complex(
        v,
        [](double x) {
            // 1/x of a subnormal x overflows: infinite, stored as 1e100 like 1/0.
            const double r = 1.0 / x;
            return (x == 0.0 || std::isinf(r)) ? kHuge : r;
        },
        [](double &re, double &im) {
            const double m2 = guarded_magsq(re, im);
            if (m2 <= 0.0) {
                // Zero (or a squared magnitude that underflows): the reciprocal is
                // infinite, stored as 1e100 in both parts as division by zero does.
                re = kHuge;
                im = kHuge;
                return;
            }
            const double inv = 1.0 / m2;
            if (!std::isinf(inv)) {
                re = re * inv;
                im = -im * inv;
                return;
            }
            // |z|^2 so small that its reciprocal overflows although 1/z does
            // not (|z| below about 1e-154): divide by the larger part first.
            const double big = std::fmax(std::fabs(re), std::fabs(im));
            const double r = re / big;
            const double i = im / big;
            const double d = (r * r + i * i) * big;
            re = r / d;
            im = -i / d;
        });
}

DSP_API int dspi_square(dsp_vector *v) {
    return real_or_complex(v, magsq_real, [](double &re, double &im) {
        const double r = limit_huge(re);
        const double i = limit_huge(im);
        re = r * r - i * i;
        im = 2.0 * r * i;
    });
}

DSP_API int dspi_sqrt(dsp_vector *v) { return real_or_complex(v, sqrt_real, sqrt_complex); }

DSP_API int dspi_exp(dsp_vector *v) {
    return real_or_complex(
        v, [](double x) { return x <= kLnHuge ? std::exp(x) : kHuge; },
        [](double &re, double &im) {
            const double m = re <= kLnHuge ? std::exp(re) : kHuge;
            const double i = im;
            re = m * std::cos(i);
            im = m * std::sin(i);
        });
}

DSP_API int dspi_exp10(dsp_vector *v) {
    return real_or_complex(
        v,
        [](double x) {
            if (x < -kHuge) return x;  // the floor marker of a logarithm stays as it is
            return x <= 100.0 ? std::exp(x * kLn10) : kHuge;
        },
        [](double &re, double &im) {
            double m = kHuge;
            if (re < -kHuge) {
                m = -kHuge;
            } else if (re <= 100.0) {
                m = std::exp(re * kLn10);
            }
            const double angle = im * kLn10;
            re = m * std::cos(angle);
            im = m * std::sin(angle);
        });
}

DSP_API int dspi_log(dsp_vector *v) {
    return real_or_complex(
        v, [](double x) { return std::log(x >= kDblMin ? x : kDblMin); },
        [](double &re, double &im) {
            const double r = limit_huge(re);
            const double i = limit_huge(im);
            const double s = r * r + i * i;
            if (s < kDblMin) {
                re = std::log(kDblMin);
                im = 0.0;
            } else {
                re = 0.5 * std::log(s);
                im = std::atan2(i, r);
            }
        });
}

DSP_API int dspi_db(dsp_vector *v, double factor) {
    return real_or_complex(
        v, [factor](double x) { return factor * floored_log10(x); },
        [factor](double &re, double &im) { db_complex(re, im, factor); });
}

DSP_API int dspi_log10(dsp_vector *v) { return dspi_db(v, 1.0); }

DSP_API int dspu_mag(const dsp_vector *src, dsp_vector *dst) {
    return unary_into(
        src, dst, false, [](double &re, double &im) { re = std::hypot(re, im); },
        [](double x) { return std::fabs(x); });
}

DSP_API int dspu_magsq(const dsp_vector *src, dsp_vector *dst) {
    return unary_into(
        src, dst, false, [](double &re, double &im) { re = guarded_magsq(re, im); }, magsq_real);
}

DSP_API int dspu_sqrt(const dsp_vector *src, dsp_vector *dst) {
    return unary_into(src, dst, true, sqrt_complex, sqrt_real);
}

}  // extern "C"
