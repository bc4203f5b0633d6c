/*
 * Checks how BuckInterp turns an FFT sweep, one step at a time, into a single trace of display
 * buckets. An FFTDirective supplies the geometry; after configure and reset, each step calls
 * beginChunk for a ConvChunk record, fills its bins and calls convert. Signal handling wraps that
 * core: searching, exporting and edge marking work on the bins before conversion, while redrawing
 * and edge merging raise buckets after it. Three records rotate, so a step can still reach its
 * predecessor. bucketGeometry() takes no converter argument, so the tests read it after
 * configuring the converter under test.
 */
#include "pipeline/convchunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/memaccount.h"
#include "pipeline/buckinterp.h"
#include "plan/fftdirective.h"
#include "specproc/buckets.h"
#include "testsupport.h"

namespace specproc {
namespace {

// A directive on a 10 kHz bin grid (2.56 MHz sampled, 256-point FFT) whose
// steps are whole numbers of bins, so every step's bins fall on one global
// grid and differently stepped sweeps see the same spectrum.
std::unique_ptr<FFTDirective> gridDirective(double bucketSpacing, int points, double usablePercent,
                                            int detector, int averageType = 0) {
    auto d = std::make_unique<FFTDirective>(0);
    for (int i : {7, 8, 9, 15}) d->setDiag(i, 1.0);  // signal lock off, steps not widened
    SweepSettings s;
    s.sampleRate = 2560000.0;
    s.rbw = 30000.0;
    s.points = points;
    // The points sit on both ends of the span, so there is one spacing fewer than there are
    // points: 175 points at 30 kHz give 174 * 30 kHz = 5.22 MHz.
    s.span = bucketSpacing * (points - 1);
    // This percentage is what the tests use to pick the step count: for 175 points at 30 kHz, 80
    // gives 3 steps, 45 gives 5 and 14 gives 15.
    s.usablePercent = usablePercent;
    s.detector = detector;
    s.averageType = averageType;
    d->configure(s);
    return d;
}

// Global spectrum: bin g (relative to the span centre) of a random table.
struct Spectrum {
    std::vector<double> values;
    long origin;
    // The fixed seed makes the table repeatable, so differently stepped sweeps and the host
    // conversion can be compared on identical values.
    explicit Spectrum(unsigned seed) : values(4000), origin(2000) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-80.0, -40.0);
        for (double &v : values) v = u(rng);
    }
    // Valid for g from -2000 to 1999; there is no range check, so a directive with a wider sweep
    // needs a larger table and origin.
    double at(long g) const { return values[g + origin]; }
};

// Runs one sweep through the converter; the trace is every record's buckets in turn.
std::vector<double> sweep(FFTDirective &d, BuckInterp &bi, const Spectrum &spectrum) {
    bi.configure(&d);
    bi.reset();
    std::vector<double> trace;
    const int k = d.binsKept();
    const double bw = d.binWidth();
    for (int step = 1; step <= d.steps(); ++step) {
        const double f = d.firstOffset() + (step - 1) * d.stepSize();
        ConvChunk &r = bi.beginChunk(f);
        // Chunk numbers start at 1, whereas the record index and the chunk counter start at 0.
        EXPECT_EQ(r.chunkNumber, step);
        r.binVec.resize(k);
        // Puts the step frequency on bin k / 2 of the record. The division gives a whole number of
        // bins on this grid, and lround only removes floating-point error.
        const long first = std::lround(f / bw) - k / 2;
        for (int j = 0; j < k; ++j) r.binVec.data()[j] = spectrum.at(first + j);
        r.binVec.attributes().yUnit = units::kYDb;
        r.exBinVec.resize(0);
        bi.convert(r);
        // Each record has to start where the trace so far ends; a gap would lose a bucket and an
        // overlap would double one.
        EXPECT_EQ(r.firstBucket, static_cast<int>(trace.size()));
        // Copied out at once because the record is handed out again three chunks later.
        for (int i = 0; i < r.bucketCount(); ++i) trace.push_back(r.buckVec.data()[i]);
        // The sweep must report itself done after the last step and not one step sooner.
        EXPECT_EQ(bi.sweepDone(), step == d.steps());
    }
    return trace;
}

TEST(BuckInterpTest, GeometryFollowsTheDirective) {
    auto d = gridDirective(30000.0, 175, 14.0, 1);
    ASSERT_DOUBLE_EQ(d->binWidth(), 10000.0);
    ASSERT_EQ(d->steps(), 15);
    BuckInterp bi(2048);
    bi.configure(d.get());
    const BucketGeometry &g = bucketGeometry();
    EXPECT_TRUE(g.usable);
    EXPECT_DOUBLE_EQ(bi.binsPerBucket(), 3.0);
    // One step is 35 bins or 350 kHz, and 350 / 30 = 11.67 buckets. The fraction matters: step
    // edges fall inside buckets, so ownership cannot be a fixed count per record.
    EXPECT_NEAR(bi.bucketsPerStep(), d->stepSize() / d->bucketSpacing(), 1e-12);
    EXPECT_NEAR(bi.bucketsPerStep(), 175.0 / 15.0, 1e-12);
    EXPECT_NEAR(g.edgeOffset, 0.0, 1e-9);  // the steps cover the span exactly
    // Chunk centres, in bucket coordinates, sit on the step frequencies.
    for (int k = 1; k <= 15; ++k) {
        // The 87 is the middle bucket, (175 - 1) / 2. Step 1 lies 7 steps left of the centre at
        // -2.45 MHz, which is -81.67 buckets, so its centre is at bucket coordinate 5.33.
        const double f = d->firstOffset() + (k - 1) * d->stepSize();
        EXPECT_NEAR(g.chunkCentre(k), f / d->bucketSpacing() + 87.0, 1e-9) << k;
    }
}

