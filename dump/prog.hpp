// The PROG chunk: its head, then the PTCH chunks of its payload with their LAYR and WAVE chunks.
//
// Every read is taken out of the count of its own chunk and of every chunk around it. Each
// nested chunk is walked by a function of its own, which tells where the chunk begins and ends.
// A nested chunk with the wrong identifier ends the walk of the whole PROG chunk. Each pass of
// each loop reads a header, and a header read at the end of the file reads as zeros and so has
// the wrong identifier, so the walk always advances.
//
// A teller that repairs the file (kRepairs) has the walk read where the file's sizes and counts
// disagree as the file most likely stands:
// - a list ends where the chunk that holds it, or one around it, has fewer bytes left than a
//   header, unless a chunk of the list's own kind stands there: a count that claims more chunks
//   than follow costs nothing behind them, and a size that claims too little loses nothing;
// - a header of the wrong identifier that names a chunk a level around the list holds (a PTCH
//   chunk, a LAYR chunk where a wave is wanted, a chunk of the top level) ends the lists inside
//   that level and is read there;
// - the rest a chunk holds behind its records, where it reaches past the end of a chunk around
//   it, is none where a chunk header the walk knows comes next, and ends at that end where one
//   stands there.
// Each of these comes into play only where the check finds an error: a file it finds none in is
// walked as the dump walks it.
// For the other tellers nothing of this is compiled.
#pragma once

#include <algorithm>

#include "chunks.hpp"

// How the walk of a nested chunk ended.
enum class Walked : std::uint8_t {
    kWhole,      // it was walked whole
    kWrong,      // a nested chunk had the wrong identifier: the walk of the PROG chunk ends
    kMisplaced,  // a header belongs to a level around it (a repairing teller only)
};

// How the search for the next chunk of a list came out.
enum class Next : std::uint8_t {
    kFound,      // a header of the kind the list holds
    kWrong,      // a header of the wrong identifier, told as such
    kMisplaced,  // one that belongs to a level around the list (a repairing teller only)
    kListEnds,   // none: the list ends here (a repairing teller only)
};

// The level a misplaced header belongs to, as a repairing teller reads it.
enum class Belongs : std::uint8_t { kNowhere, kTop, kProgram, kPatch };

struct Misplaced {
    ChunkAt header{};
    Belongs belongs = Belongs::kNowhere;
};

// Where a header of the wrong identifier belongs, by its identifier.
constexpr Belongs BelongsTo(const ChunkAt& header, Nested expected) {
    if (header.present != kChunkHeaderSize) return Belongs::kNowhere;
    if (KindAt(Level::kTop, header.blockId) != ChunkKind::kOther) return Belongs::kTop;
    switch (KindOfId(header.blockId)) {
        case ChunkKind::kPTCH: return Belongs::kProgram;
        case ChunkKind::kLAYR: return expected == Nested::kWave ? Belongs::kPatch : Belongs::kNowhere;
        default: return Belongs::kNowhere;
    }
}

// Reads the header a list wants next and takes it out of the counts, those of the chunk that
// holds the list and of the chunks around it.
template <typename Teller, typename... Counts>
Next ReadNested(FffStream& fr, Teller& teller, Nested expected, std::uint32_t blockIdWanted, ChunkAt& header,
                Misplaced& misplaced, std::int32_t& blockSize, Counts&... inner) {
    if constexpr (Teller::kRepairs) {
        if (blockSize < kChunkHeaderSize || ((inner < kChunkHeaderSize) || ...)) {
            const ChunkAt ahead = PeekChunkHeader(fr);
            if (ahead.present != kChunkHeaderSize || ahead.blockId != blockIdWanted) return Next::kListEnds;
        }
    }
    header = ReadChunkHeader(fr);
    DeductFrom(kChunkHeaderSize, blockSize, inner...);
    if (header.blockId == blockIdWanted) return Next::kFound;
    if constexpr (Teller::kRepairs) {
        misplaced = Misplaced{header, BelongsTo(header, expected)};
        if (misplaced.belongs != Belongs::kNowhere) return Next::kMisplaced;
    }
    teller.Unexpected(expected, header);
    return Next::kWrong;
}

// Skips what is left of a nested chunk behind what was read of it. The chunks around it count
// those bytes too, so their own skips stay on their chunk boundaries.
//
// For a repairing teller, a rest that reaches past the end of a chunk around it is none where a
// chunk header the walk knows comes next; else it is passed over to that end first, and ends
// there where a chunk header stands at that end.
template <typename Teller, typename... Counts>
void SkipNestedRest(FffStream& fr, Teller& teller, std::int32_t rest, Counts&... enclosing) {
    if constexpr (Teller::kRepairs) {
        const std::int32_t reach = std::max(std::min({enclosing...}), 0);
        if (rest > reach) {
            if (KnownHeaderNext(fr)) return;
            SkipDummyBytes(fr, reach, teller);
            if (reach > 0) DeductFrom(reach, enclosing...);
            if (KnownHeaderNext(fr)) return;
            rest = Deduct(rest, reach);
        }
    }
    SkipDummyBytes(fr, rest, teller);
    if (rest > 0) DeductFrom(rest, enclosing...);
}

// The offset at which a nested chunk ends: where the walk has got to, or where a misplaced
// header stands.
inline std::uint64_t EndOf(FffStream& fr, Walked walked, const Misplaced& misplaced) {
    return walked == Walked::kMisplaced ? misplaced.header.offset : Position(fr);
}

