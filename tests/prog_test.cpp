// PROG chunks: the program head and the walk over PTCH, LAYR and WAVE chunks, through the
// program.
#include <string>

#include "dump_case.hpp"

using namespace fffbuild;

namespace {

// What the head built by Prog prints as. "%4X" pads with spaces, so 0x100 becomes " 100" and 0xA
// becomes "   A", while the version is decimal.
const std::string kProgramText = "\nPROG:  100:   A, version 1.11\n";

// Wraps contents behind the 8-byte program head. The chunk's size covers both, so an empty
// contents still gives a payload of 8 and a chunk of 16 bytes, the size reported in
// PayloadOfOnlyTheProgramHead.
Bytes Prog(const Bytes& contents) {
    return Chunk("PROG", Join({Program({.id = {0x100, 0xA}, .version = {1, 11}}), contents}));
}

// The layer count is given apart from the contents, so a case can make them disagree: -1 with a
// layer present, or 2 with only one real layer behind the record.
Bytes PatchChunk(std::int16_t nlayers, const Bytes& contents) {
    // Neighbouring fields hold different values, so a field read from the wrong place shows in the
    // text. The group of -2 must come out as its 16-bit pattern FFFE, and program 0x80 as 80
    // without a sign carried into it. The record is 20 bytes, so contents begin 28 bytes into the
    // chunk.
    return Chunk("PTCH", Join({Patch({.id = {0x200, 1}, .nlayers = nlayers, .layer_mode = 1, .exclusion_mode = 2,
                                      .exclusion_group = -2, .effect1 = 3, .effect1_depth = 4, .effect2 = 5,
                                      .effect2_depth = 6, .bank = 7, .program = 0x80}),
                               contents}));
}

// The text for a record from PatchChunk; lrs is the layer count as four hexadecimal digits, "0001"
// for 1 and "FFFF" for -1.
std::string PatchText(const std::string& lrs) {
    // These digits repeat the values set in PatchChunk, so a change there has to be made here too.
    return " PTCH: 0200:0001  Lrs=" + lrs + ", Lmod=01, ExM=02, ExG=FFFE\n"
           "      Ef1=03, Ef1d=04, Ef2=05, Ef2d=06, Bnk=07, Prg=80\n";
}

// As in PatchChunk, the count is free of the contents: nwaves may promise two waves where the
// second chunk is something else, or none where a byte follows.
Bytes LayerChunk(std::uint8_t nwaves, const Bytes& contents) {
    // Signed fields are given negative values to show their 16-bit patterns: a depth of -16 prints
    // as FFF0, a sweep of -1 as FFFF and a freq_scale of -1024 as FC00. The record is 44 bytes, so
    // the first wave chunk begins 52 bytes into this one.
    return Chunk("LAYR", Join({Layer({.id = {0x300, 1}, .nwaves = nwaves, .flags = 0x11, .high_range = 0x7F,
                                      .low_range = 0x10, .pan = 0x40, .pan_freq_scale = 0x22,
                                      .tremolo = {.freq = 0x200, .depth = -16, .sweep = 0x20, .shape = 1, .delay = 4},
                                      .vibrato = {.freq = 0x180, .depth = 1, .sweep = -1, .shape = 2, .delay = 5},
                                      .velocity_mode = 0x33, .attenuation = 0x44, .freq_scale = -1024,
                                      .freq_center = 0x3C, .layer_event = 0x55, .penv = {0x10, 1}, .venv = {0x10, 2}}),
                               contents}));
}

// number is the layer's place in its patch, counted from "00", and waws its wave count; both are
// two hexadecimal digits. The place is not stored in the record, so the walk has to count it,
// starting again at "00" in the second patch of TwoPatchesOfExactSizes.
std::string LayerText(const std::string& number, const std::string& waws) {
    // The order of the text is not that of the initializer in LayerChunk: tremolo and vibrato are
    // set there before velocity_mode but printed last.
    return "  LAYR " + number + ":  0300:0001  Waws=" + waws + ", Flg=11, Hi=7F, Lo=10\n"
           "          Pan=40, Pfrq=22, VMod=33, Att=44, FrS=FC00\n"
           "          FrC=3C, LEv=55, PEnv=0010:0001, VEnv=0010:0002\n"
           "          Tremolo: Freq=0200, Depth=FFF0, Sweep=0020, Shape=01, Delay=04\n"
           "          Vibrato: Freq=0180, Depth=0001, Sweep=FFFF, Shape=02, Delay=05\n";
}

// The bare 37-byte record without a chunk header, so that ChunkClaiming can put a false size in
// front of it.
Bytes WaveRecord() {
    // The four bytes of size all differ, as do those of data_id, so a wrong byte order or offset
    // would show. This size is only printed: the walk steps by the size in the chunk header, and
    // no case skips 0x12345678 bytes.
    return Wave({.id = {0x400, 1}, .size = 0x12345678, .start = 0x10, .loopstart = 0x20, .loopend = 0x30,
                 .m_start = 0xFFFFFFFF, .sample_ratio = 0xAC44, .attenuation = 0xA, .low_note = 0xB,
                 .high_note = 0xC, .format = 0xD, .m_format = 0xE, .data_id = {0x102, 0x304}});
}

// extra lies inside the chunk, behind the record, and counts in its size: Filled(3) makes a
// payload of 40 bytes, of which the walk must skip 3.
Bytes WaveChunk(const Bytes& extra = {}) { return Chunk("WAVE", Join({WaveRecord(), extra})); }

// number is the wave's place in its layer, starting at "00" for each layer.
std::string WaveText(const std::string& number) {
    // Each field is padded with zeros to its own width: a sample ratio of 0xAC44 becomes 0000AC44,
    // and an attenuation of 0xA becomes 0A.
    return "   WAVE " + number + ": 0400:0001\n"
           "            Size=12345678, Start=00000010, LoopS=00000020, LoopE=00000030, MStart=FFFFFFFF\n"
           "            SamRat=0000AC44, Att=0A, Lo=0B, Hi=0C, Fmt=0D, MFmt=0E, Data 0102:0304\n";
}

// The file ends 10 bytes into the first wave record of a layer that has two.
Bytes CutInsideAWave() {
    // The whole file is built first and cut afterwards, so its headers keep the full sizes: the
    // dump still reports 16 + 28 + 52 + 90 = 186 bytes, and the layer still promises two waves.
    const Bytes whole = File(Prog(PatchChunk(1, LayerChunk(2, Join({WaveChunk(), WaveChunk()})))));
    // Headers and records in file order: file header 8, PROG header 8 and head 8, PTCH header 8
    // and record 20, LAYR header 8 and record 44, WAVE header 8. The first wave record thus starts
    // at offset 112.
    const std::size_t firstWave = 8 + 8 + 8 + 8 + 20 + 8 + 44 + 8;
    // Ten bytes hold the id (4), the size (4) and the low half of start. As start is 0x10 and
    // stored low byte first, it still prints as 00000010, while loopstart and all behind it print
    // as zeros. The second wave's header then reads as id 0, and of the layer's last 45 bytes the
    // 37 behind that header are skipped.
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(firstWave + 10));
}