TEST(BuckInterpTest, FirstChunkOfExactlyCoveringStepsOwnsItsWholeBuckets) {
    auto d = gridDirective(30000.0, 175, 14.0, 1);
    BuckInterp bi(2048);
    bi.configure(d.get());
    bi.reset();
    ConvChunk &r = bi.beginChunk(d->firstOffset());
    r.binVec.resize(d->binsKept());
    bi.convert(r);
    EXPECT_EQ(r.firstBucket, 0);
    // The first step covers bucket coordinates -0.5 to 11.17. Bucket 10 ends at 10.5 and is
    // complete, while bucket 11 would need 11.5 and is left to the next record. That gives
    // floor(10.67) + 1 = 11 buckets.
    EXPECT_EQ(r.bucketCount(), static_cast<int>(std::floor(bi.bucketsPerStep() - 1)) + 1);
    EXPECT_EQ(bi.lastBucket(), static_cast<int>(std::floor(bi.bucketsPerStep() - 1)));
}

TEST(BuckInterpTest, RecordsRotateAndEveryBucketIsOwnedOnce) {
    auto d = gridDirective(50000.0, 63, 8.5, 3);
    ASSERT_EQ(d->steps(), 15);
    BuckInterp bi(2048);
    bi.configure(d.get());
    bi.reset();
    int owned = 0;
    for (int step = 1; step <= d->steps(); ++step) {
        // Looked up before beginChunk, which advances the counter. At step 1 the counter is 0 and
        // the previous record is (0 + 2) % 3 = 2, which is (step + 1) % 3.
        ConvChunk &expectedPrevious = bi.record((step + 1) % 3);
        EXPECT_EQ(&bi.previousRecord(), &expectedPrevious);
        // The frequency can stay 0 here because bucket ownership follows the chunk number, not the
        // frequency passed in.
        ConvChunk &r = bi.beginChunk(0.0);
        EXPECT_EQ(&r, &bi.record((step - 1) % 3));
        r.binVec.resize(d->binsKept());
        bi.convert(r);
        EXPECT_EQ(r.firstBucket, owned);
        // The running sum doubles as the expected first bucket of the next record, so equality at
        // each step proves that the records tile the trace without gaps or overlaps.
        owned += r.bucketCount();
        EXPECT_EQ(bi.lastBucket(), owned - 1);
    }
    EXPECT_EQ(owned, 63);
    EXPECT_TRUE(bi.sweepDone());
    // A sweep restarted: the counters go back.
    bi.reset();
    EXPECT_EQ(bi.chunkCounter(), 0);
    EXPECT_EQ(bi.lastBucket(), -1);
    EXPECT_FALSE(bi.sweepDone());
}

TEST(BuckInterpTest, RecordRotationFollowsTheChunkCounterAcrossResets) {
    // Current record chunkCounter % 3, previous (chunkCounter + 2) % 3, for
    // sweeps cut short at every phase of the rotation and then restarted.
    BuckInterp bi(16);
    // The rotation needs neither a directive nor bins, so the converter is never configured. The
    // chunk counts end on each of the three remainders, so a reset that failed to return to record
    // 0 would show.
    for (const int chunks : {0, 1, 2, 3, 4, 5, 7, 11}) {
        bi.reset();
        for (int k = 0; k <= chunks; ++k) {
            SCOPED_TRACE(testing::Message() << chunks << " " << k);
            ASSERT_EQ(bi.chunkCounter(), k);
            EXPECT_EQ(&bi.currentRecord(), &bi.record(k % 3));
            EXPECT_EQ(&bi.previousRecord(), &bi.record((k + 2) % 3));
            // The last pass begins no chunk; it just inspects the state left by the final
            // beginChunk. After that call currentRecord() already names the record to be handed
            // out next, not the one in use.
            if (k < chunks) {
                EXPECT_EQ(&bi.beginChunk(0.0), &bi.record(k % 3));
            }
        }
    }
}

TEST(BuckInterpTest, RecordWithoutBucketsStillCountsItsChunk) {
    // Three buckets over 15 steps: most steps own none.
    auto d = gridDirective(1000000.0, 10, 8.5, 1);
    BuckInterp bi(2048);
    bi.configure(d.get());
    bi.reset();
    ASSERT_LT(bi.bucketsPerStep(), 1.0);
    int owned = 0, empty = 0;
    for (int step = 1; step <= d->steps(); ++step) {
        ConvChunk &r = bi.beginChunk(0.0);
        r.binVec.resize(d->binsKept());
        // A ramp in which a bin's value is its own index, so the value found in a bucket tells
        // which bin it came from.
        for (int j = 0; j < r.binCount(); ++j) r.binVec.data()[j] = j;
        bi.convert(r);
        // Fewer buckets than steps: a bucket shows the first bin of the own region.
        const double start = std::ceil(r.centreBin() - bucketGeometry().halfStepBins());
        for (int i = 0; i < r.bucketCount(); ++i)
            EXPECT_EQ(r.buckVec.data()[i], i == 0 ? start : 0.0) << step;
        owned += r.bucketCount();
        // Counted to prove that the case of a record without buckets really occurred; the chunk
        // counter has to advance for those records too.
        empty += r.bucketCount() == 0;
        EXPECT_EQ(bi.chunkCounter(), step);
    }
    EXPECT_GT(empty, 0);
    EXPECT_EQ(owned, 10);
    EXPECT_TRUE(bi.sweepDone());
}