template <typename Teller>
void WalkWAVE(FffStream& fr, std::int16_t wave, Teller& teller, std::int32_t& blockSize, std::int32_t& sizePtch,
              std::int32_t& sizeLayr, const ChunkAt& wav) {
    std::int32_t sizeWave = wav.size;
    teller.NestedChunk(Nested::kWave, wav);
    const RecordAt<iw_wave> iwWave = ReadRecordAt<iw_wave>(fr);
    DeductFrom(kWaveSize, blockSize, sizePtch, sizeLayr, sizeWave);
    teller.Wave(wave, iwWave);
    SkipNestedRest(fr, teller, sizeWave, sizeLayr, sizePtch, blockSize);
    teller.NestedEnd(Nested::kWave, Position(fr));
}

template <typename Teller>
Walked WalkLAYR(FffStream& fr, std::int16_t layer, Teller& teller, std::int32_t& blockSize, std::int32_t& sizePtch,
                const ChunkAt& layr, Misplaced& misplaced) {
    std::int32_t sizeLayr = layr.size;
    teller.NestedChunk(Nested::kLayer, layr);
    const RecordAt<iw_layer> iwLayer = ReadRecordAt<iw_layer>(fr);
    DeductFrom(kLayerSize, blockSize, sizePtch, sizeLayr);
    teller.Layer(layer, iwLayer);
    Walked walked = Walked::kWhole;
    for (std::int16_t wave = 0; walked == Walked::kWhole && wave < iwLayer.value.nwaves; ++wave) {
        ChunkAt wav{};
        const Next next = ReadNested(fr, teller, Nested::kWave, kIdWAVE, wav, misplaced, blockSize, sizePtch, sizeLayr);
        if (next == Next::kListEnds) break;
        if (next == Next::kFound) WalkWAVE(fr, wave, teller, blockSize, sizePtch, sizeLayr, wav);
        else walked = next == Next::kWrong ? Walked::kWrong : Walked::kMisplaced;
    }
    if (walked == Walked::kWhole) SkipNestedRest(fr, teller, sizeLayr, sizePtch, blockSize);
    teller.NestedEnd(Nested::kLayer, EndOf(fr, walked, misplaced));
    return walked;
}

template <typename Teller>
Walked WalkPTCH(FffStream& fr, Teller& teller, std::int32_t& blockSize, const ChunkAt& ptch, Misplaced& misplaced) {
    std::int32_t sizePtch = ptch.size;
    teller.NestedChunk(Nested::kPatch, ptch);
    const RecordAt<iw_patch> iwPatch = ReadRecordAt<iw_patch>(fr);
    DeductFrom(kPatchSize, blockSize, sizePtch);
    teller.Patch(iwPatch);
    Walked walked = Walked::kWhole;
    bool pending = false;  // a LAYR header met in a list of waves, read as the next layer
    // The number of the layer counts on past nlayers only for layers read that way.
    for (std::int32_t layer = 0; walked == Walked::kWhole && (layer < iwPatch.value.nlayers || pending); ++layer) {
        ChunkAt layr = misplaced.header;
        if (!pending) {
            const Next next = ReadNested(fr, teller, Nested::kLayer, kIdLAYR, layr, misplaced, blockSize, sizePtch);
            if (next == Next::kListEnds) break;
            if (next != Next::kFound) {
                walked = next == Next::kWrong ? Walked::kWrong : Walked::kMisplaced;
                break;
            }
        }
        pending = false;
        walked = WalkLAYR(fr, static_cast<std::int16_t>(layer), teller, blockSize, sizePtch, layr, misplaced);
        if (walked == Walked::kMisplaced && misplaced.belongs == Belongs::kPatch) {
            walked = Walked::kWhole;
            pending = true;
        }
    }
    if (walked == Walked::kWhole) SkipNestedRest(fr, teller, sizePtch, blockSize);
    teller.NestedEnd(Nested::kPatch, EndOf(fr, walked, misplaced));
    return walked;
}

// The PTCH chunks of a PROG payload, while its count lasts.
template <typename Teller>
Walked ProcessPROG(FffStream& fr, std::int32_t& blockSize, Teller& teller, Misplaced& misplaced) {
    bool pending = false;  // a PTCH header met in a nested list, read as the next patch
    while (blockSize > 0 || pending) {
        ChunkAt ptch = misplaced.header;
        if (!pending) {
            const Next next = ReadNested(fr, teller, Nested::kPatch, kIdPTCH, ptch, misplaced, blockSize);
            if (next == Next::kListEnds) return Walked::kWhole;
            if (next != Next::kFound) return next == Next::kWrong ? Walked::kWrong : Walked::kMisplaced;
        }
        pending = false;
        const Walked walked = WalkPTCH(fr, teller, blockSize, ptch, misplaced);
        if (walked == Walked::kMisplaced && misplaced.belongs == Belongs::kProgram) {
            pending = true;
            continue;
        }
        if (walked != Walked::kWhole) return walked;
    }
    return Walked::kWhole;
}

// The head of a PROG payload, then its PTCH chunks. blockSize is decreased by every byte read.
template <typename Teller>
Walked PrintPROG(FffStream& fr, std::int32_t& blockSize, Teller& teller, Misplaced& misplaced) {
    const RecordAt<iw_program> iwProgram = ReadRecordAt<iw_program>(fr);
    blockSize = Deduct(blockSize, kProgramSize);
    teller.Program(iwProgram);
    return ProcessPROG(fr, blockSize, teller, misplaced);
}
