// The request protocol of the sequencer, driven against a recording chunk
// processor so that every request, acknowledgement and chunk hand-over can
// be checked against the expected order.
#include "sequencer/seqmachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "sequencer/domain.h"

namespace specproc {
namespace {

// Appends enough points per processed acquisition that the last step fills
// the trace; can ask for repeats and can be told to write nothing.
class RecordingProcessor : public ChunkProcessing {
public:
    // A copy of the chunk's fields, because chunks are recycled and the next step overwrites them.
    // stepB is -1 when the chunk carries a single step.
    struct Processed {
        std::int32_t stepA, stepB;
        double frequencyA;
    };
    void configure(FFTDirective *d) override {
        directive = d;
        ++configures;
    }
    void resetSweep() override {
        converted = 0;
        ++resets;
    }
    void processChunk(AcqChunk &chunk, ProgressVector &trace) override {
        processed.push_back({chunk.stepIndexA(), chunk.stepIndexB(), chunk.frequencyA()});
        // As the IF compensator does when it has no curve for the acquisition.
        if (missingFromStep > 0 && chunk.stepIndexA() >= missingFromStep)
            directive->setCompensationMissing(true);
        // The highest step in the chunk: 4 for the pair (3, 4), 3 for a single step 3.
        lastStep = chunk.stepIndexB() >= 0 ? chunk.stepIndexB() : chunk.stepIndexA();
        // With repeatsPerStep at 1 the first pass of a step counts to 1 and returns without
        // converting, and the second counts to 2 and goes on. The counts are not cleared by
        // resetSweep, and steps 64 apart share a slot, so a test with repeats should run one sweep
        // of at most 64 steps.
        if (repeatsPerStep > 0 && ++passes[lastStep % 64] <= repeatsPerStep) return;
        converted += chunk.acquisitions();
        if (silent) return;
        // Rounds up so that the steps together reach the point count: 10 points in 3 steps give
        // (10 + 2) / 3 = 4 per step, 12 in all.
        const int per = (directive->points() + directive->steps() - 1) / directive->steps();
        for (int i = 0; i < per * chunk.acquisitions(); ++i) trace.append(-10.0);
    }
    std::int32_t remainingAtStep(std::int32_t step) override {
        // With one repeat a step reports 2 until its first pass is processed. After that it falls
        // through to the line below, which gives 0 for the step processed last and 1 for another
        // one.
        if (repeatsPerStep > 0 && passes[step % 64] < repeatsPerStep) return 2;
        return step == lastStep ? 0 : 1;
    }
    std::int32_t convertedChunks() const override { return converted; }
    std::int32_t readSiglock(double *, std::int32_t) override { return 0; }
    void plantDif(std::int32_t, const double *, std::int32_t, double) override {}
    void plantAif(std::int32_t, std::int32_t, std::int32_t, const double *, std::int32_t, double) override {}