struct SplitCase {
    double bucketSpacing;
    int points;
    int detector;
    int averageType;
};

// The parameters pair a bucket grid with a detector and averaging type; the step count varies
// inside the test, since the traces have to be compared with one another.
class BuckInterpSplitTest : public ::testing::TestWithParam<SplitCase> {};

// The same spectrum swept in 3, 5 or 15 steps (with buckets straddling the
// step edges for some) gives the same trace: nothing lost or doubled.
TEST_P(BuckInterpSplitTest, StepCountDoesNotChangeTheTrace) {
    const SplitCase c = GetParam();
    const Spectrum spectrum(42u);
    // Chosen together with the steps array below: each percentage must produce the step count at
    // the same index, which is asserted before the sweep runs.
    const double percents[] = {c.points == 175 ? 80.0 : 45.0, c.points == 175 ? 45.0 : 28.0,
                               c.points == 175 ? 14.0 : 8.5};
    const int steps[] = {3, 5, 15};
    std::vector<std::vector<double>> traces;
    bool straddled = false;
    for (int i = 0; i < 3; ++i) {
        auto d = gridDirective(c.bucketSpacing, c.points, percents[i], c.detector, c.averageType);
        ASSERT_DOUBLE_EQ(d->binWidth(), 10000.0);
        ASSERT_EQ(d->steps(), steps[i]);
        ASSERT_NEAR(std::fmod(d->stepSize() / d->binWidth(), 1.0), 0.0, 1e-9);
        const double bps = d->stepSize() / d->bucketSpacing();
        // A fractional number of buckets per step puts some step edges inside a bucket. For 175 /
        // 15 = 11.67 the distance to the nearest whole number is 0.33, well above the 0.1
        // threshold.
        straddled = straddled || std::fabs(bps - std::round(bps)) > 0.1;
        BuckInterp bi(2048);
        traces.push_back(sweep(*d, bi, spectrum));
        ASSERT_EQ(traces.back().size(), static_cast<size_t>(c.points));
    }
    // Without a straddled bucket the comparison would pass even if partial buckets were joined
    // wrongly, so the parameters must include such a split.
    EXPECT_TRUE(straddled);
    // The first trace, from the 3-step sweep, is the reference for the other two.
    for (int i = 1; i < 3; ++i)
        for (int b = 0; b < c.points; ++b)
            EXPECT_NEAR(traces[i][b], traces[0][b], 1e-9) << steps[i] << " steps, bucket " << b;
}

INSTANTIATE_TEST_SUITE_P(EveryDetector, BuckInterpSplitTest,
                         ::testing::Values(SplitCase{30000.0, 175, 0, 0}, SplitCase{30000.0, 175, 1, 0},
                                           SplitCase{30000.0, 175, 2, 0}, SplitCase{30000.0, 175, 3, 0},
                                           SplitCase{30000.0, 175, 3, 1}, SplitCase{30000.0, 175, 4, 0},
                                           SplitCase{50000.0, 63, 0, 0}, SplitCase{50000.0, 63, 1, 0},
                                           SplitCase{50000.0, 63, 2, 0}, SplitCase{50000.0, 63, 3, 2},
                                           SplitCase{50000.0, 63, 4, 0}));

TEST(BuckInterpTest, SweepMatchesTheHostConversionOfTheWholeRow) {
    const Spectrum spectrum(7u);
    for (int detector : {1, 3}) {
        auto d = gridDirective(30000.0, 175, 14.0, detector);
        BuckInterp bi(2048);
        const std::vector<double> trace = sweep(*d, bi, spectrum);
        // Bucket 0 is centred 87 buckets of 3 bins left of the span centre.
        std::vector<double> row(600);
        // Row bin 0 is global bin -87 * 3 = -261, the centre of bucket 0. The 175 buckets need
        // about 525 bins, so 600 leave room at the right end.
        for (int j = 0; j < 600; ++j) row[j] = spectrum.at(j - 261);
        std::vector<double> buckets(175);
        processBinsToBuckets(600, row.data(), 175, buckets.data(), 1.0, 3.0, detector, 0);
        // The end buckets are left out. Bucket 0 reaches 1.5 bins to either side of row bin 0, so
        // the row lacks the bins of its left part, whereas the sweep has them.
        for (int b = 1; b < 174; ++b) EXPECT_NEAR(trace[b], buckets[b], 1e-9) << detector << " bucket " << b;
    }
}

