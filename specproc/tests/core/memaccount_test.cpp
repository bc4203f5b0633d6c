/*
 * Checks the bookkeeping behind vector storage: the table of tagged allocations, the failure
 * count, the search for available memory and the count of live domains. Tests create, resize,
 * share and drop DspVector objects, then read the results back through dumpDspVectorAllocInfo and
 * the memaccount functions. Where memory must run out, a scoped HeapLimit swaps in an allocator
 * with a byte cap per request and a budget of 4 KiB blocks. Several expectations are absolute
 * totals, so a test that left a vector alive or a failure uncleared would upset later ones.
 */
#include "core/memaccount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "core/dspvector.h"
#include "specproc/specproc.h"

namespace specproc {
namespace {

namespace ma = memaccount;

// Block allocator that refuses blocks above a size and counts small blocks.
struct LimitedHeap {
    // The limits are static because allocate is a static function with no object to read them
    // from. maxBytes caps a single request, not the sum of requests.
    static inline std::size_t maxBytes = 0;
    static inline int smallBlocksLeft = 0;
    static void *allocate(std::size_t count, std::size_t size) {
        const std::size_t bytes = count * size;
        if (bytes > maxBytes) return nullptr;
        // A request of exactly 4096 bytes uses up the budget whatever it is for. Nothing here sees
        // blocks being freed, so a released block does not raise the budget again.
        if (bytes == 4096) {
            if (smallBlocksLeft <= 0) return nullptr;
            --smallBlocksLeft;
        }
        // The block comes from the C heap, so std::free can release it even after the previous
        // allocator is back in place.
        return std::calloc(count, size);
    }
};

// Scope guard: the limits hold from construction to the end of the block. Vectors created earlier
// keep their storage and meet the limit only when they ask for more.
class HeapLimit {
public:
    HeapLimit(std::size_t maxBytes, int smallBlocks) {
        LimitedHeap::maxBytes = maxBytes;
        LimitedHeap::smallBlocksLeft = smallBlocks;
        previous_ = ma::setBlockAllocator(&LimitedHeap::allocate);
    }
    // Only the allocator goes back. The two limits keep their last values until the next HeapLimit
    // overwrites them.
    ~HeapLimit() { ma::setBlockAllocator(previous_); }

private:
    ma::BlockAllocator previous_;
};

// Complex points take two doubles, so b holds 100 · 2 · 8 = 1600 bytes. The total is not
// truncated, which would give 129 instead of 130.
TEST(AllocationTable, SumsAllocatedStorageInKibibytes) {
    EXPECT_EQ(dumpDspVectorAllocInfo(), 0);
    {
        DspVector a(16384, false);                 // 128 KiB
        DspVector b(100, true);                    // 1600 bytes
        EXPECT_EQ(dumpDspVectorAllocInfo(), 130);  // 132672 / 1024 = 129.56
        DspVector shared(a, true);                 // shares: counted once
        EXPECT_EQ(dumpDspVectorAllocInfo(), 130);
        double buffer[1000] = {};
        DspVector borrowed(buffer, 1000, false, true);  // the caller's memory
        EXPECT_EQ(dumpDspVectorAllocInfo(), 130);
    }
    EXPECT_EQ(dumpDspVectorAllocInfo(), 0);
}

TEST(AllocationTable, TagsAreCutAndEntriesReused) {
    auto a = std::make_unique<DspVector>(4, false);
    auto b = std::make_unique<DspVector>(4, false);
    // The stored tag ends after 13 characters, while the returned value is the entry's index,
    // which stays the same when the vector is tagged again.
    const int ia = a->setTag("ChP ChewBin and more");
    ASSERT_GE(ia, 0);
    EXPECT_STREQ(ma::entryTag(ia), "ChP ChewBin a");
    EXPECT_EQ(a->setTag(nullptr), ia);  // writes nothing
    EXPECT_STREQ(ma::entryTag(ia), "ChP ChewBin a");
    const int ib = b->setTag("CC BinVec");
    const int count = ma::entryCount();
    a.reset();
    EXPECT_EQ(ma::entryCount(), count);  // the count is not lowered
    EXPECT_EQ(ma::entryTag(ia)[0], '\0');
    DspVector c(4, false);
    EXPECT_EQ(c.setTag("again"), ia);  // lowest empty entry, tag cleared first
    EXPECT_STREQ(ma::entryTag(ib), "CC BinVec");
}

// The table must be empty at the start: then entry i belongs to vectors[i] up to 199, the 30 later
// vectors get a negative index from setTag, and the total stops at 200 · 1 KiB.
TEST(AllocationTable, StoragesPast200AreUncountedButWork) {
    std::vector<std::unique_ptr<DspVector>> vectors;
    for (int i = 0; i < 230; ++i) vectors.push_back(std::make_unique<DspVector>(128, false));  // 1 KiB each
    EXPECT_EQ(ma::entryCount(), ma::kTableSize);
    EXPECT_EQ(dumpDspVectorAllocInfo(), 200);
    int untagged = 0;
    for (auto &v : vectors) untagged += v->setTag("x") < 0 ? 1 : 0;
    EXPECT_EQ(untagged, 30);
    vectors.back()->fill(2.0);
    EXPECT_EQ(vectors.back()->mean(), 2.0);
    // A freed entry goes to the next storage that allocates.
    vectors[7].reset();
    vectors.push_back(std::make_unique<DspVector>(128, false));
    // Entry 7 was emptied by the reset above. The vectors beyond the table do not move into it;
    // only a new allocation does.
    EXPECT_EQ(vectors.back()->setTag("late"), 7);
    vectors.clear();
    EXPECT_EQ(dumpDspVectorAllocInfo(), 0);
}

TEST(AllocationFailure, VectorThatCannotGrowEndsEmptyAndIsCounted) {
    ma::clearFailures();
    DspVector v(10, false);
    {
        HeapLimit limit(800, 0);
        v.setSize(50, false, false);  // 400 bytes: fine
        EXPECT_EQ(v.points(), 50);
        EXPECT_EQ(ma::failures(), 0);
        // The refused growth also gives up the 50 points held before: the vector ends empty rather
        // than at its old size.
        v.setSize(101, false, false);  // 808 bytes: refused
        EXPECT_EQ(v.points(), 0);
        EXPECT_EQ(v.allocated(), 0);
        EXPECT_EQ(ma::failures(), 1);
        v.reserve(200, true, true);
        EXPECT_EQ(v.allocated(), 0);
        EXPECT_EQ(ma::failures(), 2);
        // A constructor that gets no storage does not throw; it leaves an empty vector and raises
        // the count like a failed resize.
        DspVector w(1000, false);
        EXPECT_EQ(w.points(), 0);
        EXPECT_EQ(ma::failures(), 3);
    }
    // With the limit gone the same vector grows normally, so a failure does not spoil it for later
    // use.
    v.setSize(101, false, false);
    EXPECT_EQ(v.points(), 101);
    ma::clearFailures();
}

TEST(AllocationFailure, SizesBeyondACountableBlockFailCleanly) {
    ma::clearFailures();
    DspVector v(4, false);
    v.setSize(INT32_MAX, true, false);  // 2^32 doubles: more than a block can count
    EXPECT_EQ(v.points(), 0);
    EXPECT_EQ(v.allocated(), 0);
    EXPECT_EQ(ma::failures(), 1);
    // INT32_MAX / 2 + 1 is 1073741824 complex points, or 2147483648 doubles, one more than a
    // 32-bit count can hold.
    v.reserve(INT32_MAX / 2 + 1, true, true);
    EXPECT_EQ(v.allocated(), 0);
    EXPECT_EQ(ma::failures(), 2);
    ma::clearFailures();
}

// dsp storage hooks whose realloc always fails (releasing the old block, as
// a failed dsp reallocation does).
int failingRealloc(dsp_vector *v, int, int) {
    // The 0 returned and the null data are the signs of failure; the allocated field keeps its old
    // value, so the caller has to reset it.
    if (v->allocated > 0) std::free(v->data);
    v->data = nullptr;
    return 0;
}

TEST(AllocationFailure, FailedGrowthInsideDspIsCounted) {
    ma::clearFailures();
    DspVector v(4, false);
    const double x[] = {1, 2, 3, 4};
    v.copyIn(x);
    dsp_realloc_hook old = nullptr;
    dsp_lib_realloc(failingRealloc, &old);
    // Four complex points need eight doubles, so the conversion has to reallocate and runs into
    // the failing hook.
    const int status = v.toComplex();
    // The normal hook returns before the checks, because setSize further down has to succeed.
    dsp_lib_realloc(old, nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(v.points(), 0);
    EXPECT_EQ(v.allocated(), 0);
    EXPECT_EQ(ma::failures(), 1);
    v.setSize(4, true, false);  // usable again
    EXPECT_EQ(v.points(), 4);
    ma::clearFailures();
}

TEST(MemoryProbe, ArithmeticOfTheSearch) {
    // heapBytes caps each request and smallBlocks is the budget on offer. The total adds 4 KiB per
    // block granted, even when no vector is asked for: -5 with one block gives 0 + 4.
    struct Case {
        std::int32_t maxKbytes;
        std::size_t heapBytes;
        int smallBlocks;
        std::int32_t vectorKbytes;
        std::int32_t total;
    } cases[] = {
        // Doubling up to 65536 doubles, then ten steps of (131072-65536)/10 =
        // 6553: 131066 doubles = 1023.95 KiB; all 2048 small blocks on top.
        {1024, SIZE_MAX, 4096, 1024, 1024 + 8192},
        // 131072 doubles fail: refining from 65536 by 6553 stops at 98301
        // (104854 fails) = 767.98 KiB; ten 4 KiB blocks.
        {4096, 800000, 10, 768, 768 + 40},
        // No doubling below 1024 doubles; refining by 102 reaches 1020
        // doubles = 7.97 KiB.
        {8, SIZE_MAX, 3, 8, 8 + 12},
        {0, SIZE_MAX, 0, 0, 0},
        {-5, SIZE_MAX, 1, 0, 4},
        // The largest request is limited to what one vector can count; a heap
        // of 8 MiB caps the vector: 2^20 doubles fit, then by 1/10 of
        // (2^21 - 2^20) = 104857: 1048576 + 0 steps (1153433 > 8 MiB) = 8192 KiB.
        {INT32_MAX, 8u << 20, 0, 8192, 8192},
        {INT32_MIN, SIZE_MAX, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Each case needs a fresh limit, since the probe before it has used up small blocks.
        HeapLimit limit(c.heapBytes, c.smallBlocks);
        // Starting from -1 shows that the probe really writes the result, also when it is 0.
        std::int32_t vectorKbytes = -1;
        EXPECT_EQ(testApproxKbytesAvailable(c.maxKbytes, &vectorKbytes), c.total) << c.maxKbytes;
        EXPECT_EQ(vectorKbytes, c.vectorKbytes) << c.maxKbytes;
    }
    EXPECT_EQ(dumpDspVectorAllocInfo(), 0);  // the probe keeps nothing
    // Requests refused during the search are part of its method and do not count as failures.
    EXPECT_EQ(ma::failures(), 0);
}

TEST(LiveDomains, CountNeverGoesNegative) {
    const std::int32_t start = ma::liveDomains();
    ma::domainCreated();
    ma::domainCreated();
    EXPECT_EQ(ma::liveDomains(), start + 2);
    ma::domainDestroyed();
    ma::domainDestroyed();
    EXPECT_EQ(ma::liveDomains(), start);
    // Three more destructions than there are domains: the count stops at 0 instead of reaching -3.
    for (int i = 0; i < start + 3; ++i) ma::domainDestroyed();
    EXPECT_EQ(ma::liveDomains(), 0);
}

TEST(VectorLifecycle, RandomSharingCopyingAndResizingLeavesNothingBehind) {
    // The fixed seed makes a failing sequence repeatable.
    std::mt19937 rng(1234);
    std::vector<std::unique_ptr<DspVector>> pool;
    for (int round = 0; round < 4000; ++round) {
        const int action = static_cast<int>(rng() % 6);
        const int pick = pool.empty() ? -1 : static_cast<int>(rng() % pool.size());
        switch (action) {
            case 0:
                pool.push_back(std::make_unique<DspVector>(static_cast<int>(rng() % 300), (rng() & 1) != 0));
                break;
            case 1:
                // The flag picks between sharing the storage and copying it, so later erasures may
                // remove either the first owner or a sharer while the other lives on.
                if (pick >= 0) pool.push_back(std::make_unique<DspVector>(*pool[pick], (rng() & 1) != 0));
                break;
            case 2:
                if (pick >= 0) pool.erase(pool.begin() + pick);
                break;
            case 3:
                if (pick >= 0)
                    pool[pick]->setSize(static_cast<int>(rng() % 500), (rng() & 1) != 0, (rng() & 3) == 0);
                break;
            case 4:
                if (pick >= 0) {
                    pool[pick]->select(static_cast<int>(rng() % 50), static_cast<int>(rng() % 600),
                                       static_cast<int>(rng() % 5));
                    pool[pick]->fill(1.0);
                }
                break;
            default:
                // The source is drawn independently of the target, so a vector is sometimes
                // assigned to itself.
                if (pick >= 0) pool[pick]->assign(*pool[rng() % pool.size()]);
                break;
        }
        // Holding the pool to 150 vectors keeps it below the 200 table entries, so a leaked
        // storage would show in the total.
        if (pool.size() > 150) pool.erase(pool.begin());
    }
    pool.clear();
    EXPECT_EQ(dumpDspVectorAllocInfo(), 0);
    for (int i = 0; i < ma::entryCount(); ++i) EXPECT_EQ(ma::entryTag(i)[0], '\0');
}

}  // namespace
}  // namespace specproc
