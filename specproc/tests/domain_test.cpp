// Construction and destruction of the sequencer domain: members in order,
// the settings applied with the processor detached, a clean first sweep,
// and the live count that releases dsp's caches with the last domain.
#include "domain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "memaccount.h"

namespace specproc {
namespace {

// Global because the domain owns the processor and destroys it; the entries must outlive both to
// be checked afterwards.
std::vector<std::string> g_log;

class LoggingProcessor : public ChunkProcessing {
public:
    ~LoggingProcessor() override {
        // The directive's current pointer is still set only while the directive exists, so the
        // entry tells which of the two was destroyed first.
        g_log.push_back(FFTDirective::current() != nullptr ? "destroyed before the directive" : "destroyed late");
    }
    void configure(FFTDirective *d) override { g_log.push_back(d != nullptr ? "configure directive" : "detach"); }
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
    // Counts are compared with this starting value, so domains alive elsewhere do not disturb the
    // test.
    const std::int32_t live = memaccount::liveDomains();
    {
        SweepSettings s = SweepSettings::startup();
        s.points = 201;
        FFTSeqDomain d(s, 4096, 2048, 2, std::make_unique<LoggingProcessor>());
        EXPECT_EQ(memaccount::liveDomains(), live + 1);
        EXPECT_STREQ(d.name().tag(), "FFTSeqDomain");
        EXPECT_EQ(FFTDirective::current(), &d.directive());
        EXPECT_EQ(d.directive().points(), 201);
        // The trace holds five points more than the sweep: 201 + 5 = 206.
        EXPECT_EQ(d.trace().points(), 206);
        // Compared by address: the stepper must follow the directive's own plan, not a copy.
        EXPECT_EQ(d.stepper().plan(), &d.directive().stepPlan());
        // A new domain has already taken chunk A to fill, which leaves B free and nothing waiting
        // to be processed.
        EXPECT_EQ(d.currentChunk(), &d.recycler().chunkA());
        EXPECT_FALSE(d.recycler().isFree(&d.recycler().chunkA()));
        EXPECT_TRUE(d.recycler().isFree(&d.recycler().chunkB()));
        EXPECT_EQ(d.chunkToProcess(), nullptr);
        EXPECT_EQ(d.trace().written(), 0);
        EXPECT_EQ(d.requestState().pending, 0);
        EXPECT_EQ(d.requestState().number, 0);
        EXPECT_EQ(d.requestState().currentPhase, 0);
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
    // The logging processor would answer 0 here, so 1 shows that a different one was built.
    EXPECT_EQ(d.processor()->remainingAtStep(1), 1);
}

TEST(Domain, UpdateReappliesWithTheProcessorDetachedFirst) {
    FFTSeqDomain d(SweepSettings::startup(), 0, 2048, 1, std::make_unique<LoggingProcessor>());
    // Drops the entries made by the constructor, so that only those of update remain.
    g_log.clear();
    SweepSettings s = SweepSettings::startup();
    s.points = 2;
    EXPECT_EQ(d.update(s), 0);
    EXPECT_EQ(d.trace().points(), 15) << "points raised to 10, plus 5";
    // Unlike construction, update leaves no "reset" entry: it detaches and configures, but does
    // not restart the sweep on the processor.
    const std::vector<std::string> expected = {"detach", "configure directive"};
    EXPECT_EQ(g_log, expected);
}

TEST(Domain, DepositFillsTheCurrentChunk) {
    FFTSeqDomain d(SweepSettings::startup(), 0, 2048, 1, std::make_unique<LoggingProcessor>());
    const std::int32_t n = d.directive().acquisitionLength();
    // Each of the n samples is complex, hence 2n doubles per channel. Different constants for the
    // two channels would reveal a mix-up.
    std::vector<double> a(2 * static_cast<std::size_t>(n), 0.25), b(2 * static_cast<std::size_t>(n), -0.5);
    AcqHeader h{};
    h.hasSecond = 1;
    h.channelPairFlag = 1;
    ASSERT_TRUE(d.deposit(a.data(), &h, b.data()));
    AcqChunk &c = d.recycler().chunkA();
    EXPECT_EQ(c.samplesA().points(), n);
    EXPECT_EQ(c.samplesB().points(), n);
    // The last double of the second channel shows that the copy covers all 2n values, not just n.
    EXPECT_EQ(c.samplesB().data()[2 * n - 1], -0.5);
    EXPECT_EQ(c.header().channelPairFlag, 1);
}

}  // namespace
}  // namespace specproc
