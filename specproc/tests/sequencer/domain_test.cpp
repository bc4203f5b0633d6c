// Construction and destruction of the sequencer domain: members in order,
// the settings applied with the processor detached, a clean first sweep,
// and the live count that releases dsp's caches with the last domain.
#include "sequencer/domain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/memaccount.h"
#include "fullheap.h"
#include "specproc/specproc.h"
#include "testsupport.h"

namespace specproc {
namespace {

std::vector<std::string> g_log;

class LoggingProcessor : public ChunkProcessing {
public:
    ~LoggingProcessor() override {
        g_log.push_back(FFTDirective::current() != nullptr ? "destroyed before the directive"
                                                           : "destroyed late");
    }
    void configure(FFTDirective *d) override {
        g_log.push_back(d != nullptr ? "configure directive" : "detach");
    }
    void resetSweep() override { g_log.push_back("reset"); }
    void processChunk(AcqChunk &, ProgressVector &) override {}
    std::int32_t remainingAtStep(std::int32_t) override { return 0; }
    std::int32_t convertedChunks() const override { return 0; }
    std::int32_t readSiglock(double *, std::int32_t) override { return 0; }
    void plantDif(std::int32_t, const double *, std::int32_t, double) override {}
    void plantAif(std::int32_t, std::int32_t, std::int32_t, const double *, std::int32_t, double) override {}
};

TEST(Domain, ConstructionAppliesSettingsAndPreparesASweep) {
    g_log.clear();
    const std::int32_t live = memaccount::liveDomains();
    {
        SweepSettings s = SweepSettings::startup();
        s.points = 201;
        FFTSeqDomain d(s, 4096, 2048, 2, std::make_unique<LoggingProcessor>());
        EXPECT_EQ(memaccount::liveDomains(), live + 1);
        EXPECT_STREQ(d.name().tag(), "FFTSeqDomain");
        EXPECT_EQ(FFTDirective::current(), &d.directive());
        EXPECT_EQ(d.directive().points(), 201);
        EXPECT_EQ(d.trace().points(), 206);
        EXPECT_EQ(d.stepper().plan(), &d.directive().stepPlan());
        EXPECT_EQ(d.currentChunk(), &d.recycler().chunkA());
        EXPECT_FALSE(d.recycler().isFree(&d.recycler().chunkA()));
        EXPECT_TRUE(d.recycler().isFree(&d.recycler().chunkB()));
        EXPECT_EQ(d.chunkToProcess(), nullptr);
        EXPECT_EQ(d.trace().written(), 0);
        EXPECT_EQ(d.requestState().pending, 0);
        EXPECT_EQ(d.requestState().number, 0);
        EXPECT_EQ(d.requestState().currentPhase, SweepPhase::kIdle);
        const std::vector<std::string> expected = {"detach", "configure directive", "reset"};
        EXPECT_EQ(g_log, expected);
    }
    EXPECT_EQ(memaccount::liveDomains(), live);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.back(), "destroyed before the directive");
    EXPECT_EQ(FFTDirective::current(), nullptr);
}

TEST(Domain, StandardProcessorIsBuiltWhenNoneIsGiven) {
    FFTSeqDomain d(SweepSettings::startup(), 0, 2048, 1);
    ASSERT_NE(d.processor(), nullptr);
    EXPECT_EQ(d.processor()->convertedChunks(), 0);
    EXPECT_EQ(d.processor()->remainingAtStep(1), 1);
}

TEST(Domain, UpdateReappliesWithTheProcessorDetachedFirst) {
    FFTSeqDomain d(SweepSettings::startup(), 0, 2048, 1, std::make_unique<LoggingProcessor>());
    g_log.clear();
    SweepSettings s = SweepSettings::startup();
    s.points = 2;
    EXPECT_EQ(d.update(s), 0);
    EXPECT_EQ(d.trace().points(), 15) << "points raised to 10, plus 5";
    const std::vector<std::string> expected = {"detach", "configure directive"};
    EXPECT_EQ(g_log, expected);
}

TEST(Domain, DepositFillsTheCurrentChunk) {
    FFTSeqDomain d(SweepSettings::startup(), 0, 2048, 1, std::make_unique<LoggingProcessor>());
    const std::int32_t n = d.directive().acquisitionLength();
    std::vector<double> a(2 * static_cast<std::size_t>(n), 0.25), b(2 * static_cast<std::size_t>(n), -0.5);
    AcqHeader h{};
    h.hasSecond = 1;
    h.channelPairFlag = 1;
    ASSERT_TRUE(d.deposit(a.data(), &h, b.data()));
    AcqChunk &c = d.recycler().chunkA();
    EXPECT_EQ(c.samplesA().points(), n);
    EXPECT_EQ(c.samplesB().points(), n);
    EXPECT_EQ(c.samplesB().data()[2 * n - 1], -0.5);
    EXPECT_EQ(c.header().channelPairFlag, 1);
}

// A whole sweep through the exports, the host's buffers made beforehand.
void sweepThroughExports(std::vector<double> &a, std::vector<double> &b, std::vector<float> &trace,
                         std::vector<double> &lock) {
    AcqHeader header{};
    for (int guard = 0; guard < 100000; ++guard) {
        if (clickSeqMo(-1, nullptr) != 2) return;
        std::int32_t number = 0, length = 0;
        double v1 = 0.0, v2 = 0.0;
        std::uint8_t flag = 0;
        const std::int32_t r = todoSeqMo(&number, &v1, &v2, &length, &flag);
        if (r == 2) header.hasSecond = flag;
        if (r == 3) {
            for (std::int32_t n = 0; n < length; ++n) {
                a[2 * n] = 0.1 * std::cos(0.3 * n + v1 * 1e-6);
                a[2 * n + 1] = 0.1 * std::sin(0.3 * n + v1 * 1e-6);
            }
        }
        if (r == 5) depositAcquisition(a.data(), &header, b.data());
        if (r == 6) {
            getNewTraceData(trace.data());
            getLatestSiglockData(lock.data(), static_cast<std::int32_t>(lock.size()));
        }
        if (clickSeqMo(number, nullptr) == 3) return;
    }
}

struct HeapCase {
    const char *what;
    std::int32_t detector;
    std::uint8_t signalLock, pairedSteps;
};

TEST(Domain, SweepsAfterTheFirstTouchNoHeap) {
    const HeapCase cases[] = {{"peak", 0, 0, 0},
                              {"sample", 1, 0, 0},
                              {"negative peak", 2, 0, 0},
                              {"average", 3, 0, 0},
                              {"normal, signal lock", 4, 1, 0},
                              {"peak, paired", 0, 0, 1}};
    for (const HeapCase &c : cases) {
        ASSERT_NE(startupSA(0, 0), nullptr);
        std::uint8_t changed = 0;
        updateSeqMo(5.0e6, 30e3, 201, c.detector, 1, 2.5e6, 1, 1, 40.8, 0, 0, c.pairedSteps, c.signalLock,
                    &changed);
        std::vector<double> a(2000000), b(2000000);
        std::vector<float> trace(2100);
        std::vector<double> lock(64);
        sweepThroughExports(a, b, trace, lock);  // vectors reach their size
        long heapCalls = 0;
        {
            dsptest::HeapCounter heap;
            sweepThroughExports(a, b, trace, lock);
            sweepThroughExports(a, b, trace, lock);
            heapCalls = heap.allocations();
        }
        EXPECT_EQ(heapCalls, 0) << c.what;
        terminateSA();
    }
}

// Every allocation of the start-up in turn fails: startupSA either returns
// null with no domain counted, or a usable sequencer; terminateSA then
// leaves nothing behind (the leak checker of sanitizer builds sees the rest).
TEST(Domain, StartupSurvivesEachFailedAllocation) {
    const std::int32_t live = memaccount::liveDomains();
    int nulls = 0;
    for (long k = 1; k < 400; ++k) {
        long heapCalls = 0;
        void *handle = nullptr;
        {
            dsptest::HeapCounter heap(k);
            handle = startupSA(0, 2);
            heapCalls = heap.allocations();
        }
        if (handle == nullptr) {
            ++nulls;
            EXPECT_EQ(memaccount::liveDomains(), live) << "allocation " << k;
        } else {
            EXPECT_EQ(memaccount::liveDomains(), live + 1) << "allocation " << k;
            std::int32_t steps = 0;
            EXPECT_GE(diagCheckConfig(&steps), 1);
        }
        terminateSA();
        EXPECT_EQ(memaccount::liveDomains(), live);
        EXPECT_EQ(dumpDspVectorAllocInfo(), 0) << "allocation " << k;
        if (heapCalls < k) break;  // no allocation left to fail
    }
    EXPECT_GT(nulls, 0);
    memaccount::clearFailures();
}

// Runs one sweep through the exports with the same samples at every step and
// collects what the host sees: the trace as read, whether the sweep was
// reported complete, and whether any call reported a failure (a refused
// click or the settings-changed byte).
struct SweepOutcome {
    std::vector<float> trace;
    bool complete = false;
    bool failureSeen = false;
};

// Touches no heap of its own, so that it can run under a failing allocation.
void hostSweep(std::vector<double> &a, SweepOutcome &out) {
    out.trace.resize(2048 + 5);
    std::fill(out.trace.begin(), out.trace.end(), -1000.0f);
    out.complete = false;
    out.failureSeen = false;
    AcqHeader header{};
    for (int guard = 0; guard < 10000; ++guard) {
        std::uint8_t changed = 0;
        const std::int32_t r = clickSeqMo(-1, &changed);
        out.failureSeen = out.failureSeen || changed != 0;
        if (r != 2) {
            out.failureSeen = out.failureSeen || r == 1;
            return;
        }
        std::int32_t number = 0, length = 0;
        double v1 = 0.0, v2 = 0.0;
        std::uint8_t flag = 0;
        const std::int32_t req = todoSeqMo(&number, &v1, &v2, &length, &flag);
        if (req == 3) {
            for (std::int32_t n = 0; n < length; ++n) {
                a[2 * n] = 0.1 * std::cos(0.3 * n);
                a[2 * n + 1] = 0.1 * std::sin(0.3 * n);
            }
        }
        if (req == 5) depositAcquisition(a.data(), &header, nullptr);
        if (req == 6) getNewTraceData(out.trace.data());
        const std::int32_t ack = clickSeqMo(number, &changed);
        out.failureSeen = out.failureSeen || changed != 0 || ack == 1;
        if (out.failureSeen) return;
        if (ack == 3) {
            out.complete = true;
            return;
        }
    }
}

SweepOutcome hostSweep(std::vector<double> &a) {
    SweepOutcome out;
    hostSweep(a, out);
    return out;
}

// Settings that need new storage when applied after the start-up ones.
void applyWide(std::uint8_t *changed) {
    (void)updateSeqMo(4.0e6, 30e3, 401, 0, 1, 2.5e6, 1, 1, 40.8, 0, 0, 0, 1, changed);
}

// The sweep of a fresh sequencer with the start-up or the wide settings.
SweepOutcome undisturbedSweep(std::vector<double> &a, bool wide) {
    EXPECT_NE(startupSA(0, 0), nullptr);
    if (wide) applyWide(nullptr);
    SweepOutcome out = hostSweep(a);
    EXPECT_TRUE(out.complete);
    EXPECT_FALSE(out.failureSeen);
    terminateSA();
    return out;
}

// One failing allocation while settings are applied: updateSeqMo says so,
// and with memory back the same settings apply and a full sweep gives the
// trace of an undisturbed run.
TEST(Domain, SettingsFailingToApplyLeaveAUsableSequencer) {
    std::vector<double> a(2000000);
    const SweepOutcome previous = undisturbedSweep(a, false);
    const SweepOutcome reference = undisturbedSweep(a, true);
    int failures = 0;
    for (long k = 1; k < 200; ++k) {
        ASSERT_NE(startupSA(0, 0), nullptr);
        std::int32_t result = 0;
        long heapCalls = 0;
        std::uint8_t changed = 0;
        {
            dsptest::HeapCounter heap(k);
            result = updateSeqMo(4.0e6, 30e3, 401, 0, 1, 2.5e6, 1, 1, 40.8, 0, 0, 0, 1, &changed);
            heapCalls = heap.allocations();
        }
        if (heapCalls < k) {
            EXPECT_EQ(result, 0);
            terminateSA();
            break;
        }
        ++failures;
        if (result != 0) {
            // Not applied: the start-up settings still sweep as before.
            const SweepOutcome run = hostSweep(a);
            EXPECT_TRUE(run.complete) << "allocation " << k;
            EXPECT_EQ(run.trace, previous.trace) << "allocation " << k;
        } else {
            // Applied despite the failure: then everything must be right.
            const SweepOutcome run = hostSweep(a);
            EXPECT_TRUE(run.complete || run.failureSeen) << "allocation " << k;
            if (run.complete && !run.failureSeen) {
                EXPECT_EQ(run.trace, reference.trace) << "allocation " << k;
            }
        }
        stopSeqMo();
        applyWide(&changed);
        const SweepOutcome again = hostSweep(a);
        EXPECT_TRUE(again.complete) << "allocation " << k;
        EXPECT_EQ(again.trace, reference.trace) << "allocation " << k;
        terminateSA();
    }
    EXPECT_GT(failures, 0);
    memaccount::clearFailures();
}

// With no vector storage at all, new settings are refused and said so; the
// sequencer then refuses to sweep rather than sweep on a broken plan, until
// settings apply with memory back.
TEST(Domain, SettingsOnAFullHeapLeaveASafeIdleSequencer) {
    std::vector<double> a(2000000);
    const SweepOutcome reference = undisturbedSweep(a, true);
    ASSERT_NE(startupSA(0, 0), nullptr);
    std::uint8_t changed = 0;
    {
        specproctest::FullHeap full;
        EXPECT_EQ(updateSeqMo(4.0e6, 30e3, 401, 0, 1, 2.5e6, 1, 1, 40.8, 0, 0, 0, 1, &changed), 1);
        EXPECT_EQ(changed, 1);
        const SweepOutcome run = hostSweep(a);
        EXPECT_FALSE(run.complete);
        EXPECT_TRUE(run.failureSeen);
    }
    stopSeqMo();
    applyWide(&changed);
    EXPECT_EQ(changed, 0);
    const SweepOutcome again = hostSweep(a);
    EXPECT_TRUE(again.complete);
    EXPECT_EQ(again.trace, reference.trace);
    terminateSA();
    memaccount::clearFailures();
}

// One failing allocation during the first sweep after new settings: the
// host is either told (a refused click or the settings-changed byte, and no
// completed sweep) or gets exactly the undisturbed trace. The next sweep
// with memory back is complete and right.
TEST(Domain, AllocationFailingDuringASweepIsSeenByTheHost) {
    std::vector<double> a(2000000);
    const SweepOutcome reference = undisturbedSweep(a, true);
    int failed = 0;
    for (long k = 1; k < 200; ++k) {
        ASSERT_NE(startupSA(0, 0), nullptr);
        applyWide(nullptr);
        SweepOutcome run;
        run.trace.resize(2048 + 5);
        long heapCalls = 0;
        {
            dsptest::HeapCounter heap(k);
            hostSweep(a, run);
            heapCalls = heap.allocations();
        }
        if (heapCalls < k) {
            EXPECT_TRUE(run.complete);
            EXPECT_EQ(run.trace, reference.trace);
            terminateSA();
            break;
        }
        ++failed;
        if (run.complete && !run.failureSeen) {
            EXPECT_EQ(run.trace, reference.trace) << "allocation " << k << " failed unseen";
        } else {
            EXPECT_FALSE(run.complete) << "allocation " << k << ": a failed sweep reported complete";
        }
        stopSeqMo();
        const SweepOutcome again = hostSweep(a);
        EXPECT_TRUE(again.complete) << "allocation " << k;
        EXPECT_EQ(again.trace, reference.trace) << "allocation " << k;
        terminateSA();
    }
    EXPECT_GT(failed, 0);
    memaccount::clearFailures();
}

}  // namespace
}  // namespace specproc
