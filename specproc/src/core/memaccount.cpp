// Memory accounting of the sequencer's vectors and the release of dsp's
// caches with the last sequencer domain.
#include "core/memaccount.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/dspvector.h"
#include "dsp/vector.h"

namespace specproc::memaccount {

namespace {

// Keeps a fixed table of vector storages, counts failed allocations and live domains, and measures
// by trial how much memory can still be had. Entries are never moved, so an index holds for as
// long as its storage stays registered. The state is process-wide and changed here without a lock.
// The probe judges its resizes by the shared failure counter and leaves it at zero, so a count
// that matters must be read beforehand.
struct Entry {
    const VectorStorage *storage;
    char tag[kTagLength + 1];
};

Entry g_table[kTableSize] = {};
// High-water mark of the table. Freed entries below it have a null storage, so loops up to it must
// expect nulls.
int g_entry_count = 0;
std::int32_t g_failures = 0;
std::int32_t g_live_domains = 0;
BlockAllocator g_allocator = nullptr;

}  // namespace

std::uint32_t detail::g_failure_serial = 0;

void *allocateBlock(std::size_t count, std::size_t size) {
    if (g_allocator != nullptr) return g_allocator(count, size);
    return std::calloc(count, size);
}

void releaseBlock(void *block) { std::free(block); }

BlockAllocator setBlockAllocator(BlockAllocator allocator) {
    BlockAllocator previous = g_allocator;
    g_allocator = allocator;
    return previous;
}

int registerStorage(const VectorStorage *storage) {
    // Registering a storage again returns its present entry and keeps the tag.
    const int existing = entryOf(storage);
    if (existing >= 0) return existing;
    for (int i = 0; i < g_entry_count; ++i) {
        if (g_table[i].storage == nullptr) {
            g_table[i].storage = storage;
            g_table[i].tag[0] = '\0';
            return i;
        }
    }
    if (g_entry_count < kTableSize) {
        Entry &e = g_table[g_entry_count];
        e.storage = storage;
        e.tag[0] = '\0';
        return g_entry_count++;
    }
    return -1;
}

void unregisterStorage(const VectorStorage *storage) {
    const int i = entryOf(storage);
    if (i < 0) return;
    g_table[i].storage = nullptr;
    g_table[i].tag[0] = '\0';
}

int entryOf(const VectorStorage *storage) {
    // Null marks a freed entry, so searching for it would match an empty one.
    if (storage == nullptr) return -1;
    for (int i = 0; i < g_entry_count; ++i) {
        if (g_table[i].storage == storage) return i;
    }
    return -1;
}

int setEntryTag(const VectorStorage *storage, const char *tag) {
    const int i = entryOf(storage);
    if (i < 0) return -1;
    // A null tag leaves the old one in place, yet the entry is still returned.
    if (tag != nullptr) {
        std::strncpy(g_table[i].tag, tag, kTagLength);
        g_table[i].tag[kTagLength] = '\0';
    }
    return i;
}

const char *entryTag(int entry) {
    if (entry < 0 || entry >= g_entry_count) return nullptr;
    // A freed entry below the count gives an empty string, not null. The pointer leads into the
    // table, so later tag changes show through it.
    return g_table[entry].tag;
}

int entryCount() { return g_entry_count; }

void countFailure() {
    // This counter stops at its maximum, while the unsigned serial may wrap.
    if (g_failures < INT32_MAX) ++g_failures;
    ++detail::g_failure_serial;
}
std::int32_t failures() { return g_failures; }
void clearFailures() { g_failures = 0; }

void domainCreated() {
    if (g_live_domains < INT32_MAX) ++g_live_domains;
}

void domainDestroyed() {
    if (g_live_domains > 0) --g_live_domains;
    // Also runs when the count was already zero.
    if (g_live_domains < 1) (void)dsp_free_internal();
}

std::int32_t liveDomains() { return g_live_domains; }

std::int64_t totalAllocatedDoubles() {
    std::int64_t doubles = 0;
    for (int i = 0; i < g_entry_count; ++i) {
        if (g_table[i].storage != nullptr && g_table[i].storage->vec.allocated > 0)
            doubles += g_table[i].storage->vec.allocated;
    }
    return doubles;
}

namespace {

std::int32_t roundedKbytes(std::int64_t doubles) {
    // Adding half a KiB rounds to nearest: 64 doubles are 512 bytes and give 1, 63 give 0.
    return static_cast<std::int32_t>((doubles * 8 + 512) / 1024);
}

// Resizes the probe vector and tells whether every allocation succeeded.
bool probeResize(DspVector &probe, std::int64_t points) {
    // Zeroed first so that an earlier failure is not charged to this resize.
    clearFailures();
    probe.resize(static_cast<std::int32_t>(points));
    return failures() == 0;
}

}  // namespace

std::int32_t allocatedKbytes() { return roundedKbytes(totalAllocatedDoubles()); }

// Doubles the vector until a resize fails or the limit is reached, then refines the gap in ten
// equal steps. For 100 KiB the limit is 12800 doubles: doubling reaches 8192, steps of 460 reach
// 12792, and that rounds to 100 KiB.
std::int32_t probeAvailableKbytes(std::int32_t maxKbytes, std::int32_t *vectorKbytes) {
    {
        // Doubles in maxKbytes KiB, limited to what one real vector can count.
        std::int64_t limit = static_cast<std::int64_t>(maxKbytes) * 128;
        if (limit < 0) limit = 0;
        if (limit > INT32_MAX) limit = INT32_MAX;

        DspVector probe(0, false);
        std::int64_t good = 0;
        std::int64_t failed = -1;
        for (std::int64_t n = 1024; n < limit; n *= 2) {
            if (!probeResize(probe, n)) {
                failed = n;
                break;
            }
            good = n;
        }
        const std::int64_t hi = failed >= 0 ? failed : limit;
        const std::int64_t step = (hi - good) / 10;
        if (step > 0) {
            std::int64_t n = good + step;
            for (int i = 0; i < 10 && n <= INT32_MAX; ++i, n += step) {
                if (!probeResize(probe, n)) break;
                good = n;
            }
        }

        probe.setSize(0, false, true);
        std::int32_t extraKbytes = 0;
        // The last trial may have failed, so the best size is taken once more and held while the
        // small blocks are counted; only then may the two amounts be added.
        if (probeResize(probe, good)) {
            // Small blocks on top of the largest vector: what fragments remain.
            static void *blocks[2048];
            int held = 0;
            while (held < 2048) {
                void *b = allocateBlock(1, 4096);
                if (b == nullptr) break;
                blocks[held++] = b;
            }
            // Each block is 4 KiB, so this part is at most 8192 KiB.
            extraKbytes = 4 * held;
            for (int i = 0; i < held; ++i) {
                releaseBlock(blocks[i]);
                blocks[i] = nullptr;
            }
        }
        probe.setSize(0, false, true);
        // Drops the failures the probe provoked; the failure serial is not reset.
        clearFailures();

        const std::int32_t kbytes = roundedKbytes(good);
        if (vectorKbytes != nullptr) *vectorKbytes = kbytes;
        return kbytes + extraKbytes;
    }
}

}  // namespace specproc::memaccount
