// The per-step path of a sweep (deposit, axes, window, transform, step
// planning, chunk hand-over) must not touch the heap once the settings are
// applied and the vectors have reached their size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "core/memaccount.h"
#include "pipeline/acqchunk.h"
#include "plan/fftdirective.h"
#include "plan/freqstepper.h"
#include "specproc/specproc.h"
#include "testsupport.h"

namespace specproc {
namespace {

// Puts an FFTDirective, an AcqChunkRecycler and a FreqStepper together without a domain and
// watches their use of memory. The directive is configured first, because the stepper borrows its
// step plan and the sample buffers take their length from it. Each step then takes a chunk from
// the pool, gives it a step and samples, has the directive window and transform it, and hands it
// back. One test counts heap calls after a warming sweep; the other builds and destroys the parts
// repeatedly and expects an empty allocation table.
TEST(SweepPath, NoHeapCallsOnceConfigured) {
    {
        FFTDirective directive(4096);
        for (int i : {7, 8, 9}) directive.setDiag(i, 1.0);
        SweepSettings s = SweepSettings::startup();
        s.pairedSteps = 1;
        directive.configure(s);
        AcqChunkRecycler pool(4096);
        FreqStepper stepper;
        stepper.attach(&directive.stepPlan());

        const int n = directive.acquisitionLength();
        std::vector<double> a(2 * n, 0.25), b(2 * n, -0.5);
        AcqHeader header{};
        header.hasSecond = 1;
        auto runSweep = [&]() {
            // The loop below takes a chunk once more after its last step and leaves it taken, so
            // each sweep has to free the whole pool first.
            pool.resetAll();
            stepper.restart();
            AcqChunk *current = pool.take();
            int handed = 0;
            while (handed < directive.steps() && current != nullptr) {
                std::int32_t count = 0;
                double offA = 0, offB = 0;
                const std::int32_t r = stepper.nextStep(&count, &offA, &offB);
                handed = count;
                current->setStep(count, offA, r == 2 || r == -2 ? count : -1, offB);
                current->deposit(a.data(), &header, b.data(), n, directive.complexAcquisition());
                current->prepareAxes(directive.effectiveSampleRate());
                directive.applyWindow(current->samplesA());
                directive.transformChunk(current->samplesA());
                current = pool.giveBack(current);
                current = pool.take();
            }
        };
        runSweep();  // vectors reach their size
        long heapCalls = 0;
        {
            dsptest::HeapCounter heap;
            runSweep();
            runSweep();
            heapCalls = heap.allocations();
        }
        EXPECT_EQ(heapCalls, 0);
        // Applying the same settings again is not a hot path, but it keeps
        // the blocks it has.
        const double *window = directive.windowVector().data();
        directive.configure(s);
        // The same address shows that the block was kept and not replaced by one of equal size.
        EXPECT_EQ(directive.windowVector().data(), window);
    }
}

TEST(SweepPath, BuildingAndTearingDownRepeatedlyLeavesNothing) {
    const std::int32_t domains = memaccount::liveDomains();
    for (int round = 0; round < 20; ++round) {
        // The sizes run 0, 2049, 2050, 0 and so on, mixing a zero size with ones that differ from
        // round to round.
        auto directive = std::make_unique<FFTDirective>(round % 3 == 0 ? 0 : 2048 + round);
        auto pool = std::make_unique<AcqChunkRecycler>(round * 100);
        auto stepper = std::make_unique<FreqStepper>();
        SweepSettings s = SweepSettings::startup();
        // Twenty rounds visit each index from 0 to 12 at least once.
        s.windowIndex = round % 13;
        s.rbw = 1000.0 * (1 + round);
        s.pairedSteps = static_cast<std::uint8_t>(round & 1);
        directive->configure(s);
        stepper->attach(&directive->stepPlan());
        pool->resetAll();
        AcqChunk *chunk = pool->take();
        std::vector<double> samples(2 * directive->acquisitionLength(), 1.0);
        AcqHeader header{};
        chunk->deposit(samples.data(), &header, nullptr, directive->acquisitionLength(), true);
        directive->applyWindow(chunk->samplesA());
        directive->transformChunk(chunk->samplesA());
        // Proves that the table does list these vectors, so the zero at the end means something.
        EXPECT_GT(dumpDspVectorAllocInfo(), 0);
        // Destroyed in the reverse order of construction.
        stepper.reset();
        pool.reset();
        directive.reset();
        // Rounds 3, 7, 11, 15 and 19 drop the shared tables, so the round after has to do without
        // them, while other rounds find them kept.
        if (round % 4 == 3) windowtables::release();
    }
    // Round 19 has already released the tables, so this is a second release in a row.
    windowtables::release();
    EXPECT_EQ(dumpDspVectorAllocInfo(), 0);
    EXPECT_EQ(memaccount::liveDomains(), domains);
    EXPECT_EQ(FFTDirective::current(), nullptr);
}

}  // namespace
}  // namespace specproc
