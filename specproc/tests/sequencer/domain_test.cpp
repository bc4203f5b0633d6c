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
#include "specproc/specproc.h"
#include "testsupport.h"

namespace specproc {
namespace {

std::vector<std::string> g_log;

class LoggingProcessor : public ChunkProcessing {
public:
    ~LoggingProcessor() override {
        // Read inside the destructor, current() tells whether the directive still exists at that
        // moment, so the log shows which of the two members the domain destroys first.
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
    // Taken as a baseline, so the test does not depend on domains that other tests may hold.
    const std::int32_t live = memaccount::liveDomains();
    {
        SweepSettings s = SweepSettings::startup();
        s.points = 201;
        FFTSeqDomain d(s, 4096, 2048, 2, std::make_unique<LoggingProcessor>());
        EXPECT_EQ(memaccount::liveDomains(), live + 1);
        EXPECT_STREQ(d.name().tag(), "FFTSeqDomain");
        EXPECT_EQ(FFTDirective::current(), &d.directive());
        EXPECT_EQ(d.directive().points(), 201);
        // The trace has room for five points more than the setting: 201 + 5 = 206.
        EXPECT_EQ(d.trace().points(), 206);
        // Compares addresses: the stepper must read the directive's own plan, since a copy would
        // go stale at the next configure.
        EXPECT_EQ(d.stepper().plan(), &d.directive().stepPlan());
        EXPECT_EQ(d.currentChunk(), &d.recycler().chunkA());
        EXPECT_FALSE(d.recycler().isFree(&d.recycler().chunkA()));
        EXPECT_TRUE(d.recycler().isFree(&d.recycler().chunkB()));
        EXPECT_EQ(d.chunkToProcess(), nullptr);
        EXPECT_EQ(d.trace().written(), 0);
        EXPECT_EQ(d.requestState().pending, 0);
        EXPECT_EQ(d.requestState().number, 0);
        EXPECT_EQ(d.requestState().currentPhase, SweepPhase::kIdle);
        // The whole log is compared, so a second configure or a stray reset fails as surely as a
        // wrong order.
        const std::vector<std::string> expected = {"detach", "configure directive", "reset"};
        EXPECT_EQ(g_log, expected);
    }
    EXPECT_EQ(memaccount::liveDomains(), live);
    // back() on an empty vector is undefined, so this has to stop the test.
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
    // Drops what construction logged, leaving only the calls made by update.
    g_log.clear();
    SweepSettings s = SweepSettings::startup();
    s.points = 2;
    EXPECT_EQ(d.update(s), 0);
    EXPECT_EQ(d.trace().points(), 15) << "points raised to 10, plus 5";
    // There is no reset here: update reattaches the processor but does not prepare a sweep as
    // construction does.
    const std::vector<std::string> expected = {"detach", "configure directive"};
    EXPECT_EQ(g_log, expected);
}

TEST(Domain, DepositFillsTheCurrentChunk) {
    FFTSeqDomain d(SweepSettings::startup(), 0, 2048, 1, std::make_unique<LoggingProcessor>());
    const std::int32_t n = d.directive().acquisitionLength();
    // Samples are interleaved real and imaginary parts, so n points take 2n doubles. The two
    // blocks hold different values so that a mix-up would show in samplesB.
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
    // The bound ends the test instead of hanging it if the protocol never reports completion.
    for (int guard = 0; guard < 100000; ++guard) {
        if (clickSeqMo(-1, nullptr) != 2) return;
        std::int32_t number = 0, length = 0;
        double v1 = 0.0, v2 = 0.0;
        std::uint8_t flag = 0;
        const std::int32_t r = todoSeqMo(&number, &v1, &v2, &length, &flag);
        // The flag comes with the tune request but is needed at the later delivery, which is why
        // the header lives outside the loop.
        if (r == 2) header.hasSecond = flag;
        if (r == 3) {
            for (std::int32_t n = 0; n < length; ++n) {
                // v1 is declared anew on each pass, so this is the value reported with the acquire
                // request, not the frequency of the tune request before it.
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
        // pairedSteps goes in before signalLock, the reverse of their order in HeapCase; both are
        // bytes, so swapping them would still compile.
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
            // Read before the counter ends, and checked outside it, so that the test macros cannot
            // add to the count.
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
        // If start-up makes 50 allocations, round 51 counts 50, which is below k: nothing failed
        // in that round and every earlier position has been tried.
        if (heapCalls < k) break;  // no allocation left to fail
    }
    // Without one null result the injected failures would not have reached start-up at all.
    EXPECT_GT(nulls, 0);
    memaccount::clearFailures();
}

}  // namespace
}  // namespace specproc
