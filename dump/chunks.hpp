// What the top-level walk and the chunk dumpers share: the counting of remaining sizes, the
// skipper, and the dumpers of the chunks that hold records.
#pragma once

#include <cstdint>

#include "stream.hpp"

// Remaining-size counts are signed 32-bit values that wrap modulo 2^32 as they are counted
// down; a count that wraps negative simply ends its walk.
constexpr std::int32_t Deduct(std::int32_t count, std::int32_t amount) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) -
                                     static_cast<std::uint32_t>(amount));
}

// Takes amount out of each of the counts.
template <typename... Counts>
constexpr void DeductFrom(std::int32_t amount, Counts&... counts) {
    ((counts = Deduct(counts, amount)), ...);
}

// Announces and passes over skipCount bytes that the dump does not interpret. A count of 0
// or below does nothing.
void SkipDummyBytes(FffStream& fr, std::int32_t skipCount);

// The ENVP chunk: its head and every envelope with its attack and release points.
// blockSize is decreased by every byte the table takes.
void ProcessENVP(FffStream& fr, std::int32_t& blockSize);

// The PROG chunk: its head, then ProcessPROG over the nested chunks.
void PrintPROG(FffStream& fr, std::int32_t& blockSize);

// The PTCH chunks of a PROG payload, with their LAYR and WAVE chunks.
void ProcessPROG(FffStream& fr, std::int32_t& blockSize);
