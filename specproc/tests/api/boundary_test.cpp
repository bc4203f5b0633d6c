// No exception leaves an export: a typical host session over every export
// (start-up, settings, planted responses, a sweep, the diagnostics, a curve
// fit, a simulated signal, bins to buckets, termination) with each of its
// allocations failing in turn gives the documented results, and every
// allocation made is released by the end of the session.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/memaccount.h"
#include "pipeline/acqchunk.h"
#include "specproc/specproc.h"
#include "testsupport.h"

namespace specproc {
namespace {

// Storage of the host, made before any allocation is counted.
struct HostBuffers {
    std::vector<double> samples = std::vector<double>(20000, 0.01);
    std::vector<float> trace = std::vector<float>(2048 + 5);
    std::vector<double> lock = std::vector<double>(64);
    std::vector<double> response = std::vector<double>(11, -1.0);
    std::vector<double> x = {0, 1, 2, 3, 4, 5}, y = {1, 3, 5, 7, 9, 11};
    std::vector<double> sim = std::vector<double>(512);
    std::vector<double> bins = std::vector<double>(64, -40.0), buckets = std::vector<double>(16);
};

void hostSession(HostBuffers &h) {
    if (startupSA(4096, 1) == nullptr) {
        EXPECT_EQ(terminateSA(), 0);
        return;
    }
    std::uint8_t changed = 0;
    (void)updateSeqMo(2.0e6, 30e3, 101, 4, 1, 2.5e6, 2, 2, 40.8, 1, 0, 1, 1, &changed);
    (void)plantDifFRV(1, h.response.data(), 11, 500e3);
    (void)plantAifFRV(1, 0, 0, h.response.data(), 11, 500e3);
    (void)directiveMiscDiagParm(13, 1.0);
    std::int32_t steps = 0;
    (void)diagCheckConfig(&steps);
    AcqHeader header{};
    for (int guard = 0; guard < 400; ++guard) {
        if (clickSeqMo(-1, &changed) != 2) break;
        std::int32_t number = 0, length = 0;
        double v1 = 0.0, v2 = 0.0;
        std::uint8_t flag = 0;
        const std::int32_t req = todoSeqMo(&number, &v1, &v2, &length, &flag);
        if (req == 5 && 2 * length <= static_cast<std::int32_t>(h.samples.size()))
            (void)depositAcquisition(h.samples.data(), &header, h.samples.data());
        if (req == 6) (void)getNewTraceData(h.trace.data());
        (void)getLatestSiglockData(h.lock.data(), 64);
        if (clickSeqMo(number, &changed) == 3) break;
    }
    (void)stopSeqMo();
    (void)dumpDspVectorAllocInfo();
    if (performCurveFit(6, h.x.data(), h.y.data(), 2) == 0) {
        (void)responseOfCurveFit(2.5);
        double origin = 0.0, coefficients[SPECPROC_CURVEFIT_MAX_ORDER + 1] = {};
        (void)coefficientsOfCurveFit(&origin, coefficients);
    }
    (void)genSimSignal(h.sim.data(), 1e3, 1e5, 1, 256, 1.0, 0, 0.0, nullptr, 0);
    processBinsToBuckets(64, h.bins.data(), 16, h.buckets.data(), 1.0, 4.0, 3, 1);
    EXPECT_EQ(purgeCurveFitResources(), 0);
    EXPECT_EQ(terminateSA(), 0);
}

TEST(SpecprocBoundary, EachFailingAllocationGivesAResultAndLeavesNothing) {
    HostBuffers h;
    const std::int32_t live = memaccount::liveDomains();
    const int failed = dsptest::RunWithEachAllocationFailing(
        [&] {
            hostSession(h);
            EXPECT_EQ(memaccount::liveDomains(), live);
        },
        true);
    EXPECT_GT(failed, 0);
    memaccount::clearFailures();
}

}  // namespace
}  // namespace specproc