TEST(BuckInterpTest, PeakWithFewBinsPerBucketIsRefinedOnlyInThePipeline) {
    auto d = gridDirective(30000.0, 175, 14.0, 0);  // 3 bins per bucket
    BuckInterp bi(2048);
    bi.configure(d.get());
    bi.reset();
    ConvChunk &r = bi.beginChunk(d->firstOffset());
    const int k = d->binsKept();
    r.binVec.resize(k);
    r.binVec.fill(-80.0);
    // A peak at bin 20 leaning right, its vertex at 20 + 1/6.
    double *b = r.binVec.data();
    b[19] = -40.0;
    b[20] = -30.0;
    b[21] = -35.0;
    // Copied before convert, so the host conversion further down gets the raw bins whatever
    // convert does to the record.
    std::vector<double> bins(b, b + k);
    bi.convert(r);
    const BucketGeometry &g = bucketGeometry();
    // Vertex of the parabola through -40, -30 and -35: the curvature is -40 + 60 - 35 = -15, so
    // the top is -30 + 25 / 120 = -29.79 dB, at an offset of -5 / -30 = 1/6 bin.
    const double vertex = -30.0 - (-40.0 + 35.0) * (-40.0 + 35.0) / (8 * (-40.0 + 60.0 - 35.0));
    // Converts the vertex from bins to bucket coordinates about the chunk centre; adding 0.5
    // before floor picks the nearest bucket.
    const int bucket =
        static_cast<int>(std::floor((20.0 + 1.0 / 6.0 - r.centreBin()) / 3.0 + g.chunkCentre(1) + 0.5));
    ASSERT_GE(bucket, 0);
    ASSERT_LT(bucket, r.bucketCount());
    EXPECT_NEAR(r.buckVec.data()[bucket], vertex, 1e-12);
    // The host's conversion interpolates only: never above the peak bin here.
    const double p0 = (0 - g.chunkCentre(1)) * 3.0 + r.centreBin();
    const long offset = std::lround(p0);
    ASSERT_NEAR(p0, offset, 1e-9);
    std::vector<double> shifted(bins.begin() + offset, bins.end());
    std::vector<double> host(r.bucketCount());
    processBinsToBuckets(static_cast<uint32_t>(shifted.size()), shifted.data(),
                         static_cast<uint32_t>(host.size()), host.data(), 1.0, 3.0, 0, 0);
    // The host can reach at most the peak bin at -30 dB, 0.21 dB under the vertex, so a margin of
    // 0.1 separates the two results.
    EXPECT_LT(host[bucket], vertex - 0.1);
}

TEST(BuckInterpTest, RecordPathMakesNoHeapCallsOnceSized) {
    {
        const Spectrum spectrum(3u);
        SiglockFactory engine;
        ProgressVector buffer(50, false);
        for (int detector : {0, 1, 2, 3, 4}) {
            auto d = gridDirective(30000.0, 175, 14.0, detector, detector == 3 ? 1 : 0);
            engine.configure(&d->windowVector(), static_cast<double>(d->fftLength()) / d->acquisitionLength(),
                             0);
            BuckInterp bi(2048);
            auto run = [&]() {
                bi.reset();
                buffer.reset();
                const int k = d->binsKept();
                for (int step = 1; step <= d->steps(); ++step) {
                    // Must be fetched before beginChunk advances the counter; afterwards
                    // previousRecord() would return the very record just begun. On the first step
                    // it is record 2, which this sweep has not filled yet.
                    ConvChunk &previousRecord = bi.previousRecord();
                    const double f = d->firstOffset() + (step - 1) * d->stepSize();
                    ConvChunk &r = bi.beginChunk(f);
                    r.binVec.resize(k);
                    const long first = std::lround(f / d->binWidth()) - k / 2;
                    for (int j = 0; j < k; ++j) r.binVec.data()[j] = spectrum.at(first + j);
                    r.binVec.attributes().yUnit = units::kYDb;
                    if (bi.searchSignals(r, engine)) {
                        bi.exportSignals(r, buffer);
                        bi.markEdgeSignals(r);
                    }
                    // convert sizes and fills the buckets that redrawSignals and mergeEdges then
                    // raise, so running it after either of them would overwrite their work.
                    bi.convert(r);
                    bi.redrawSignals(r);
                    bi.mergeEdges(previousRecord, r);
                }
            };
            bi.configure(d.get());
            // The warm-up sweep allocates; the measured sweeps reuse the same three records, so
            // growth in any of their vectors would be counted.
            run();  // the vectors reach their sizes
            long heapCalls = 0;
            {
                dsptest::HeapCounter heap;
                run();
                run();
                // Two sweeps are measured so that a restart after a completed sweep is included.
                // The count is taken out of the block so that the assertion runs after the counter
                // is gone.
                heapCalls = heap.allocations();
            }
            EXPECT_EQ(heapCalls, 0) << "detector " << detector;
        }
    }
}

TEST(BuckInterpTest, UnknownDetectorLeavesTheBucketsAsResized) {
    // The other tests use detectors 0 to 4; 5 matches none of them.
    auto d = gridDirective(30000.0, 175, 14.0, 5);
    BuckInterp bi(2048);
    bi.configure(d.get());
    bi.reset();
    ConvChunk &r = bi.beginChunk(d->firstOffset());
    r.binVec.resize(d->binsKept());
    r.binVec.fill(-33.0);
    bi.convert(r);
    ASSERT_GT(r.bucketCount(), 0);
    // The bins hold a single value, so any detector that ran would leave -33 in a bucket. The test
    // promises nothing about what the buckets hold instead.
    for (int i = 0; i < r.bucketCount(); ++i) EXPECT_NE(r.buckVec.data()[i], -33.0);
}

// ---------------------------------------------------------------- signals

