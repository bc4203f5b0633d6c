// Constants of the binary vector-file form shared by the writer and the reader.
#pragma once

#include <cstdint>

#include "core/storage.h"

namespace dsp::detail {

inline constexpr int kBinaryHeaderBytes = 24;
// Magics as read in the machine's byte order; the swapped forms come from a
// machine of the other byte order.
inline constexpr std::uint32_t kMagicDoubles = 0xEB0110BEu;  // no type word, doubles
inline constexpr std::uint32_t kMagicFloats = 0xEB0220BEu;   // no type word, floats
inline constexpr std::uint32_t kMagicCurrent = 0xEB0330BEu;  // type word follows
inline constexpr std::uint32_t kMagicDoublesSwapped = 0xBE1001EBu;
inline constexpr std::uint32_t kMagicFloatsSwapped = 0xBE2002EBu;
inline constexpr std::uint32_t kMagicCurrentSwapped = 0xBE3003EBu;
// Type word as written: its low 8 bits are the size of every following number.
inline constexpr std::uint32_t kTypeDoubles = 1032;

}  // namespace dsp::detail
