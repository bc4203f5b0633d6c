// Window generators shared by the window modules: the parameters of every
// named kind, generation with the normalisation step, and the helpers that
// multiply and rotate a data vector.
#pragma once

#include "dsp/vector.h"

namespace dsp::detail {

enum class WindowFamily { kUniform, kTriangular, kCosineSum, kKaiser, kGauss, kSinc, kTukey };

// Normalisations, bits 0-1 of the window flags.
inline constexpr int kNormMean = 0;
inline constexpr int kNormRms = 1;
inline constexpr int kNormPeak = 2;
inline constexpr int kNormMask = 0x03;
inline constexpr int kFlagSymmetric = 0x04;
inline constexpr int kFlagLength = 0x08;
inline constexpr int kFlagZeroPhase = 0x10;
inline constexpr int kFlagNatural = 0x20;

struct WindowSpec {
    WindowFamily family = WindowFamily::kUniform;
    int kind = -1;       // named kind 0..24, -1 for an explicit window
    double param = 0.0;  // Kaiser beta, Gauss sigma fraction, sinc half-angle, Tukey taper
    double power = 1.0;  // sinc power
};

// Parameters of a named kind 0..24; false for any other value.
bool window_spec_of_kind(int kind, WindowSpec &spec);

// Cosine-sum coefficients of kind 0 or 2..13 for a normalisation; returns
// their count K, 0 for other kinds.
int cosine_coefficients(int kind, int norm, const double **a);

// Whether the family supports the flags (and L, when DSP_WFLAG_LENGTH is set).
bool window_request_valid(const WindowSpec &spec, int flags, double length);

// Fills w[0..n) with the window normalised as flags ask. -1 for an
// unsupported request; w is then untouched.
int compute_window(const WindowSpec &spec, int flags, double length, double *w, int n);

// Periodic cosine sum with the given coefficients and period, unnormalised.
void fill_cosine_sum(const double *a, int k_count, double period, double *w, int n);

// Factor that corrects a cosine sum of the mean or RMS set sampled at n < K
// (mean) or n < 2K-1 (RMS) points for its aliased harmonics; 1 otherwise.
double short_window_factor(const double *a, int k_count, int norm, int n);

// Modified Bessel function I0 (power series up to 20, asymptotic beyond).
double bessel_i0(double x);

double window_mean(const double *w, int n);
double window_rms(const double *w, int n);

// v <- v * w sample by sample (both parts of complex samples); w has v.points values.
void multiply_by_window(dsp_vector &v, const double *w);

// Moves the sample at index N/2 (rounded down) to index 0.
void rotate_to_zero_phase(dsp_vector &v);

}  // namespace dsp::detail

namespace dsp::detail {

// Slot of the window cache that holds the request, or -1 (for diagnostics).
int window_cache_slot(int n, int kind, int flags, double length);

}  // namespace dsp::detail