// A directive with a single wide step of 404 bins (2.5 kHz bins).
std::unique_ptr<FFTDirective> wideDirective(int detector, double fftDoublings = -1.0) {
    auto d = std::make_unique<FFTDirective>(0);
    for (int i : {7, 8, 9}) d->setDiag(i, 1.0);
    // A negative argument leaves this setting at its default, so callers who do not care about FFT
    // length can omit it.
    if (fftDoublings >= 0.0) d->setDiag(13, fftDoublings);
    SweepSettings s;
    s.sampleRate = 2560000.0;
    s.rbw = 7500.0;
    s.points = 101;
    // The 101 points are 1 MHz / 100 = 10 kHz or 4 bins apart, and 101 buckets of 4 bins make the
    // 404-bin step.
    s.span = 1000000.0;
    s.detector = detector;
    d->configure(s);
    return d;
}

// Bins that are lobes of the window shape (one window bin per bin) centred on
// the given bins.
void lobes(ConvChunk &r, int count, const std::vector<double> &centres, double levelDb) {
    windowtables::build(SpectralWindow::kDefaultKind);
    const DspVector &w = *windowtables::shape(SpectralWindow::kDefaultKind);
    r.binVec.resize(count);
    for (int j = 0; j < count; ++j) {
        double nearest = 1e9;
        for (double c : centres)
            if (std::fabs(j - c) < std::fabs(j - nearest)) nearest = c;
        // The table holds 64 entries per bin, so a bin 1.5 away from the centre reads position 96.
        // Beyond 4 bins the position stays at the last entry, 256.
        const double t = std::min(256.0, std::fabs(j - nearest) * 64);
        // Capped at 255 so that the entry i + 1 read below is at most 256; at t = 256 the
        // interpolation then returns exactly that last entry.
        const int i = std::min(255, static_cast<int>(t));
        const double value = w.data()[i] + (w.data()[i + 1] - w.data()[i]) * (t - i);
        // The table is in linear power, hence 10 * log10. The floor keeps the logarithm finite
        // where the table reaches zero, at 120 dB below the level.
        r.binVec.data()[j] = levelDb + 10.0 * std::log10(std::max(value, 1e-12));
    }
    r.binVec.attributes().yUnit = units::kYDb;
}

// The wide single-step geometry, its converter after a sweep reset and an
// engine for one FFT bin per window bin.
struct WideSearch {
    WideSearch() {
        bi.configure(d.get());
        bi.reset();
        windowtables::build(SpectralWindow::kDefaultKind);
        engine.configure(windowtables::shape(SpectralWindow::kDefaultKind), 1.0, 0);
    }
    // The default initialisers of the members run before the constructor body, so the body can use
    // them although they are declared after it. The directive comes first and is therefore
    // destroyed last, after the converter that was given its raw pointer.
    std::unique_ptr<FFTDirective> d = wideDirective(0);
    BuckInterp bi{2048};
    SiglockFactory engine;
};

TEST(BuckInterpSignalTest, SearchStopsAtFiftySignalsAndExportsWholePairs) {
    WideSearch w;
    const std::unique_ptr<FFTDirective> &d = w.d;
    BuckInterp &bi = w.bi;
    SiglockFactory &engine = w.engine;
    ASSERT_EQ(d->steps(), 1);
    ConvChunk &r = bi.beginChunk(1.0e9);
    const int count = 450;
    const double half = d->stepSize() / d->binWidth() / 2;
    ASSERT_GT(half, 190.0);
    std::vector<double> centres;
    // Bins 35 to 413 in steps of 6 give 64 tones. The region runs from 23 to 427, so they all
    // qualify and the limit of 50 is what ends the search.
    for (int c = 225 - 190; c < 225 + 190; c += 6) centres.push_back(c);
    ASSERT_GT(centres.size(), 55u);
    lobes(r, count, centres, -20.0);
    EXPECT_TRUE(bi.searchSignals(r, engine));
    EXPECT_EQ(r.signalCount, 50);
    // The entry after the last signal stays marked as not found, so the array needs room for one
    // more than the limit.
    EXPECT_EQ(r.signals[50].found, 0);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(r.signals[i].peakBin, centres[i]) << i;
        EXPECT_NEAR(r.signals[i].level, -20.0, 1e-9);
    }

    // Signals are exported as pairs of bin and frequency. Of 51 places, 25 pairs fill 50, and the
    // odd place left over must not receive half a pair.
    ProgressVector buffer(51, false);
    bi.exportSignals(r, buffer);
    ASSERT_EQ(buffer.written(), 50);
    for (int i = 0; i < 25; ++i) {
        EXPECT_DOUBLE_EQ(buffer.data()[2 * i], centres[i]);
        // Bin 225 is the centre of 450 bins and carries the chunk frequency. The first tone at bin
        // 35 is -190 * 2.5 kHz, or 475 kHz below 1 GHz.
        EXPECT_DOUBLE_EQ(buffer.data()[2 * i + 1], (centres[i] - 225) * d->binWidth() + 1.0e9);
    }
    bi.exportSignals(r, buffer);  // full: nothing more
    EXPECT_EQ(buffer.written(), 50);

    // Restarting the record forgets the signals.
    r.start(2, 0.0);
    EXPECT_EQ(r.signalCount, 0);
    for (const SignalRecord &s : r.signals) EXPECT_EQ(s.found, 0);
}

