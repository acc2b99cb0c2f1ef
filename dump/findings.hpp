// The check's findings: what each says and the chunk it names, and the short queue in which
// those that name a byte ahead of the walk wait, in the order of their offsets, until the walk
// has gone past them and their lines can be told in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chunks.hpp"

namespace findings {

// The kinds of chunk the check keeps apart. A chunk is known by its identifier where the walk
// knows it: CPRT, DATA, ENVP and PROG at the top level, PTCH, LAYR and WAVE nested in a PROG.
using Kind = ChunkKind;

// What a finding says; each has its words in the check's Tell.
enum class Message : std::uint8_t {
    kNotFffShort,
    kNotFff,
    kHeaderCut,
    kReportedNegative,
    kCutShort,
    kClaimsPastEnd,
    kEndsWhereSizesClaim,
    kPastReportedSize,
    kPastHolder,
    kNegativeSize,
    kTooSmall,
    kTooLarge,
    kContentsPastEnd,
    kWrongIdentifier,
    kCountsMore,
    kTooFewForHeader,
    kReadFailed,
    // Warnings from here on.
    kBytesBehindReportedSize,
    kNameWithoutNul,
    kNoName,
    kUnknown,
};

constexpr bool IsWarning(Message message) { return message >= Message::kBytesBehindReportedSize; }

struct Finding {
    std::uint64_t offset;  // the first byte that is wrong
    std::uint64_t first;   // the numbers of the message
    std::uint64_t second;
    ChunkAt chunk;         // the chunk it is about
    ChunkAt other;         // the chunk that holds it, where the message names one
    std::string_view text;
    Message message;
    Kind kind;
    Kind otherKind;
};

// The most findings that can wait at once: for each of the five levels of chunks (the file,
// a top-level chunk, PTCH, LAYR, WAVE), one that names its end ahead of the walk, and those of
// the one read being told, of which the end of the file makes the most (one for the file and
// each chunk open). Twice that, to spare.
constexpr std::size_t kMostWaiting = 32;


// The findings that wait, in the order of their offsets and, at one offset, in the order they
// were found. A plain array: the check allocates nothing.
struct FindingQueue {
    Finding waiting[kMostWaiting] = {};
    std::size_t count = 0;

    bool Empty() const { return count == 0; }
    bool Full() const { return count == kMostWaiting; }
    const Finding& First() const { return waiting[0]; }

    // Puts f behind every finding at its offset or before it; there is room for it.
    void Insert(const Finding& f) {
        std::size_t at = count;
        while (at > 0 && waiting[at - 1].offset > f.offset) {
            waiting[at] = waiting[at - 1];
            --at;
        }
        waiting[at] = f;
        ++count;
    }

    // Hands tell every finding up to offset upTo, in order, and keeps those further on.
    template <typename Tell>
    void TakeUpTo(std::uint64_t upTo, Tell&& tell) {
        std::size_t told = 0;
        while (told < count && waiting[told].offset <= upTo) tell(waiting[told++]);
        if (told == 0) return;
        for (std::size_t i = told; i < count; ++i) waiting[i - told] = waiting[i];
        count -= told;
    }

    void Clear() { count = 0; }
};

}  // namespace findings
