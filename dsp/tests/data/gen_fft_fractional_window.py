#!/usr/bin/env python3
"""Reference values of FftSpectrum.WindowOverAFractionalRecordMatchesNumpy
(dsp/tests/fft_test.cpp): a 1024-point transform of 1000 samples with record
fraction 0.7 and a Hann window.

The window of length 0.7 * 1024 = 716.8 covers the first 717 samples, centred
on sample 358: w[j] = 1 + cos(2 pi (j - 358) / 716.8), scaled to unit mean.
Bin k is X[k] = (2 / 717) sum_j x[j] w[j] exp(-2 pi i k (j - 358) / 1024);
the inverse with the same fraction gives back the windowed record x[j] w[j].

Run: python3 gen_fft_fractional_window.py (prints the tables of the test; with
numpy 1.24 they agree with it to within 1e-15, inside its 1e-14 tolerance).
"""
import numpy as np

n, fraction, count = 1024, 0.7, 1000
i = np.arange(count)
x = np.sin(0.37 * i) + 0.25 * np.cos(0.011 * i * i)

length = fraction * n  # 716.8
m = int(np.ceil(length))  # 717 samples under the window
centre = m // 2  # 358
j = np.arange(m)
w = 1 + np.cos(2 * np.pi * (j - centre) / length)
w /= w.mean()
windowed = x[:m] * w

# Centred and padded in the middle: sample j sits at index (j - centre) mod n.
record = np.zeros(n)
record[(j - centre) % n] = windowed
spectrum = (2.0 / m) * np.fft.rfft(record)

print("bins (k, re, im):")
for b in (0, 1, 60, 511, 512):
    print(f"    {{{b}, {spectrum[b].real!r}, {spectrum[b].imag + 0.0!r}}},")
print("inverse samples (j, x[j] w[j]):")
for s in (0, 1, 358, 500, 716):
    print(f"    {{{s}, {windowed[s]!r}}},")