    // Borrowed from the domain and null while detached. processChunk uses it without a check, so
    // the domain has to attach the processor before it hands over a chunk.
    FFTDirective *directive = nullptr;
    // lastStep starts at -1, which matches no step, so a new processor without repeats reports 1
    // for each step asked about.
    int configures = 0, resets = 0, converted = 0, lastStep = -1;
    int repeatsPerStep = 0;
    int missingFromStep = 0;  // > 0: compensation missing from this step on
    int passes[64] = {};
    // Chunks still count as converted when this is set; only the trace points are left out.
    bool silent = false;
    std::vector<Processed> processed;
};

struct Fixture {
    explicit Fixture(SweepSettings s = SweepSettings::startup()) {
        auto p = std::make_unique<RecordingProcessor>();
        // Taken before the move, since the domain owns the processor afterwards. proc is therefore
        // valid only as long as domain is.
        proc = p.get();
        domain = std::make_unique<FFTSeqDomain>(s, 0, 2048, 1, std::move(p));
    }
    RecordingProcessor *proc;
    std::unique_ptr<FFTSeqDomain> domain;
};

// A request of 0 marks a run that left nothing pending; ackResult then holds the result of
// click(-1) itself.
struct Event {
    std::int32_t request;
    std::int32_t ackResult;
};

// Runs one sweep as a host would; records every request and the result of
// its acknowledgement, and the tune frequencies.
std::vector<Event> runSweep(FFTSeqDomain &d, std::vector<double> *tunes = nullptr) {
    std::vector<Event> events;
    std::vector<double> samples;
    AcqHeader header{};
    // Keeps a protocol that never finishes from hanging the test.
    for (int guard = 0; guard < 100000; ++guard) {
        const std::int32_t r = d.click(-1);
        if (r != 2) {
            events.push_back({0, r});
            break;
        }
        std::int32_t number = 0, length = 0;
        // NaN compares unequal to everything, so a tune request that failed to write its frequency
        // cannot pass the comparison of tunes later.
        double v1 = NAN, v2 = NAN;
        std::uint8_t flag = 0;
        const std::int32_t req = d.todo(&number, &v1, &v2, &length, &flag);
        if (req == requests::kTune) {
            header.hasSecond = flag;  // a paired step delivers two acquisitions
            if (tunes != nullptr) tunes->push_back(v1);
            if (tunes != nullptr && flag != 0) tunes->push_back(v2);
        }
        // The length is known only at the acquire request, and the block is handed over at the
        // deliver request that follows, so it outlives the pass.
        if (req == requests::kAcquire) samples.assign(2 * static_cast<std::size_t>(length), 0.0);
        if (req == requests::kDeliver) {
            // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
            // returns void. One block serves as both acquisitions, as its contents do not matter
            // here.
            EXPECT_TRUE(d.deposit(samples.data(), &header, samples.data()));
        }
        const std::int32_t ack = d.click(number);
        events.push_back({req, ack});
        if (ack == 3) break;
    }
    return events;
}

TEST(SeqMachine, WholeSweepIssuesRequestsInOrder) {
    Fixture f;
    const FFTDirective &dir = f.domain->directive();
    const int n = dir.steps();
    // With a single step the branch for k > 1 below would never be taken.
    ASSERT_GT(n, 1);
    std::vector<double> tunes;
    const std::vector<Event> ev = runSweep(*f.domain, &tunes);

    // Expected: sweep started; per step tune, acquire, deliver, and from the
    // second step on the points of the previous chunk; last the points of
    // the final chunk, whose acknowledgement completes the sweep.
    std::vector<std::int32_t> expected = {1};
    // For three steps this builds 1, then 2 3 5, then 2 3 5 6 twice, and the closing 6 is added
    // after the loop. The points of a chunk are thus asked for one step after it was delivered.
    for (int k = 1; k <= n; ++k) {
        for (std::int32_t r : {2, 3, 5}) expected.push_back(r);
        if (k > 1) expected.push_back(6);
    }
    expected.push_back(6);
    // Has to stop the test, since the loop below indexes both vectors with the same range.
    ASSERT_EQ(ev.size(), expected.size());
    for (std::size_t i = 0; i < ev.size(); ++i) {
        EXPECT_EQ(ev[i].request, expected[i]) << "request " << i;
        EXPECT_EQ(ev[i].ackResult, i + 1 == ev.size() ? 3 : 0) << "request " << i;
    }
    ASSERT_EQ(static_cast<int>(tunes.size()), n);
    for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(tunes[k], dir.firstOffset() + k * dir.stepSize());
    ASSERT_EQ(static_cast<int>(f.proc->processed.size()), n);
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(f.proc->processed[k].stepA, k + 1);
        EXPECT_EQ(f.proc->processed[k].stepB, -1);
        // Exact agreement is expected because the chunk should carry the very frequency the host
        // was told to tune.
        EXPECT_DOUBLE_EQ(f.proc->processed[k].frequencyA, tunes[k]);
    }
    EXPECT_EQ(f.domain->sweepStatus(), sweepstatus::kComplete);
    // The last step has been handed over, so no chunk is left to receive samples.
    EXPECT_EQ(f.domain->currentChunk(), nullptr);
    // Once complete, settings wait for stopSeqMo.
    EXPECT_EQ(f.domain->update(SweepSettings::startup()), 1);
    EXPECT_EQ(f.domain->stop(), 0);
    EXPECT_EQ(f.domain->update(SweepSettings::startup()), 0);
}

// The settings-changed flag is kept up to date where its sources change; at
// every turn of the protocol, over two sweeps and new settings, it equals
// the flags it stands for worked out afresh.
TEST(SeqMachine, SettingsChangedFollowsItsSources) {
    struct Case {
        const char *what;
        bool adjusted;  // a sample rate below a hertz, which the directive replaces
        int missingFromStep;
    };
    const Case cases[] = {
        {"nothing to report", false, 0},
        {"sample rate adjusted", true, 0},
        {"compensation missing from step 2", false, 2},
        {"adjusted, and missing from the first step", true, 1},
    };
    for (const Case &c : cases) {
        SweepSettings s = SweepSettings::startup();
        if (c.adjusted) s.sampleRate = 0.5;
        Fixture f(s);
        f.proc->missingFromStep = c.missingFromStep;
        FFTSeqDomain &d = *f.domain;
        const FFTDirective &dir = d.directive();
        // Captures by reference, so each call reads the three sources as they are at that moment.
        const auto fresh = [&] { return dir.adjusted() || dir.compensationMissing() || d.storageFailed(); };
        EXPECT_EQ(d.settingsChanged(), fresh()) << c.what << ": construction";
        // The check against the case itself catches a flag and sources that agree with each other
        // but are both wrong.
        EXPECT_EQ(d.settingsChanged(), c.adjusted) << c.what << ": construction";
        AcqHeader header{};
        std::vector<double> samples;
        int clicks = 0, missingSeen = 0;
        // The second sweep shows that a compensation mark left by the first one is taken back.
        for (int sweep = 0; sweep < 2; ++sweep) {
            for (int guard = 0; guard < 1000; ++guard) {
                const std::int32_t r = d.click(-1);
                ++clicks;
                // Stops at the first mismatch, as a stale flag would otherwise fail again at each
                // later click and hide where it went wrong.
                ASSERT_EQ(d.settingsChanged(), fresh()) << c.what << ": click " << clicks;
                missingSeen += dir.compensationMissing() ? 1 : 0;
                if (r != 2) break;
                std::int32_t number = 0, length = 0;
                const std::int32_t req = d.todo(&number, nullptr, nullptr, &length, nullptr);
                // A new sweep starts without the mark of the last one.
                if (req == requests::kSweepStarted) {
                    EXPECT_EQ(d.settingsChanged(), c.adjusted) << c.what;
                }
                if (req == requests::kAcquire) samples.assign(2 * static_cast<std::size_t>(length), 0.0);
                if (req == requests::kDeliver) (void)d.deposit(samples.data(), &header, nullptr);
                const std::int32_t ack = d.click(number);
                ++clicks;
                ASSERT_EQ(d.settingsChanged(), fresh()) << c.what << ": click " << clicks;
                if (ack == 3) break;
            }
            EXPECT_EQ(d.sweepStatus(), sweepstatus::kComplete) << c.what;
        }
        // Shows that the case really produced the mark, or really had none; otherwise the
        // comparisons above could hold without testing anything.
        EXPECT_EQ(missingSeen > 0, c.missingFromStep > 0) << c.what << ": the case marks what it says";
        // New settings: the flag follows the directive's adjustment both ways.
        EXPECT_EQ(d.stop(), 0);
        SweepSettings t = SweepSettings::startup();
        // Turns the adjustment the other way round from the case, so the flag is seen both to rise
        // and to fall.
        if (!c.adjusted) t.sampleRate = 0.5;
        ASSERT_EQ(d.update(t), 0) << c.what;
        EXPECT_EQ(d.settingsChanged(), fresh()) << c.what << ": new settings";
        // update starts no sweep, so a compensation mark from the last one may still stand and is
        // allowed for.
        EXPECT_EQ(d.settingsChanged(), !c.adjusted || dir.compensationMissing())
            << c.what << ": new settings";
    }
}

TEST(SeqMachine, NextSweepStartsAfterCompletion) {
    Fixture f;
    const std::vector<Event> first = runSweep(*f.domain);
    // Runs without a stop in between: a finished sweep by itself lets the next one begin.
    const std::vector<Event> second = runSweep(*f.domain);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].request, second[i].request);
    EXPECT_EQ(f.proc->resets, 3);  // construction and two sweep starts
}

