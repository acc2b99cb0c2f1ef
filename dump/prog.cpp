#include "../fff/ids.hpp"
#include "chunks.hpp"
#include "output.hpp"

namespace {

struct ChunkHeader {
    std::uint32_t blockId;
    std::int32_t size;
};

// A nested header read at the end of the file reads as zero, so its identifier fails the
// check and ends the walk.
ChunkHeader ReadNestedHeader(FffStream& fr) {
    RecordBytes<4> blockId;
    RecordBytes<4> size;
    ReadRecord(fr, blockId);
    ReadRecord(fr, size);
    return ChunkHeader{DwordAt<0>(blockId), LongAt<0>(size)};
}

template <typename Record, std::size_t N>
Record ReadNested(FffStream& fr, Record (*decode)(const RecordBytes<N>&)) {
    RecordBytes<N> bytes;
    ReadRecord(fr, bytes);
    return decode(bytes);
}

// Skips what is left of a nested chunk behind what was printed of it. The chunks around it
// count those bytes too, so their own skips stay on their chunk boundaries.
template <typename... Counts>
void SkipNestedRest(FffStream& fr, std::int32_t rest, Counts&... enclosing) {
    SkipDummyBytes(fr, rest);
    if (rest > 0) DeductFrom(rest, enclosing...);
}

void PrintPatch(const iw_patch& p) {
    Print<" PTCH: %04X:%04X  Lrs=%04X, Lmod=%02X, ExM=%02X, ExG=%04X\n      Ef1=%02X, Ef1d=%02X, Ef2=%02X, Ef2d=%02X, Bnk=%02X, Prg=%02X\n">(
        p.id.major_id, p.id.minor_id, p.nlayers, p.layer_mode, p.exclusion_mode, p.exclusion_group,
        p.effect1, p.effect1_depth, p.effect2, p.effect2_depth, p.bank, p.program);
}

void PrintLayer(std::int16_t layer, const iw_layer& l) {
    Print<"  LAYR %02X:  %04X:%04X  Waws=%02X, Flg=%02X, Hi=%02X, Lo=%02X\n          Pan=%02X, Pfrq=%02X, VMod=%02X, Att=%02X, FrS=%04X\n          FrC=%02X, LEv=%02X, PEnv=%04X:%04X, VEnv=%04X:%04X\n">(
        layer, l.id.major_id, l.id.minor_id, l.nwaves, l.flags, l.high_range, l.low_range,
        l.pan, l.pan_freq_scale, l.velocity_mode, l.attenuation, l.freq_scale,
        l.freq_center, l.layer_event, l.penv.major_id, l.penv.minor_id, l.venv.major_id, l.venv.minor_id);
    Print<"          Tremolo: Freq=%04X, Depth=%04X, Sweep=%04X, Shape=%02X, Delay=%02X\n">(
        l.tremolo.freq, l.tremolo.depth, l.tremolo.sweep, l.tremolo.shape, l.tremolo.delay);
    Print<"          Vibrato: Freq=%04X, Depth=%04X, Sweep=%04X, Shape=%02X, Delay=%02X\n">(
        l.vibrato.freq, l.vibrato.depth, l.vibrato.sweep, l.vibrato.shape, l.vibrato.delay);
}

void PrintWave(std::int16_t wave, const iw_wave& w) {
    Print<"   WAVE %02X: %04X:%04X\n            Size=%08lX, Start=%08lX, LoopS=%08lX, LoopE=%08lX, MStart=%08lX\n            SamRat=%08lX, Att=%02X, Lo=%02X, Hi=%02X, Fmt=%02X, MFmt=%02X, Data %04X:%04X\n">(
        wave, w.id.major_id, w.id.minor_id,
        w.size, w.start, w.loopstart, w.loopend, w.m_start,
        w.sample_ratio, w.attenuation, w.low_note, w.high_note, w.format, w.m_format,
        w.data_id.major_id, w.data_id.minor_id);
}

}  // namespace

void PrintPROG(FffStream& fr, std::int32_t& blockSize) {
    const iw_program iwProgram = ReadNested(fr, DecodeProgram);
    blockSize = Deduct(blockSize, kProgramSize);
    Print<"\nPROG: %4X:%4X, version %d.%d\n">(iwProgram.id.major_id, iwProgram.id.minor_id,
                                              iwProgram.version.major_id, iwProgram.version.minor_id);
    ProcessPROG(fr, blockSize);
}

// Every read is taken out of the count of its own chunk and of every chunk around it. Each
// pass of each loop reads a header, and a header read at the end of the file ends the walk,
// so the walk always advances.
void ProcessPROG(FffStream& fr, std::int32_t& blockSize) {
    while (blockSize > 0) {
        const ChunkHeader ptch = ReadNestedHeader(fr);
        std::int32_t sizePtch = ptch.size;
        DeductFrom(kChunkHeaderSize, blockSize);
        if (ptch.blockId != kIdPTCH) {
            Print<" - expecting PTCH but blockId=%08lX.\n">(ptch.blockId);
            return;
        }
        const iw_patch iwPatch = ReadNested(fr, DecodePatch);
        DeductFrom(kPatchSize, blockSize, sizePtch);
        PrintPatch(iwPatch);

        for (std::int16_t layer = 0; layer < iwPatch.nlayers; ++layer) {
            const ChunkHeader layr = ReadNestedHeader(fr);
            std::int32_t sizeLayr = layr.size;
            DeductFrom(kChunkHeaderSize, blockSize, sizePtch);
            if (layr.blockId != kIdLAYR) {
                Print<"  - expecting LAYR byt blockId=%08lX.\n">(layr.blockId);
                return;
            }
            const iw_layer iwLayer = ReadNested(fr, DecodeLayer);
            DeductFrom(kLayerSize, blockSize, sizePtch, sizeLayr);
            PrintLayer(layer, iwLayer);

            for (std::int16_t wave = 0; wave < iwLayer.nwaves; ++wave) {
                const ChunkHeader wav = ReadNestedHeader(fr);
                std::int32_t sizeWave = wav.size;
                DeductFrom(kChunkHeaderSize, blockSize, sizePtch, sizeLayr);
                if (wav.blockId != kIdWAVE) {
                    Print<"   - expecting WAVE, but blockId=%08lX.\n">(wav.blockId);
                    return;
                }
                const iw_wave iwWave = ReadNested(fr, DecodeWave);
                DeductFrom(kWaveSize, blockSize, sizePtch, sizeLayr, sizeWave);
                PrintWave(wave, iwWave);
                SkipNestedRest(fr, sizeWave, sizeLayr, sizePtch, blockSize);
            }
            SkipNestedRest(fr, sizeLayr, sizePtch, blockSize);
        }
        SkipNestedRest(fr, sizePtch, blockSize);
    }
}
