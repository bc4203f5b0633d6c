// Process-wide memory accounting of the sequencer's vectors: the table of
// storage blocks with their tags, the allocation-failure counter, the block
// allocator, and the live count of sequencer domains.
#pragma once

#include <cstddef>
#include <cstdint>

namespace specproc {

class VectorStorage;

namespace memaccount {

inline constexpr int kTableSize = 200;
inline constexpr int kTagLength = 13;

// Zero-filled block of count·size bytes (calloc unless replaced), or null.
void *allocateBlock(std::size_t count, std::size_t size);
void releaseBlock(void *block);

// Replaces the block allocator (null restores calloc); returns the previous
// one. The blocks must be releasable with free(). Used to simulate a full heap.
using BlockAllocator = void *(*)(std::size_t count, std::size_t size);
BlockAllocator setBlockAllocator(BlockAllocator allocator);

// Registers a storage in the lowest empty entry, or a new entry at the end
// while fewer than 200 were ever used; -1 when the table is full.
int registerStorage(const VectorStorage *storage);
// Empties the storage's entry (the entry count is not lowered).
void unregisterStorage(const VectorStorage *storage);
// Entry index of the storage, -1 when not in the table.
int entryOf(const VectorStorage *storage);
// Writes up to 13 characters of tag into the entry; returns the entry or -1.
int setEntryTag(const VectorStorage *storage, const char *tag);
const char *entryTag(int entry);  // null for an index out of range
int entryCount();
// Sum of `allocated` over the storages in the table.
std::int64_t totalAllocatedDoubles();

// The storage of the table's vectors in KiB, rounded to nearest.
std::int32_t allocatedKbytes();
// Probes how much memory could still be had (see testApproxKbytesAvailable)
// and releases it again. Throws std::bad_alloc when the probe vector itself
// cannot be made.
std::int32_t probeAvailableKbytes(std::int32_t maxKbytes, std::int32_t *vectorKbytes);

void countFailure();
std::int32_t failures();
void clearFailures();

namespace detail {
// Every failure ever counted; never cleared, so a sweep can tell whether one
// happened since it started even when the host reads and clears the counter.
extern std::uint32_t g_failure_serial;
}  // namespace detail
// Grows with every counted failure and is never cleared (it wraps). Inline:
// the sequencer compares it once per phase and per acknowledgement.
inline std::uint32_t failureSerial() { return detail::g_failure_serial; }

// Live sequencer domains; when the last goes, dsp's caches are released.
void domainCreated();
void domainDestroyed();
std::int32_t liveDomains();

}  // namespace memaccount
}  // namespace specproc