TEST(SeqMachine, AcquireRequestReportsTheDirective) {
    Fixture f;
    FFTSeqDomain &d = *f.domain;
    std::int32_t number = 0, length = -1;
    // NaN, 7.0, -1 and 9 are values the request would not report, so an output that was written
    // can be told from one left alone.
    double v1 = NAN, v2 = 7.0;
    std::uint8_t flag = 9;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(d.click(-1), 2);
        ASSERT_EQ(d.todo(&number, nullptr, nullptr, nullptr, nullptr), i + 1);
        // The third request, the acquire, stays unacknowledged so that its details can be read
        // below.
        if (i < 2) {
            ASSERT_EQ(d.click(number), 0);
        }
    }
    EXPECT_EQ(d.todo(&number, &v1, &v2, &length, &flag), requests::kAcquire);
    EXPECT_EQ(v1, d.directive().effectiveSampleRate());
    EXPECT_EQ(v2, 7.0) << "left alone";
    EXPECT_EQ(length, d.directive().acquisitionLength());
    EXPECT_EQ(flag, 1);
}

TEST(SeqMachine, WrongAcknowledgementsAreRefused) {
    Fixture f;
    FFTSeqDomain &d = *f.domain;
    EXPECT_EQ(d.click(5), 1) << "only -1 runs while nothing is pending";
    EXPECT_EQ(d.requestState().currentPhase, SweepPhase::kIdle);
    ASSERT_EQ(d.click(-1), 2);
    std::int32_t number = 0;
    ASSERT_EQ(d.todo(&number, nullptr, nullptr, nullptr, nullptr), requests::kSweepStarted);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(d.click(-1), 1);
    EXPECT_EQ(d.click(-1), 1);
    EXPECT_EQ(d.click(number + 1), 1);
    EXPECT_EQ(d.todo(nullptr, nullptr, nullptr, nullptr, nullptr), requests::kSweepStarted);
    EXPECT_EQ(d.update(SweepSettings::startup()), 1) << "pending request";
    EXPECT_EQ(d.click(number), 0);
    EXPECT_EQ(d.todo(nullptr, nullptr, nullptr, nullptr, nullptr), requests::kNone);
    // Nothing is pending now, yet settings are still refused, because the start of the sweep has
    // been acknowledged.
    EXPECT_EQ(d.update(SweepSettings::startup()), 1) << "sweep under way";
}

