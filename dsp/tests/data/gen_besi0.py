#!/usr/bin/env python3
"""Reference values of ElementwiseValues.BesselI0AgainstNumpy
(dsp/tests/elementwise_test.cpp): the modified Bessel function of the first
kind, order 0, from numpy.i0, at points on both sides of the switch to the
asymptotic series (|x| > 20) and up to the largest argument the library
computes (230; from 231 on it returns the overflow value).

Run: python3 gen_besi0.py (prints the table of the test).
"""
import numpy as np

for x in (0, 0.5, -1, 5, 10, 19.9, 20, 20.1, -25, 50, 100, 230):
    print(f"    {{{x}, {float(np.i0(x))!r}}},")
