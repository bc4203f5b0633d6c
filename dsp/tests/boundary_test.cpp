// No exception leaves an export: a typical sequence of calls (transforms of
// power-of-two and other lengths, a window, statistics, a filter, the matrix
// and two-port arithmetic, a vector file, the cache release) with each of its
// allocations failing in turn gives results; the leak checker of the
// sanitizer builds sees anything not released once the caches are (a count
// of frees cannot: a realloc that moves frees without being counted).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dsp/zudivi.h"
#include "testsupport.h"

namespace {

void session(std::vector<double> &matrices, FILE *file) {
    dsptest::Vec a, b, h, y, s, median;
    a->points = 1024;
    a->complex = 1;
    if (dsp_alloc(&a) == 0) {
        for (int i = 0; i < 2048; ++i) a->data[i] = 0.001 * (i % 97);
        (void)dspi_fft(&a, 0);
        (void)dspi_window(&a, 3, 0);
        (void)dsps_median(&a, &median);
    }
    b->points = 1000;
    b->complex = 1;
    if (dsp_alloc(&b) == 0) (void)dspi_dft(&b, 0);  // not a power of two: the chirp path
    h->points = 63;
    if (dspc_fir(&h, 0, 0.2, 0.0) == 0) (void)dspd_fir(&a, &y, &h, &s);
    double *m = matrices.data();
    (void)invert(m, 3);
    (void)MatrixMult(m, m + 18, m + 36, 3, 3, 3);
    (void)Correct2Port(m, m + 2, m + 4, m + 6, m + 8, m + 10, m + 12, m + 14, m + 16, m + 18, m + 20, m + 22,
                       m + 24, m + 26, m + 28, m + 30, m + 32, m + 34, m + 36, m + 38, 0, 1);
    std::rewind(file);
    if (dspf_fwrite(&y, file) == 0) {
        std::rewind(file);
        dsptest::Vec back;
        (void)dspf_fread(&back, file);
    }
    (void)dsp_free_internal();
}

TEST(DspBoundary, EachFailingAllocationGivesAResultAndLeavesNothing) {
    std::vector<double> matrices(64);
    for (std::size_t i = 0; i < matrices.size(); ++i) matrices[i] = 1.0 + 0.25 * static_cast<double>(i % 7);
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_GT(dsptest::RunWithEachAllocationFailing([&] { session(matrices, file); }, false), 0);
    std::fclose(file);
}

}  // namespace