TEST(SeqMachine, StopAbandonsTheSweep) {
    Fixture f;
    FFTSeqDomain &d = *f.domain;
    // Six acknowledged requests are the start, then tune, acquire and deliver for step 1, then
    // tune and acquire for step 2. The seventh is left pending when stop is called.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(d.click(-1), 2);
        ASSERT_EQ(d.click(d.requestState().number), 0);
    }
    std::int32_t old = 0;
    ASSERT_EQ(d.click(-1), 2);
    d.todo(&old, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(d.stop(), 0);
    // stop moves the number on, so an acknowledgement still on its way from the host no longer
    // matches.
    EXPECT_EQ(d.requestState().number, old + 1);
    EXPECT_EQ(d.todo(nullptr, nullptr, nullptr, nullptr, nullptr), requests::kNone);
    EXPECT_EQ(d.click(old), 1) << "late acknowledgement";
    // Settings apply now, and the next run starts over.
    SweepSettings s = SweepSettings::startup();
    s.span = 1.0e6;
    EXPECT_EQ(d.update(s), 0);
    EXPECT_EQ(d.directive().steps(), 1);
    ASSERT_EQ(d.click(-1), 2);
    EXPECT_EQ(d.todo(nullptr, nullptr, nullptr, nullptr, nullptr), requests::kSweepStarted);
    EXPECT_EQ(d.click(d.requestState().number), 0);
    // The start was acknowledged just above, so this picks up the same sweep at its first tune
    // request.
    const std::vector<Event> rest = runSweep(d);
    // One step: tune, acquire, deliver, then the trace.
    ASSERT_EQ(rest.size(), 4u);
    EXPECT_EQ(rest.back().request, requests::kReadTrace);
    EXPECT_EQ(rest.back().ackResult, 3);
}

TEST(SeqMachine, RequestNumberWrapsToOne) {
    Fixture f;
    FFTSeqDomain &d = *f.domain;
    // Set by hand to get near the limit: the next two requests get INT32_MAX and then 1. Zero and
    // the negative numbers are skipped, and -1 could not serve as a number because click takes it
    // as the order to run.
    d.requestState().number = INT32_MAX - 1;
    ASSERT_EQ(d.click(-1), 2);
    EXPECT_EQ(d.requestState().number, INT32_MAX);
    ASSERT_EQ(d.click(INT32_MAX), 0);
    ASSERT_EQ(d.click(-1), 2);
    EXPECT_EQ(d.requestState().number, 1);
    EXPECT_EQ(d.todo(nullptr, nullptr, nullptr, nullptr, nullptr), requests::kTune);
    ASSERT_EQ(d.click(1), 0);
    // stop advances the number too and has to wrap in the same way.
    d.requestState().number = INT32_MAX;
    d.stop();
    EXPECT_EQ(d.requestState().number, 1);
}

