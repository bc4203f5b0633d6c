#!/usr/bin/env python3
"""Peak sidelobes (dB) of 256-sample periodic windows, peak at N/2, on a
zero-padded transform eight times finer than the 16384 points the library
uses: the numbers in spectralwindow_test.cpp's sidelobe table."""
import numpy as np

N = 256
x = (np.arange(N) - N // 2) / (N / 2)


def peak_sidelobe(w, points=16384 * 8):
    p = np.abs(np.fft.fft(w, points)) ** 2
    p /= p[0]
    half = p[: points // 2 + 1]
    k = 1
    while k < len(half) - 1 and half[k + 1] < half[k]:
        k += 1
    return 10 * np.log10(half[k:].max())


beta = np.pi * 3.5
windows = {
    "uniform": np.ones(N),
    "Bartlett": 1 - np.abs(x),
    "Hann": 0.5 * (1 + np.cos(np.pi * x)),
    "Hamming": 0.54 + 0.46 * np.cos(np.pi * x),
    "Blackman": 0.42 + 0.5 * np.cos(np.pi * x) + 0.08 * np.cos(2 * np.pi * x),
    "Kaiser pi*3.5": np.i0(beta * np.sqrt(np.clip(1 - x * x, 0, None))) / np.i0(beta),
}
for name, w in windows.items():
    print(f"{name}: {peak_sidelobe(w):.4f}")
