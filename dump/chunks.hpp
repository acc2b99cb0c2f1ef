// What the walk over the chunks and the chunk walkers share: the facts they hand to a teller,
// the counting of remaining sizes, the reading of headers and records, and the skipper.
//
// The walk is the one place that reads the file, counts the sizes down and decides where each
// chunk, record and skip lies and where the walk stops. It hands every fact, with its offset
// in the file, to a teller, which tells it in one way: the text dump (TextTeller), the JSON
// document (JsonTeller), the check (CheckTeller). A teller is a template parameter of the walk,
// so the walk compiles to straight calls of the teller's functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../fff/ids.hpp"
#include "../fff/records.hpp"
#include "../system/stream.hpp"

// A chunk header as the walk read it: where it starts, its identifier and its claimed size,
// and how many of its 8 bytes the file held (a nested header that the end of the file cuts
// short reads as zeros).
struct ChunkAt {
    std::uint64_t offset;
    std::uint32_t blockId;
    std::int32_t size;
    std::size_t present;
};

// How many of a header's bytes the error of a walk stopped there tells: its identifier once the
// file holds 4 of them, its size too once it holds all 8. The bytes behind those are the rest.
constexpr std::size_t HeaderBytesTold(const ChunkAt& at) {
    return at.present < 4 ? 0 : at.present < kChunkHeaderSize ? 4 : kChunkHeaderSize;
}

// The bytes of a header the file ends inside that its error does not tell, laid out in header.
inline std::string_view HeaderBytesUntold(const ChunkAt& at, RecordBytes<kChunkHeaderSize>& header) {
    PutDwordAt<0>(header, at.blockId);
    PutLongAt<4>(header, at.size);
    const std::size_t told = HeaderBytesTold(at);
    return {reinterpret_cast<const char*>(header.data()) + told, at.present - told};
}

// A record as the walk read it: where it starts, its fields, and how many of its bytes were
// read (fewer where the end of the file, or of a DATA chunk, came first; the rest read as 0).
template <typename Record>
struct RecordAt {
    std::uint64_t offset;
    Record value;
    std::size_t present;
};

// The chunks nested in a PROG payload, outermost first, their kinds and their identifiers' names.
enum class Nested : std::uint8_t { kPatch, kLayer, kWave };

constexpr ChunkKind KindOf(Nested nested) {
    switch (nested) {
        case Nested::kPatch: return ChunkKind::kPTCH;
        case Nested::kLayer: return ChunkKind::kLAYR;
        case Nested::kWave: return ChunkKind::kWAVE;
    }
    return ChunkKind::kOther;
}

constexpr std::string_view NestedName(Nested nested) { return InfoOf(KindOf(nested)).name; }

// The two point lists behind an envelope record.
enum class PointList : std::uint8_t { kAttack, kRelease };

// What ends a walk early, with the dump's text for it.
enum class Stop : std::uint8_t {
    kNotFff,          // the first 4 bytes are missing or not FFFF
    kNoReportedSize,  // the file ends inside the reported size
    kNoBlockId,       // the reported size is not used up, and no identifier follows
    kNoBlockSize,     // the file ends inside a chunk's size
    kCprtTooLarge,    // a CPRT chunk of more than 128 bytes
    kDataTooLarge,    // a DATA chunk of more than 132 bytes
};

constexpr std::string_view StopText(Stop why) {
    switch (why) {
        case Stop::kNotFff:
        case Stop::kNoReportedSize: return "ERROR: Not a FFF file, invalid header ID!";
        case Stop::kNoBlockId: return "ERROR: Cannot read block identifier.";
        case Stop::kNoBlockSize: return "ERROR: Cannot read block size identifier.";
        case Stop::kCprtTooLarge: return "ERROR: CPRT size > 128!";
        case Stop::kDataTooLarge: return "ERROR: DATA size > 132!";
    }
    return "";
}

constexpr std::int32_t kCopyrightLimit = 128;
constexpr std::int32_t kDataLimit = kDiskIdSize + 128;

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

// Reads a chunk header: the identifier, then the size, 4 bytes each. The size is read only
// behind a whole identifier; what the file does not hold of either reads as zeros.
inline ChunkAt ReadChunkHeader(FffStream& fr) {
    ChunkAt chunk{Position(fr), 0, 0, 0};
    RecordBytes<4> half;
    chunk.present = ReadRecord(fr, half);
    chunk.blockId = DwordAt<0>(half);
    if (chunk.present == half.size()) {
        chunk.present += ReadRecord(fr, half);
        chunk.size = LongAt<0>(half);
    }
    return chunk;
}

// Reads one whole record and decodes it; bytes the file no longer holds read as zeros.
template <typename Record>
RecordAt<Record> ReadRecordAt(FffStream& fr) {
    const std::uint64_t offset = Position(fr);
    RecordBytes<Layout<Record>::kSize> bytes;
    const std::size_t present = ReadRecord(fr, bytes);
    return RecordAt<Record>{offset, Decode<Record>(bytes), present};
}

// Passes over skipCount bytes that the dump does not interpret, and tells the count the chunk
// claims, with how many of them the file held. A count of 0 or below does nothing. A teller that
// tells the bytes themselves (kTellsSkippedBytes) is handed them on the way.
template <typename Teller>
void SkipDummyBytes(FffStream& fr, std::int32_t skipCount, Teller& teller) {
    if (skipCount <= 0) return;
    const std::uint64_t offset = Position(fr);
    const auto count = static_cast<std::uint32_t>(skipCount);
    std::uint32_t passed = 0;
    if constexpr (Teller::kTellsSkippedBytes) {
        teller.SkipStart(offset, skipCount);
        passed = static_cast<std::uint32_t>(PassBytes(fr, count, [&](std::string_view bytes) { teller.Skipped(bytes); }));
    } else {
        passed = SkipBytes(fr, count);
    }
    teller.Skip(offset, skipCount, passed);
}