TEST(BuckInterpSignalTest, SignalsOutsideTheOwnRegionAreNotAccepted) {
    WideSearch w;
    const std::unique_ptr<FFTDirective> &d = w.d;
    BuckInterp &bi = w.bi;
    SiglockFactory &engine = w.engine;
    ConvChunk &r = bi.beginChunk(0.0);
    const double lo = 225 - d->stepSize() / d->binWidth() / 2;  // 23
    ASSERT_EQ(lo, 23.0);
    // Just beyond the boundary slack on each side: the neighbours' tones.
    const double slack = BuckInterp::kBoundarySlack;
    lobes(r, 450, {lo - slack - 0.3, 100, 300, 450 - lo + slack + 0.3}, -20.0);
    // The outer tone's lobe has died away by the start of the record, so the tone is a complete
    // peak there and is rejected for its position, not because it is cut off.
    ASSERT_LT(r.binVec.data()[0], -50.0);
    EXPECT_TRUE(bi.searchSignals(r, engine));
    ASSERT_EQ(r.signalCount, 2);
    EXPECT_EQ(r.signals[0].peakBin, 100);
    EXPECT_EQ(r.signals[1].peakBin, 300);
    EXPECT_EQ(r.signals[2].found, 0);

    ConvChunk &quiet = bi.beginChunk(0.0);
    quiet.binVec.resize(450);
    // A flat record has no peak, and the search reports that by returning false.
    quiet.binVec.fill(-90.0);
    EXPECT_FALSE(bi.searchSignals(quiet, engine));
}

TEST(BuckInterpSignalTest, ToneOnTheBoundaryIsTakenByOneStepOnly) {
    // Two neighbouring records, the second centred one step above the first:
    // bin 427 of the first and bin 23 of the second are the same frequency.
    WideSearch w;
    const std::unique_ptr<FFTDirective> &d = w.d;
    BuckInterp &bi = w.bi;
    SiglockFactory &engine = w.engine;
    const double steps = d->stepSize() / d->binWidth();  // 404 bins
    const double edge = 225 + steps / 2;
    ConvChunk &first = bi.beginChunk(0.0);
    // Measured a little beyond the first record's region, still its own.
    lobes(first, 450, {100, edge + 0.3}, -20.0);
    ASSERT_TRUE(bi.searchSignals(first, engine));
    ASSERT_EQ(first.signalCount, 2);
    EXPECT_EQ(first.signals[1].peakBin, 427);
    EXPECT_EQ(first.rightEdgeSignal, 0);  // flags come later, from markEdgeSignals
    bi.markEdgeSignals(first);
    EXPECT_EQ(first.rightEdgeSignal, 1);

    ConvChunk &second = bi.beginChunk(d->stepSize());
    lobes(second, 450, {edge + 0.3 - steps, 300}, -20.0);  // the same tone, and one more
    // Passing the neighbour's record lets the search drop a tone which that neighbour has already
    // accepted.
    ASSERT_TRUE(bi.searchSignals(second, engine, &first));
    ASSERT_EQ(second.signalCount, 1);
    EXPECT_EQ(second.signals[0].peakBin, 300);
    // Without the neighbour's record it is this step's.
    second.start(2, d->stepSize());
    ASSERT_TRUE(bi.searchSignals(second, engine));
    ASSERT_EQ(second.signalCount, 2);
    EXPECT_EQ(second.signals[0].peakBin, 23);
}

TEST(BuckInterpSignalTest, EdgeFlagsReachSevenPointThreeTwoBins) {
    auto d = wideDirective(0, 1.0);  // FFT doubled: 3.3 FFT bins per window bin
    BuckInterp bi(2048);
    bi.configure(d.get());
    bi.reset();
    ConvChunk &r = bi.beginChunk(0.0);
    r.binVec.resize(901);
    const double lo = r.centreBin() - d->stepSize() / d->binWidth() / 2;
    const double hi = r.centreBin() + d->stepSize() / d->binWidth() / 2;
    const double r64 = static_cast<double>(d->fftLength()) / d->acquisitionLength();
    ASSERT_GT(r64, 3.0);
    // A lobe that is still within 60 dB where these distances read it.
    DspVector &w = d->windowVector();
    // Falls by 30 dB over 256 entries, so the level condition is met and distance alone decides.
    // Writing to the directive's window takes effect without configuring the converter again.
    for (int i = 0; i < w.points(); ++i) w.data()[i] = std::pow(10.0, -3.0 * i / 256.0);
    struct Case {
        double fromEdge;
        bool flagged;
    } cases[] = {{7.32 - 1e-9, true}, {7.33, false}, {0.0, true}, {3.0, true}};
    // Both signals sit equally far inside their own edge, so each case tests the left and right
    // flags together. The 1e-9 in the first case keeps rounding from pushing it over the limit.
    for (const Case &c : cases) {
        r.start(1, 0.0);
        r.signalCount = 2;
        auto place = [](SignalRecord &s, double p) {
            // Splits a position into the nearest bin and a remainder from -0.5 to just under 0.5.
            s.peakBin = static_cast<int>(std::floor(p + 0.5));
            s.fraction = p - s.peakBin;
            s.found = 1;
        };
        place(r.signals[0], lo + c.fromEdge);
        place(r.signals[1], hi - c.fromEdge);
        bi.markEdgeSignals(r);
        EXPECT_EQ(r.leftEdgeSignal, c.flagged ? 1 : 0) << c.fromEdge;
        EXPECT_EQ(r.rightEdgeSignal, c.flagged ? 1 : 0) << c.fromEdge;
    }
    // A lobe that has fallen by more than 60 dB there flags nothing.
    for (int i = 0; i < w.points(); ++i) w.data()[i] = std::pow(10.0, -10.0 * i / 64.0);
    r.start(1, 0.0);
    r.signalCount = 1;
    // About 7 bins from the edge is within reach, so it is the level condition alone that rejects
    // this signal.
    r.signals[0].peakBin = static_cast<int>(lo) + 7;
    r.signals[0].fraction = 0.0;
    bi.markEdgeSignals(r);
    EXPECT_EQ(r.leftEdgeSignal, 0);
}