// Drops the 8-byte header, leaving record and contents to be wrapped again under a false size. The
// chunk must have at least those 8 bytes.
Bytes PayloadOf(const Bytes& chunk) { return Bytes(chunk.begin() + 8, chunk.end()); }

// Every size claims about 2 GiB; the file holds only the records.
Bytes ClaimsFarBeyondTheFile() {
    // Each claim is larger than the one inside it, so every level has bytes left to skip. The wave
    // leaves 0x7FFF0000 - 37 = 2147418075, the layer 0xF000 - 44 - 8 = 61388 and the patch 0xF00 -
    // 20 - 8 = 3812. The program has 0xF0 - 8 - 8 = 224 left: 8 go to a patch header read as zeros
    // past the end of the file, and 216 are skipped.
    return FileClaiming(0x7FFFFFF8,
                        ChunkClaiming("PROG", 0x7FFFFFF0,
                                      Join({Program({.id = {0x100, 0xA}, .version = {1, 11}}),
                                            ChunkClaiming("PTCH", 0x7FFFFF00,
                                                          Join({PayloadOf(PatchChunk(1, {})),
                                                                ChunkClaiming("LAYR", 0x7FFFF000,
                                                                              Join({PayloadOf(LayerChunk(1, {})),
                                                                                    ChunkClaiming("WAVE", 0x7FFF0000, WaveRecord())}))}))})));
}

// Where a PROG chunk holding one patch, layer and wave starts so that the wave record's data_id
// (104 bytes into the chunk for the record, 33 into the record) begins 2 bytes before the end
// of the input buffer.
constexpr std::size_t kProgramAcrossTheBuffer = kStreamBufferSize - 2 - 33 - 104;