TEST(SeqMachine, PairedStepsTuneTwoFrequencies) {
    SweepSettings s = SweepSettings::startup();
    s.pairedSteps = 1;
    s.span = 10.0e6;
    Fixture f(s);
    const FFTDirective &dir = f.domain->directive();
    ASSERT_TRUE(dir.pairedStepsOn());
    std::vector<double> tunes;
    const std::vector<Event> ev = runSweep(*f.domain, &tunes);
    EXPECT_EQ(ev.back().ackResult, 3);
    // runSweep puts both frequencies of a pair into one list, so index k belongs to step k + 1
    // whether or not that step was paired.
    ASSERT_EQ(static_cast<int>(tunes.size()), dir.steps());
    for (int k = 0; k < dir.steps(); ++k) EXPECT_DOUBLE_EQ(tunes[k], dir.firstOffset() + k * dir.stepSize());
    // Chunks carry consecutive steps, paired ones as (n - 1, n).
    int next = 1, pairs = 0;
    // Follows the steps without gaps: a single step 1 moves next to 2, and a pair (2, 3) then
    // moves it to 4.
    for (const RecordingProcessor::Processed &p : f.proc->processed) {
        EXPECT_EQ(p.stepA, next);
        if (p.stepB >= 0) {
            EXPECT_EQ(p.stepB, p.stepA + 1);
            ++pairs;
        }
        next = (p.stepB >= 0 ? p.stepB : p.stepA) + 1;
    }
    EXPECT_EQ(next, dir.steps() + 1);
    // Without a pair among the chunks the loop would hold for an unpaired sweep as well.
    EXPECT_GT(pairs, 0);
}

TEST(SeqMachine, RepeatedStepsAcquireWithoutTuning) {
    Fixture f;
    f.proc->repeatsPerStep = 1;  // every step needs a second acquisition
    const int n = f.domain->directive().steps();
    std::vector<double> tunes;
    const std::vector<Event> ev = runSweep(*f.domain, &tunes);
    EXPECT_EQ(ev.back().ackResult, 3);
    EXPECT_EQ(static_cast<int>(tunes.size()), n) << "a repeat tunes nothing";
    int acquires = 0;
    for (const Event &e : ev) acquires += e.request == requests::kAcquire;
    EXPECT_EQ(acquires, 2 * n);
    ASSERT_EQ(static_cast<int>(f.proc->processed.size()), 2 * n);
    // Two chunks in a row carry the same step: k = 0 and 1 give step 1, k = 2 and 3 give step 2.
    for (int k = 0; k < 2 * n; ++k) EXPECT_EQ(f.proc->processed[k].stepA, k / 2 + 1);
}

TEST(SeqMachine, SweepThatFillsNothingStillEnds) {
    Fixture f;
    f.proc->silent = true;
    const std::vector<Event> ev = runSweep(*f.domain);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().request, 0) << "no trace request without points";
    // This is the result of click(-1), not of an acknowledgement: with no points to read there is
    // no final request that could return 3.
    EXPECT_EQ(ev.back().ackResult, 0);
    EXPECT_EQ(f.domain->sweepStatus(), sweepstatus::kComplete);
    // The next run starts a new sweep.
    ASSERT_EQ(f.domain->click(-1), 2);
    EXPECT_EQ(f.domain->todo(nullptr, nullptr, nullptr, nullptr, nullptr), requests::kSweepStarted);
}

TEST(SeqMachine, DepositWithoutCurrentChunkCopiesNothing) {
    SweepSettings s = SweepSettings::startup();
    s.span = 1.0e6;  // one step
    Fixture f(s);
    FFTSeqDomain &d = *f.domain;
    AcqHeader header{};
    std::vector<double> a(2 * static_cast<std::size_t>(d.directive().acquisitionLength()), 1.0);
    for (int i = 0; i < 4; ++i) {  // sweep started, tune, acquire, deliver
        ASSERT_EQ(d.click(-1), 2);
        // Samples go in only while the deliver request is pending, the fourth of the sweep.
        if (i == 3) {
            EXPECT_TRUE(d.deposit(a.data(), &header, nullptr));
        }
        ASSERT_EQ(d.click(d.requestState().number), 0);
    }
    ASSERT_EQ(d.click(-1), 2);
    EXPECT_EQ(d.todo(nullptr, nullptr, nullptr, nullptr, nullptr), requests::kReadTrace);
    EXPECT_EQ(d.currentChunk(), nullptr) << "the only step is acquired";
    // With no chunk to write to, deposit reports false, and the host learns that its samples were
    // not taken.
    EXPECT_FALSE(d.deposit(a.data(), &header, nullptr));
}

}  // namespace
}  // namespace specproc