TEST(BuckInterpSignalTest, PeakRedrawRaisesTheNearestBucketAndCarriesBeyondTheRecord) {
    auto d = wideDirective(0);
    BuckInterp bi(2048);
    bi.configure(d.get());
    bi.reset();
    ConvChunk &r = bi.beginChunk(0.0);
    r.binVec.resize(d->binsKept());
    r.binVec.fill(-80.0);
    bi.convert(r);
    const int n = r.bucketCount();
    ASSERT_EQ(n, 101);
    for (int i = 0; i < n; ++i) r.buckVec.data()[i] = -80.0;
    const BucketGeometry &g = bucketGeometry();
    // A signal on bucket 40's centre at -20.5 dB (effective).
    const double p = (40 - g.chunkCentre(1)) * g.binsPerBucket + r.centreBin();
    SignalRecord &s = r.signals[0];
    s.peakBin = static_cast<int>(std::floor(p));
    s.fraction = p - s.peakBin;
    s.level = -20.0;
    // Subtracted from the level, which gives the effective -20.0 - 0.5 = -20.5 expected in the
    // bucket.
    s.sixth = 0.5;
    s.found = 1;
    r.signalCount = 1;
    bi.redrawSignals(r);
    EXPECT_DOUBLE_EQ(r.buckVec.data()[40], -20.5);
    EXPECT_TRUE(bi.filled(40));
    EXPECT_FALSE(bi.filled(41));
    // Buckets beside the peak follow the parabola through the neighbouring bins.
    for (int i = 0; i < n; ++i) {
        if (i != 40) {
            EXPECT_LE(r.buckVec.data()[i], -20.5) << i;
        }
    }
    // Marked now: only a higher level replaces it.
    s.level = -20.2;
    s.sixth = 0.0;
    r.buckVec.data()[40] = -20.0;
    bi.redrawSignals(r);
    EXPECT_DOUBLE_EQ(r.buckVec.data()[40], -20.0);
}

// Places one signal of effective level `level` at bucket coordinate x of the
// record, with both neighbouring bins 3 dB below and symmetric about it.
void placeSignal(ConvChunk &r, double x, double level) {
    const BucketGeometry &g = bucketGeometry();
    // x counts from the record's own first bucket, so firstBucket is added to reach trace
    // coordinates before converting to bins.
    const double p = (x + r.firstBucket - g.chunkCentre(r.chunkNumber)) * g.binsPerBucket + r.centreBin();
    SignalRecord &s = r.signals[0];
    s.peakBin = static_cast<int>(std::floor(p));
    s.fraction = p - s.peakBin;
    s.level = level;
    s.sixth = 0.0;
    s.found = 1;
    r.signalCount = 1;
    // The offsets choose bins on both sides of the peak whether or not it falls on a bin: position
    // 20.5 sets bins 20 and 21, and position 20.0 sets 19 and 21.
    r.binVec.data()[static_cast<int>(std::floor(p - 0.1))] = level - 3.0;
    r.binVec.data()[static_cast<int>(std::floor(p + 1.1))] = level - 3.0;
}

TEST(BuckInterpSignalTest, SampleRedrawDrawsTheParabolaThroughTheSignal) {
    auto d = gridDirective(30000.0, 175, 14.0, 1);
    BuckInterp bi(2048);
    bi.configure(d.get());
    bi.reset();
    ConvChunk &r = bi.beginChunk(0.0);
    r.binVec.resize(d->binsKept());
    r.binVec.fill(-90.0);
    bi.convert(r);
    for (int i = 0; i < r.bucketCount(); ++i) r.buckVec.data()[i] = -90.0;
    // Half a bin off a bin centre: the neighbours lie 1/6 bucket either side.
    const BucketGeometry &g = bucketGeometry();
    const double p = std::floor((5.0 - g.chunkCentre(1)) * 3.0 + r.centreBin()) + 1.5;
    const double xp = (p - r.centreBin()) / 3.0 + g.chunkCentre(1);
    placeSignal(r, xp, -10.0);
    bi.redrawSignals(r);
    for (int c = 0; c < r.bucketCount(); ++c) {
        const bool drawn = c >= std::floor(xp - 1.0 / 6) && c <= std::ceil(xp + 1.0 / 6);
        // The factor 36 makes the curve fall 3 dB at 1/6 bucket, since 3 * 36 / 36 = 3. A bucket
        // half a bucket from the peak is drawn 27 dB down, at -37 dB.
        const double expected = drawn ? -10.0 - 3.0 * 36.0 * (c - xp) * (c - xp) : -90.0;
        EXPECT_NEAR(r.buckVec.data()[c], expected, 1e-9) << c;
    }
}

