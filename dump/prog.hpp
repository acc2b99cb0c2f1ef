// The PROG chunk: its head, then the PTCH chunks of its payload with their LAYR and WAVE chunks.
//
// Every read is taken out of the count of its own chunk and of every chunk around it. Each
// nested chunk is walked by a function of its own, which tells where the chunk begins and ends.
// A nested chunk with the wrong identifier ends the walk of the whole PROG chunk. Each pass of
// each loop reads a header, and a header read at the end of the file reads as zeros and so has
// the wrong identifier, so the walk always advances.
#pragma once

#include "chunks.hpp"

// Reads the header a list wants next and takes it out of the counts, those of the chunk that
// holds the list and of the chunks around it. false for a header of the wrong identifier, told
// as such: the walk of the PROG chunk ends there.
template <typename Teller, typename... Counts>
bool ReadNested(FffStream& fr, Teller& teller, Nested expected, ChunkAt& header, std::int32_t& blockSize, Counts&... inner) {
    header = ReadChunkHeader(fr);
    DeductFrom(kChunkHeaderSize, blockSize, inner...);
    if (header.blockId == InfoOf(KindOf(expected)).blockId) return true;
    teller.Unexpected(expected, header);
    return false;
}

// Skips what is left of a nested chunk behind what was read of it. The chunks around it count
// those bytes too, so their own skips stay on their chunk boundaries.
template <typename Teller, typename... Counts>
void SkipNestedRest(FffStream& fr, Teller& teller, std::int32_t rest, Counts&... enclosing) {
    SkipDummyBytes(fr, rest, teller);
    if (rest > 0) DeductFrom(rest, enclosing...);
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
bool WalkLAYR(FffStream& fr, std::int16_t layer, Teller& teller, std::int32_t& blockSize, std::int32_t& sizePtch,
              const ChunkAt& layr) {
    std::int32_t sizeLayr = layr.size;
    teller.NestedChunk(Nested::kLayer, layr);
    const RecordAt<iw_layer> iwLayer = ReadRecordAt<iw_layer>(fr);
    DeductFrom(kLayerSize, blockSize, sizePtch, sizeLayr);
    teller.Layer(layer, iwLayer);
    bool whole = true;
    for (std::int16_t wave = 0; whole && wave < iwLayer.value.nwaves; ++wave) {
        ChunkAt wav{};
        whole = ReadNested(fr, teller, Nested::kWave, wav, blockSize, sizePtch, sizeLayr);
        if (whole) WalkWAVE(fr, wave, teller, blockSize, sizePtch, sizeLayr, wav);
    }
    if (whole) SkipNestedRest(fr, teller, sizeLayr, sizePtch, blockSize);
    teller.NestedEnd(Nested::kLayer, Position(fr));
    return whole;
}

template <typename Teller>
bool WalkPTCH(FffStream& fr, Teller& teller, std::int32_t& blockSize, const ChunkAt& ptch) {
    std::int32_t sizePtch = ptch.size;
    teller.NestedChunk(Nested::kPatch, ptch);
    const RecordAt<iw_patch> iwPatch = ReadRecordAt<iw_patch>(fr);
    DeductFrom(kPatchSize, blockSize, sizePtch);
    teller.Patch(iwPatch);
    bool whole = true;
    for (std::int16_t layer = 0; whole && layer < iwPatch.value.nlayers; ++layer) {
        ChunkAt layr{};
        whole = ReadNested(fr, teller, Nested::kLayer, layr, blockSize, sizePtch);
        if (whole) whole = WalkLAYR(fr, layer, teller, blockSize, sizePtch, layr);
    }
    if (whole) SkipNestedRest(fr, teller, sizePtch, blockSize);
    teller.NestedEnd(Nested::kPatch, Position(fr));
    return whole;
}

// The PTCH chunks of a PROG payload, while its count lasts.
template <typename Teller>
void ProcessPROG(FffStream& fr, std::int32_t& blockSize, Teller& teller) {
    while (blockSize > 0) {
        ChunkAt ptch{};
        if (!ReadNested(fr, teller, Nested::kPatch, ptch, blockSize)) return;
        if (!WalkPTCH(fr, teller, blockSize, ptch)) return;
    }
}

// The head of a PROG payload, then its PTCH chunks. blockSize is decreased by every byte read.
template <typename Teller>
void PrintPROG(FffStream& fr, std::int32_t& blockSize, Teller& teller) {
    const RecordAt<iw_program> iwProgram = ReadRecordAt<iw_program>(fr);
    blockSize = Deduct(blockSize, kProgramSize);
    teller.Program(iwProgram);
    ProcessPROG(fr, blockSize, teller);
}