// Head takes the size in the file header, which leaves out that header's own 8 bytes: for
// TwoPatchesOfExactSizes 16 for the program, 28 + 52 + 90 for the first patch and 28 + 52 + 45 for
// the second, 311 in all. Where bytes are left in a program, the walk reads a patch header before
// it skips: in TrailingBytesAtEveryLevel the 12 left become a header of 8 with id 0 and a skip of
// 4. Changing a record or its contents means working out these sums again.
INSTANTIATE_TEST_SUITE_P(
    Programs, DumpCases,
    ::testing::Values(
        DumpCase{"TwoPatchesOfExactSizes",
                 File(Prog(Join({PatchChunk(1, LayerChunk(2, Join({WaveChunk(), WaveChunk()}))),
                                 PatchChunk(1, LayerChunk(1, WaveChunk()))}))),
                 Head(311) + kProgramText + PatchText("0001") + LayerText("00", "02") + WaveText("00") + WaveText("01") +
                     PatchText("0001") + LayerText("00", "01") + WaveText("00") + ".\n",
                 0},
        DumpCase{"WaveOfFortyBytesSkipsThreeAndGoesOnInTheSameLine",
                 File(Prog(PatchChunk(1, LayerChunk(2, Join({WaveChunk(Filled(3)), WaveChunk()}))))),
                 Head(189) + kProgramText + PatchText("0001") + LayerText("00", "02") + WaveText("00") +
                     "... skipping 3 bytes." + WaveText("01") + ".\n",
                 0},
        // Only if the skipped bytes count for the enclosing chunks too does each skip end on
        // its chunk's boundary.
        DumpCase{"TrailingBytesAtEveryLevel",
                 File(Join({Prog(Join({PatchChunk(1, Join({LayerChunk(1, Join({WaveChunk(Filled(3)), Filled(2)})), Filled(5)})),
                                       Filled(12)})),
                            Chunk("ABCD", {})})),
                 Head(171) + kProgramText + PatchText("0001") + LayerText("00", "01") + WaveText("00") +
                     "... skipping 3 bytes.... skipping 2 bytes.... skipping 5 bytes. - expecting PTCH but blockId=00000000.\n"
                     "... skipping 4 bytes.Unknown item ID:44434241.\n.\n",
                 0},
        DumpCase{"FirstChunkNotAPatch", File(Prog(Chunk("ABCD", Filled(4)))),
                 Head(28) + kProgramText + " - expecting PTCH but blockId=44434241.\n... skipping 4 bytes..\n", 0},
        DumpCase{"PatchSlotHoldingAnIdAbovePTCH", File(Prog(Chunk("XXXX", Filled(4)))),
                 Head(28) + kProgramText + " - expecting PTCH but blockId=58585858.\n... skipping 4 bytes..\n", 0},
        DumpCase{"LayerSlotHoldingAnIdAboveLAYR", File(Prog(PatchChunk(1, Chunk("XXXX", Filled(4))))),
                 Head(56) + kProgramText + PatchText("0001") + "  - expecting LAYR byt blockId=58585858.\n... skipping 4 bytes..\n", 0},
        DumpCase{"WaveSlotHoldingAnIdBelowWAVE", File(Prog(PatchChunk(1, LayerChunk(1, Chunk("ABCD", Filled(4)))))),
                 Head(108) + kProgramText + PatchText("0001") + LayerText("00", "01") +
                     "   - expecting WAVE, but blockId=44434241.\n... skipping 4 bytes..\n",
                 0},
        DumpCase{"SecondLayerNotALayer", File(Prog(PatchChunk(2, Join({LayerChunk(1, WaveChunk()), WaveChunk()})))),
                 Head(186) + kProgramText + PatchText("0002") + LayerText("00", "01") + WaveText("00") +
                     "  - expecting LAYR byt blockId=45564157.\n... skipping 37 bytes..\n",
                 0},
        DumpCase{"SecondWaveNotAWave", File(Prog(PatchChunk(1, LayerChunk(2, Join({WaveChunk(), Chunk("LAYR", Filled(4))}))))),
                 Head(153) + kProgramText + PatchText("0001") + LayerText("00", "02") + WaveText("00") +
                     "   - expecting WAVE, but blockId=5259414C.\n... skipping 4 bytes..\n",
                 0},
        DumpCase{"PayloadOfOnlyTheProgramHead", File(Prog({})), Head(16) + kProgramText + ".\n", 0},
        // A size below the 8 bytes of the head leaves a negative count: no patch is looked for,
        // and the walk goes on with the chunk behind the head.
        DumpCase{"ProgramSmallerThanItsHead",
                 FileClaiming(20, Join({ChunkClaiming("PROG", 4, Program({.id = {0x100, 0xA}, .version = {1, 11}})),
                                        Chunk("ABCD", {})})),
                 Head(20) + kProgramText + "Unknown item ID:44434241.\n.\n", 0},
        DumpCase{"NegativeLayerCountReadsNoLayer", File(Prog(PatchChunk(-1, LayerChunk(1, WaveChunk())))),
                 Head(141) + kProgramText + PatchText("FFFF") + "... skipping 97 bytes..\n", 0},
        DumpCase{"ZeroLayers", File(Prog(PatchChunk(0, Filled(3)))),
                 Head(47) + kProgramText + PatchText("0000") + "... skipping 3 bytes..\n", 0},
        DumpCase{"ZeroWaves", File(Prog(PatchChunk(1, LayerChunk(0, Filled(1))))),
                 Head(97) + kProgramText + PatchText("0001") + LayerText("00", "00") + "... skipping 1 bytes..\n", 0},
        DumpCase{"WalkCutShortInsideAWave", CutInsideAWave(),
                 Head(186) + kProgramText + PatchText("0001") + LayerText("00", "02") +
                     "   WAVE 00: 0400:0001\n"
                     "            Size=12345678, Start=00000010, LoopS=00000000, LoopE=00000000, MStart=00000000\n"
                     "            SamRat=00000000, Att=00, Lo=00, Hi=00, Fmt=00, MFmt=00, Data 0000:0000\n"
                     "   - expecting WAVE, but blockId=00000000.\n... skipping 37 bytes..\n",
                 0},
        // A nested chunk claiming less than the record read from it: its count goes negative and
        // nothing is skipped behind it, while the chunks around it lose the whole record, so
        // their own skips still end on their boundaries.
        DumpCase{"WaveClaimingLessThanItsRecord",
                 File(Prog(PatchChunk(1, LayerChunk(1, Join({ChunkClaiming("WAVE", 10, WaveRecord()), Filled(3)}))))),
                 Head(144) + kProgramText + PatchText("0001") + LayerText("00", "01") + WaveText("00") +
                     "... skipping 3 bytes..\n",
                 0},
        DumpCase{"LayerClaimingLessThanItsRecord",
                 File(Prog(PatchChunk(1, Join({ChunkClaiming("LAYR", 20, PayloadOf(LayerChunk(0, {}))), Filled(5)})))),
                 Head(101) + kProgramText + PatchText("0001") + LayerText("00", "00") + "... skipping 5 bytes..\n", 0},
        DumpCase{"PatchClaimingLessThanItsRecord",
                 File(Prog(Join({ChunkClaiming("PTCH", 4, PayloadOf(PatchChunk(0, {}))), PatchChunk(0, {})}))),
                 Head(72) + kProgramText + PatchText("0000") + PatchText("0000") + ".\n", 0},
        // One byte left in a program is not skipped: a patch header is read there, whose bytes
        // run into the chunk behind.
        DumpCase{"OneByteLeftBehindTheProgramHead", File(Join({Prog(Filled(1)), Chunk("ABCD", {})})),
                 Head(25) + kProgramText + " - expecting PTCH but blockId=43424100.\nERROR: Cannot read block identifier.\n",
                 255},
        DumpCase{"OneByteLeftBehindTheLastPatch", File(Join({Prog(Join({PatchChunk(0, {}), Filled(1)})), Chunk("ABCD", {})})),
                 Head(53) + kProgramText + PatchText("0000") +
                     " - expecting PTCH but blockId=43424100.\nERROR: Cannot read block identifier.\n",
                 255},
        // The wave record's data_id, at its odd offset 33, lies across the end of the input buffer.
        DumpCase{"RecordAcrossTheInputBuffer",
                 File(Join({FillerUpTo(kProgramAcrossTheBuffer), Prog(PatchChunk(1, LayerChunk(1, WaveChunk())))})),
                 Head(kProgramAcrossTheBuffer - 8 + 141) + FillerText(kProgramAcrossTheBuffer) + kProgramText +
                     PatchText("0001") + LayerText("00", "01") + WaveText("00") + ".\n",
                 0},
        DumpCase{"SizesClaimingFarBeyondTheFile", ClaimsFarBeyondTheFile(),
                 Head(0x7FFFFFF8) + kProgramText + PatchText("0001") + LayerText("00", "01") + WaveText("00") +
                     "... skipping 2147418075 bytes.... skipping 61388 bytes.... skipping 3812 bytes."
                     " - expecting PTCH but blockId=00000000.\n... skipping 216 bytes..\n",
                 0}),
    CaseName);

}  // namespace