TEST(BuckInterpSignalTest, RedrawLevelBeyondTheRecordGoesToTheNextRecord) {
    auto d = gridDirective(30000.0, 175, 14.0, 0);
    BuckInterp bi(2048);
    bi.configure(d.get());
    bi.reset();
    ConvChunk &a = bi.beginChunk(0.0);
    a.binVec.resize(d->binsKept());
    a.binVec.fill(-90.0);
    bi.convert(a);
    ASSERT_EQ(a.bucketCount(), 11);
    placeSignal(a, 11.2, -12.0);  // nearest bucket 11: the next record's first
    bi.redrawSignals(a);
    // Bucket 11 is outside this record, so it must not be marked yet; the level is held until the
    // record owning the bucket is redrawn.
    EXPECT_FALSE(bi.filled(11));
    ConvChunk &b = bi.beginChunk(0.0);
    b.binVec.resize(d->binsKept());
    b.binVec.fill(-90.0);
    bi.convert(b);
    ASSERT_EQ(b.firstBucket, 11);
    // This record has no signals of its own, yet the carried level is applied here, so
    // redrawSignals must be called for records without signals too.
    bi.redrawSignals(b);
    EXPECT_DOUBLE_EQ(b.buckVec.data()[0], -12.0);
    EXPECT_TRUE(bi.filled(11));
}

TEST(BuckInterpSignalTest, NarrowNormalRedrawUsesTheEvenBucketNearestThePeak) {
    auto d = gridDirective(100000.0, 63, 28.0, 4);
    // The condition under which the even-bucket rule is exercised: 30 kHz resolution against 0.355
    // * 100 kHz = 35.5 kHz.
    ASSERT_LT(d->rbw(), 0.355 * d->bucketSpacing());
    BuckInterp bi(2048);
    bi.configure(d.get());
    bi.reset();
    ConvChunk &a = bi.beginChunk(0.0);
    a.binVec.resize(d->binsKept());
    a.binVec.fill(-90.0);
    bi.convert(a);
    ConvChunk &b = bi.beginChunk(0.0);
    b.binVec.resize(d->binsKept());
    b.binVec.fill(-90.0);
    bi.convert(b);
    ASSERT_GE(b.bucketCount(), 3);
    for (int i = 0; i < b.bucketCount(); ++i) b.buckVec.data()[i] = -90.0;
    // Trace bucket nearest the peak odd: the level goes to the even one at or after it.
    const int odd = (b.firstBucket % 2 == 1) ? b.firstBucket : b.firstBucket + 1;
    placeSignal(b, odd - b.firstBucket + 0.1, -15.0);
    bi.redrawSignals(b);
    for (int i = 0; i < b.bucketCount(); ++i)
        EXPECT_EQ(b.buckVec.data()[i], b.firstBucket + i == odd + 1 ? -15.0 : -90.0) << i;
}

TEST(BuckInterpSignalTest, EdgeMergeRaisesTheNeighbourWithTheSkirt) {
    auto d = gridDirective(30000.0, 175, 14.0, 1);
    BuckInterp bi(2048);
    bi.configure(d.get());
    bi.reset();
    ConvChunk &a = bi.beginChunk(0.0);
    a.binVec.resize(d->binsKept());
    bi.convert(a);
    ConvChunk &b = bi.beginChunk(0.0);
    b.binVec.resize(d->binsKept());
    bi.convert(b);
    ASSERT_GT(bi.bucketsPerStep(), 2.0);
    for (ConvChunk *c : {&a, &b})
        for (int i = 0; i < c->bucketCount(); ++i) c->buckVec.data()[i] = -90.0;
    DspVector &w = d->windowVector();
    for (int i = 0; i < w.points(); ++i) w.data()[i] = std::pow(10.0, -0.5 * i / 256.0);  // -5 dB at 256
    const BucketGeometry &g = bucketGeometry();
    // A signal one bin left of a's right region edge, at -10 dB.
    const double p = a.centreBin() + g.halfStepBins() - 1.0;
    SignalRecord &s = a.signals[0];
    s.peakBin = static_cast<int>(std::floor(p));
    s.fraction = p - s.peakBin;
    s.level = -10.0;
    s.sixth = 0.0;
    s.found = 1;
    a.signalCount = 1;
    // Set by hand in place of markEdgeSignals; this flag is what makes the merge carry the signal
    // into the following record.
    a.rightEdgeSignal = 1;
    bi.mergeEdges(a, b);
    const double r = static_cast<double>(d->fftLength()) / d->acquisitionLength();
    const double xs = (p - a.centreBin()) / g.binsPerBucket + g.chunkCentre(1);
    double previous = 1e9;
    int raised = 0;
    for (int i = 0; i < b.bucketCount(); ++i) {
        const double v = b.buckVec.data()[i];
        // The skirt is contiguous from the shared edge, so the first bucket still at the floor
        // ends it.
        if (v == -90.0) break;
        ++raised;
        // Sample detector: the distance to the bucket centre, one bin added.
        const double dist = (b.firstBucket + i - xs) * g.binsPerBucket;
        const double t = std::min(256.0, std::ceil((dist + 1.0) * 64.0 / r));
        // The window set above loses 5 dB over 256 positions, so position t lowers the signal's
        // -10 dB by 5 * t / 256.
        EXPECT_NEAR(v, -10.0 - 5.0 * t / 256.0, 1e-9) << i;
        EXPECT_LT(v, previous);
        previous = v;
    }
    EXPECT_GT(raised, 1);
    // The previous record is untouched without a left edge signal in b.
    for (int i = 0; i < a.bucketCount(); ++i) EXPECT_EQ(a.buckVec.data()[i], -90.0);
}

}  // namespace
}  // namespace specproc
