// velmidor --repair IN OUT: a table of damaged files, each with every line the repair tells and
// the bytes it writes; banks damaged in every way a repair is for, of which it keeps what it
// promises; over every file the suite holds, what a repair promises: the file written is sound, a
// file with nothing to change comes back byte for byte and no line, and a file repaired comes
// back from a second repair as it is. Repaired in this process; through the program, what only a
// run shows: IN that cannot be read, nothing written, a file repaired in place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dump_case.hpp"
#include "examples/seeds.hpp"
#include "in_process.hpp"
#include "json_render.hpp"

using namespace fffbuild;
using jsonrender::json;

namespace {

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool TellsAnError(const std::string& findings) { return findings.find(": error: ") != std::string::npos; }

// One row of the table: the file given as IN and everything the program must answer to it. A row
// that ends in success leaves status out and gets 0. The rows of files refused as no FFF file give
// an empty repaired and the status 1, and their repaired is never looked at.
struct Repair {
    std::string name;
    Bytes file;
    // Offsets in these lines are those of IN and are not moved by what was dropped before them. In
    // DataTooSmallForItsDiskId a chunk of 10 bytes at 8 is dropped, yet the line for the reported
    // size stands at 32, which is 8 + 10 + 14, the end of IN, while OUT is only 22 bytes long.
    std::string err;  // every line, "t.fff:" in front of each where it is one
    Bytes repaired;   // OUT, where the status is 0
    int status = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Repair. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const Repair& r, std::ostream* os) { *os << r.name; }

class Repairs : public ::testing::TestWithParam<Repair> {};

TEST_P(Repairs, TellEveryChangeAndWriteTheSoundFile) {
    const Repair& r = GetParam();
    const Repaired run = RepairInProcess(r.file);
    EXPECT_EQ(run.lines, r.err);
    EXPECT_EQ(run.status, r.status);
    if (r.status != 0) return;
    EXPECT_TRUE(run.bytes == AsText(r.repaired)) << "OUT is not the file expected";
    // What was written is sound, and a second repair has nothing to change.
    const std::string check = CheckInProcess(AsBytes(run.bytes), "out.fff");
    EXPECT_FALSE(TellsAnError(check)) << check;
    const Repaired again = RepairInProcess(AsBytes(run.bytes), "out.fff");
    EXPECT_EQ(again.lines, "");
    EXPECT_TRUE(again.bytes == run.bytes);
}

// The pieces of the files below: every record 0 but for its id and counts.
const Bytes kCprt = Chunk("CPRT", Text(std::string_view("(c) x\0", 6)));  // 14 bytes
const Bytes kData = Chunk("DATA", Join({Bytes{1, 0, 2, 0}, Text(std::string_view("A.DAT\0", 6))}));  // 18 bytes
Bytes WaveChunk(std::int16_t minor) { return Chunk("WAVE", Wave({.id = {4, minor}})); }  // 45 bytes
Bytes LayerRecord(std::uint8_t nwaves, std::int16_t minor = 1) { return Layer({.id = {3, minor}, .nwaves = nwaves}); }
Bytes PatchRecord(std::int16_t nlayers, std::int16_t minor = 1) { return Patch({.id = {2, minor}, .nlayers = nlayers}); }
Bytes ProgramHead(std::int16_t major = 1) { return Program({.id = {major, 1}, .version = {1, 0}}); }
Bytes Prog(const Bytes& patches) { return Chunk("PROG", Join({ProgramHead(), patches})); }

// A file that the end cuts after length bytes.
Bytes Cut(const Bytes& file, std::size_t length) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)); }

const Bytes kEmptyLayer = Chunk("LAYR", LayerRecord(0));                                   // 52 bytes
const Bytes kOneLayerPatch = Chunk("PTCH", Join({PatchRecord(1), kEmptyLayer}));          // 80 bytes
const Bytes kWaveLayer = Chunk("LAYR", Join({LayerRecord(1), WaveChunk(1)}));             // 97 bytes
const Bytes kPatchProgram = Prog(Chunk("PTCH", PatchRecord(0)));                          // 44 bytes

// A patch of one layer of one wave, in a program: PROG 8, its head 8, PTCH 8 at 24, its record,
// LAYR at 52, its record, WAVE at 104 and its record up to 149.
const Bytes kWaveProgram = Prog(Chunk("PTCH", Join({PatchRecord(1), kWaveLayer})));

// A layer of two waves, in a program as above: its second WAVE at 149.
Bytes TwoWaveProgram(const Bytes& second) {
    return Prog(Chunk("PTCH", Join({PatchRecord(1), Chunk("LAYR", Join({LayerRecord(2), WaveChunk(1), second}))})));
}

// Thousands of chunks of negative size, each mended in a line of its own: more lines than the
// buffer they are gathered in holds at once.
Repair MoreLinesThanOneBufferHolds() {
    Repair r{"MoreLinesThanOneBufferHolds", {}, "", {}};
    Bytes chunks;
    Bytes sound;
    const Bytes lying = ChunkClaiming("ABCD", -4, {});
    const Bytes empty = Chunk("ABCD", {});
    for (int i = 0; i < 3000; ++i) {
        chunks.insert(chunks.end(), lying.begin(), lying.end());
        sound.insert(sound.end(), empty.begin(), empty.end());
        r.err += "t.fff:" + std::to_string(16 + 8 * i) + ": repaired: 'ABCD' (44434241) chunk at " + std::to_string(8 + 8 * i) +
                 ": size -4 made 0\n";
    }
    r.file = File(chunks);
    r.repaired = File(sound);
    return r;
}

const std::vector<Repair>& RepairRows() {
    static const std::vector<Repair> rows{
        Repair{"SoundFileComesBackAsItIs", DemoFile(), "", DemoFile()},
        Repair{"ReportedSizeClaimsMore", FileClaiming(100, kCprt),
               "t.fff:22: repaired: the reported size 100 made 14\n", File(kCprt)},
        // Whole chunks behind the reported size are kept, and the size made true; bytes behind
        // it that hold no chunk are dropped.
        Repair{"ReportedSizeClaimsLess", FileClaiming(8, Join({kCprt, kCprt})),
               "t.fff:36: repaired: the reported size 8 made 28\n", File(Join({kCprt, kCprt}))},
        Repair{"ReportedSizeNegative", FileClaiming(-1, kCprt),
               "t.fff:22: repaired: the reported size -1 made 14\n", File(kCprt)},
        Repair{"ReportedSizeEndsInsideTheFirstChunk", FileClaiming(12, Join({kCprt, kData, kPatchProgram})),
               "t.fff:84: repaired: the reported size 12 made 76\n", File(Join({kCprt, kData, kPatchProgram}))},
        Repair{"BytesBehindTheReportedSize", Join({File(kCprt), Text("junk!"), Bytes{0x90, 0x91, 0x92, 0x93, 0, 0, 0, 1}}),
               "t.fff:22: repaired: 13 bytes behind the reported size, in no chunk, dropped\n", File(kCprt)},
        Repair{"ChunkClaimsMoreThanTheFileHolds", FileClaiming(28, ChunkClaiming("CPRT", 20, Text("abc"))),
               "t.fff:19: repaired: CPRT chunk at 8: size 20 made 3\n"
               "t.fff:19: repaired: the reported size 28 made 11\n",
               File(Chunk("CPRT", Text("abc")))},
        Repair{"CopyrightLargerThanTheDumpTakes", File(Chunk("CPRT", Filled(130, 'a'))),
               "t.fff:144: repaired: CPRT chunk at 8 of 130 bytes is larger than the 128 bytes the dump takes: the 2 bytes "
               "behind those dropped\n"
               "t.fff:146: repaired: CPRT chunk at 8: size 130 made 128\n"
               "t.fff:146: repaired: the reported size 138 made 136\n",
               File(Chunk("CPRT", Filled(128, 'a')))},
        Repair{"NegativeSize", File(Join({ChunkClaiming("ABCD", -4, {}), kCprt})),
               "t.fff:16: repaired: 'ABCD' (44434241) chunk at 8: size -4 made 0\n", File(Join({Chunk("ABCD", {}), kCprt}))},
        // A chunk of the disk id's 4 bytes whose disk id the end of the file cuts.
        Repair{"DataOfADiskIdCutByTheEnd", FileClaiming(26, Join({kCprt, ChunkClaiming("DATA", 4, Bytes{1, 0})})),
               "t.fff:22: repaired: DATA chunk at 22 cut by the end of the file inside its disk id: dropped, with its 10 bytes\n"
               "t.fff:32: repaired: the reported size 26 made 14\n",
               File(kCprt)},
        // Nothing else in the file: nothing of it is whole, and nothing is written.
        Repair{"OnlyADataChunkCutInItsDiskId", FileClaiming(12, ChunkClaiming("DATA", 4, Bytes{1, 0})),
               "velmidor: cannot repair 't.fff': no chunk in it is whole: nothing written\n", {}, 1},
        // A size below 0 holds nothing.
        Repair{"DataOfANegativeSize", File(Join({ChunkClaiming("DATA", -1, {}), kCprt})),
               "t.fff:8: repaired: DATA chunk at 8 of 0 bytes holds no whole disk id: dropped, with its 8 bytes\n"
               "t.fff:30: repaired: the reported size 22 made 14\n",
               File(kCprt)},
        // An int's count of 1 is one, not none.
        Repair{"PatchCountingOneLayerAndHoldingNone", File(Join({Prog(Chunk("PTCH", PatchRecord(1))), kCprt})),
               "t.fff:52: repaired: PTCH chunk at 24: nlayers 1 made 0\n", File(Join({Prog(Chunk("PTCH", PatchRecord(0))), kCprt}))},
        Repair{"DataTooSmallForItsDiskId", File(Join({ChunkClaiming("DATA", 2, Bytes{1, 0}), kCprt})),
               "t.fff:8: repaired: DATA chunk at 8 of 2 bytes holds no whole disk id: dropped, with its 10 bytes\n"
               "t.fff:32: repaired: the reported size 24 made 14\n",
               File(kCprt)},
        Repair{"DataOfNoBytes", File(Join({ChunkClaiming("DATA", 0, {}), kCprt})),
               "t.fff:8: repaired: DATA chunk at 8 of 0 bytes holds no whole disk id: dropped, with its 8 bytes\n"
               "t.fff:30: repaired: the reported size 22 made 14\n",
               File(kCprt)},
        Repair{"DataOfOneByte", File(Join({ChunkClaiming("DATA", 1, Bytes{1}), kCprt})),
               "t.fff:8: repaired: DATA chunk at 8 of 1 byte holds no whole disk id: dropped, with its 9 bytes\n"
               "t.fff:31: repaired: the reported size 23 made 14\n",
               File(kCprt)},
        // A size too small for the disk id, which a chunk header the repair trusts follows with
        // the name: read with both.
        Repair{"DataSizeTooSmallBeforeATrustedHeader", File(Join({ChunkClaiming("DATA", 1, Join({Bytes{1, 0, 2, 0}, Text("NAME")})), kCprt})),
               "t.fff:24: repaired: DATA chunk at 8: size 1 made 8\n", File(Join({Chunk("DATA", Join({Bytes{1, 0, 2, 0}, Text("NAME")})), kCprt}))},
        // A size that swallows the chunks behind it, where none is what may stand at its end:
        // the chunk ends at the first trusted header behind its disk id.
        Repair{"DataSizeSwallowsTheChunksBehind",
               File(Join({ChunkClaiming("DATA", 74, Join({Bytes{1, 0, 2, 0}, Text(std::string_view("A.DAT\0", 6))})),
                          Chunk("ENVP", Envp({.id = {0x10, 1}, .mode = 1})), kPatchProgram})),
               "t.fff:26: repaired: DATA chunk at 8: size 74 made 10\n",
               File(Join({kData, Chunk("ENVP", Envp({.id = {0x10, 1}, .mode = 1})), kPatchProgram}))},
        Repair{"EnvpClaimsLessThanItsEnvelopes",
               File(Join({ChunkClaiming("ENVP", 10, Join({Envp({.num_envelopes = 1}), Envelope({}, {{1, 2}}, {{3, 4}})})), kCprt})),
               "t.fff:44: repaired: ENVP chunk at 8: size 10 made 28\n",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 1}), Envelope({}, {{1, 2}}, {{3, 4}})})), kCprt}))},
        Repair{"EnvpCountsAnEnvelopeMore",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 2, .flags = 3}), Envelope({}, {}, {})})), kCprt})),
               "t.fff:36: repaired: ENVP chunk at 8: num_envelopes 2 made 1\n",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 1, .flags = 3}), Envelope({}, {}, {})})), kCprt}))},
        Repair{"EnvpCountsFewerEnvelopesThanItHolds",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 0}), Envelope({.hirange = 1}, {{1, 2}}, {}), Envelope({.hirange = 2}, {}, {{3, 4}})})), kCprt})),
               "t.fff:56: repaired: ENVP chunk at 8: num_envelopes 0 made 2\n",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 2}), Envelope({.hirange = 1}, {{1, 2}}, {}), Envelope({.hirange = 2}, {}, {{3, 4}})})), kCprt}))},
        // A num_envelopes that claims more envelopes than run whole inside the chunk, where those
        // before it fill it: made what they are, none of them dropped.
        Repair{"EnvpCountsMoreEnvelopesThanFillIt",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 0x34}), Envelope({.sustain_offset = 1}, {{1, 2}}, {}),
                                              Envelope({.sustain_offset = 2}, {{3, 4}}, {}), Envelope({.sustain_offset = 3}, {}, {{5, 6}, {7, 8}})})),
                          kCprt})),
               "t.fff:76: repaired: ENVP chunk at 8: num_envelopes 52 made 3\n",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 3}), Envelope({.sustain_offset = 1}, {{1, 2}}, {}),
                                              Envelope({.sustain_offset = 2}, {{3, 4}}, {}), Envelope({.sustain_offset = 3}, {}, {{5, 6}, {7, 8}})})),
                          kCprt}))},
        Repair{"EnvelopeCountsMorePoints",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 1}), EnvpRecord({.nattack = 3, .sustain_offset = 9}), Points({{1, 2}})})), kCprt})),
               "t.fff:40: repaired: envelope 0 of the ENVP chunk at 8: nattack 3 made 1\n",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 1}), EnvpRecord({.nattack = 1, .sustain_offset = 9}), Points({{1, 2}})})), kCprt}))},
        // A count that makes its envelopes run past the end of the ENVP chunk, which only one
        // count read otherwise fills: the envelope behind it is kept.
        Repair{"EnvelopeCountOneByteOff",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 2}), EnvpRecord({.nattack = 1, .nrelease = 0x4A, .sustain_offset = 1}),
                                              Points({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}), Envelope({.sustain_offset = 2}, {{11, 12}}, {})})),
                          kCprt})),
               "t.fff:56: repaired: envelope 0 of the ENVP chunk at 8: nrelease 74 made 4\n",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 2}), EnvpRecord({.nattack = 1, .nrelease = 4, .sustain_offset = 1}),
                                              Points({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}), Envelope({.sustain_offset = 2}, {{11, 12}}, {})})),
                          kCprt}))},
        // Bytes between two envelopes that no count accounts for: dropped, and the envelopes
        // around them kept.
        Repair{"BytesBetweenEnvelopes",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 3}), Envelope({.sustain_offset = 1}, {{1, 2}}, {}), Text("junk!"),
                                              Envelope({.sustain_offset = 2}, {{3, 4}}, {{5, 6}}), Envelope({.sustain_offset = 3}, {}, {{7, 8}})})),
                          kCprt})),
               "t.fff:40: repaired: 5 bytes of the ENVP chunk at 8 in no envelope, dropped\n"
               "t.fff:81: repaired: ENVP chunk at 8: size 65 made 60\n"
               "t.fff:95: repaired: the reported size 87 made 82\n",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 3}), Envelope({.sustain_offset = 1}, {{1, 2}}, {}),
                                              Envelope({.sustain_offset = 2}, {{3, 4}}, {{5, 6}}), Envelope({.sustain_offset = 3}, {}, {{7, 8}})})),
                          kCprt}))},
        // The file ends inside a point: the whole points are kept, the bytes of the cut one not.
        Repair{"PointCutByTheEndOfTheFile",
               FileClaiming(44, ChunkClaiming("ENVP", 40, Join({Envp({.id = {1, 1}, .num_envelopes = 2}), EnvpRecord({.nattack = 2}),
                                                                Points({{1, 2}}), Bytes{5, 0}}))),
               "t.fff:40: repaired: the attack points of envelope 0 of the ENVP chunk at 8 end in a point cut by the end of "
               "the file: its 2 bytes dropped\n"
               "t.fff:42: repaired: envelope 0 of the ENVP chunk at 8: nattack 2 made 1\n"
               "t.fff:42: repaired: ENVP chunk at 8: num_envelopes 2 made 1\n"
               "t.fff:42: repaired: ENVP chunk at 8: size 40 made 24\n"
               "t.fff:42: repaired: the reported size 44 made 32\n",
               File(Chunk("ENVP", Join({Envp({.id = {1, 1}, .num_envelopes = 1}), Envelope({}, {{1, 2}}, {})})))},
        // The file ends inside an error chunk's header: nothing of it is kept.
        Repair{"HeaderCutByTheEndOfTheFile", FileClaiming(12, Join({ChunkClaiming("INFO", 0, {}), Text("ABCD")})),
               "t.fff:16: repaired: a chunk header cut by the end of the file after 4 bytes: dropped\n"
               "t.fff:20: repaired: the reported size 12 made 8\n",
               File(Chunk("INFO", {}))},
        Repair{"ProgramClaimsMoreWhereATopLevelChunkFollows",
               File(Join({ChunkClaiming("PROG", 56, Join({ProgramHead(), Chunk("PTCH", PatchRecord(0))})), kCprt})),
               "t.fff:52: repaired: PROG chunk at 8: size 56 made 36\n",
               File(Join({kPatchProgram, kCprt}))},
        Repair{"ProgramClaimsLessThanItsPatch",
               File(Join({ChunkClaiming("PROG", 30, Join({ProgramHead(), Chunk("PTCH", PatchRecord(0))})), kCprt})),
               "t.fff:52: repaired: PROG chunk at 8: size 30 made 36\n",
               File(Join({kPatchProgram, kCprt}))},
        // Bytes inside a PROG chunk that make no chunk: dropped, and the patches behind them kept.
        Repair{"BytesInsideAProgram",
               FileClaiming(100, ChunkClaiming("PROG", 92, Join({ProgramHead(), Chunk("PTCH", PatchRecord(0)), Text("JUNKJUNK"),
                                                                 Chunk("PTCH", PatchRecord(0, 2)), Chunk("PTCH", PatchRecord(0, 3))}))),
               "t.fff:52: repaired: expected a PTCH chunk in the PROG chunk at 8, found 'JUNK' (4B4E554A): 8 bytes up to the PTCH "
               "chunk at 60 dropped\n",
               File(Prog(Join({Chunk("PTCH", PatchRecord(0)), Chunk("PTCH", PatchRecord(0, 2)), Chunk("PTCH", PatchRecord(0, 3))})))},
        // An unknown chunk in a PROG chunk, whose size fits and behind which a trusted header
        // stands: dropped whole.
        Repair{"UnknownChunkInAProgram",
               File(Prog(Join({Chunk("PTCH", PatchRecord(0)), Chunk("JUNK", Filled(4))}))),
               "t.fff:52: repaired: expected a PTCH chunk in the PROG chunk at 8, found 'JUNK' (4B4E554A) of 4 bytes: that chunk dropped\n"
               "t.fff:64: repaired: PROG chunk at 8: size 48 made 36\n"
               "t.fff:64: repaired: the reported size 56 made 44\n",
               File(kPatchProgram)},
        Repair{"ProgramHoldsTooFewBytesForAnotherPatch",
               File(Prog(Join({Chunk("PTCH", PatchRecord(0)), Filled(4)}))),
               "t.fff:52: repaired: 4 bytes of the PROG chunk at 8 behind its patches, too few for another chunk header, dropped\n"
               "t.fff:56: repaired: PROG chunk at 8: size 40 made 36\n"
               "t.fff:56: repaired: the reported size 48 made 44\n",
               File(kPatchProgram)},
        Repair{"PatchCountsMoreLayersWhereAPatchFollows",
               File(Prog(Join({Chunk("PTCH", Join({Patch({.id = {2, 1}, .nlayers = 3, .layer_mode = 5}), kEmptyLayer})), Chunk("PTCH", PatchRecord(0))}))),
               "t.fff:104: repaired: PTCH chunk at 24: nlayers 3 made 1\n",
               File(Prog(Join({Chunk("PTCH", Join({Patch({.id = {2, 1}, .nlayers = 1, .layer_mode = 5}), kEmptyLayer})), Chunk("PTCH", PatchRecord(0))})))},
        Repair{"PatchCountsMoreLayersAtTheEndOfItsProgram",
               File(Join({Prog(Chunk("PTCH", Join({PatchRecord(2), kEmptyLayer}))), kCprt})),
               "t.fff:104: repaired: PTCH chunk at 24: nlayers 2 made 1\n", File(Join({Prog(kOneLayerPatch), kCprt}))},
        // A count that claims fewer layers than the patch's size holds whole (here a negative
        // one, none): made what the size holds.
        Repair{"PatchCountsFewerLayersThanItHolds",
               File(Prog(Chunk("PTCH", Join({PatchRecord(-32766), Chunk("LAYR", Join({LayerRecord(1), WaveChunk(1)})), Chunk("LAYR", LayerRecord(0, 2))})))),
               "t.fff:201: repaired: PTCH chunk at 24: nlayers -32766 made 2\n",
               File(Prog(Chunk("PTCH", Join({PatchRecord(2), Chunk("LAYR", Join({LayerRecord(1), WaveChunk(1)})), Chunk("LAYR", LayerRecord(0, 2))}))))},
        // But a layer there that is not whole (bytes of no chunk among its waves) is left as the
        // bytes the dump passes over: the file is sound, and comes back as it is.
        Repair{"PatchHoldsALayerNotWholeBehindItsCount",
               File(Prog(Chunk("PTCH", Join({PatchRecord(1), kEmptyLayer, Chunk("LAYR", Join({LayerRecord(1), Text("JUNKJUNKJUNK"), WaveChunk(1)}))})))),
               "", File(Prog(Chunk("PTCH", Join({PatchRecord(1), kEmptyLayer, Chunk("LAYR", Join({LayerRecord(1), Text("JUNKJUNKJUNK"), WaveChunk(1)}))}))))},
        // A layer behind the last its patch's count claims, at whose end a wave's header begins
        // that runs past the patch's end: that header is no chunk of the layer's, which is read
        // whole, as a second repair reads it once what stands behind the patch is dropped.
        Repair{"PatchHoldsALayerBehindItsCountBeforeAHeaderAcrossItsEnd",
               File(Join({Prog(Join({Chunk("PTCH", Join({PatchRecord(0), kEmptyLayer, Text("WAV")})), Text("E"), Filled(4, 0xAC)})), kCprt})),
               "t.fff:107: repaired: PTCH chunk at 24: nlayers 0 made 1\n"
               "t.fff:107: repaired: 5 bytes of the PROG chunk at 8 behind its patches, too few for another chunk header, dropped\n"
               "t.fff:112: repaired: PROG chunk at 8: size 96 made 91\n"
               "t.fff:126: repaired: the reported size 118 made 113\n",
               File(Join({Prog(Chunk("PTCH", Join({PatchRecord(1), kEmptyLayer, Text("WAV")}))), kCprt}))},
        // A layer whose size ends a few bytes behind its record, where a wave its count wants
        // stands, whose header the patch's size cuts: both sizes give way to the wave, and those
        // bytes, which stand where its waves go on, are dropped.
        Repair{"LayerSizeEndsBytesBeforeItsWave",
               File(ChunkClaiming("PROG", 99, Join({ProgramHead(), ChunkClaiming("PTCH", 80, Join({PatchRecord(1), ChunkClaiming("LAYR", 49, LayerRecord(1)), Filled(5, 0x02), WaveChunk(1)}))}))),
               "t.fff:109: repaired: the 5 bytes the LAYR chunk at 52 held behind its waves dropped, its list going on at the WAVE chunk at 109\n"
               "t.fff:154: repaired: LAYR chunk at 52: size 49 made 89\n"
               "t.fff:154: repaired: PTCH chunk at 24: size 80 made 117\n"
               "t.fff:154: repaired: PROG chunk at 8: size 99 made 133\n"
               "t.fff:154: repaired: the reported size 146 made 141\n",
               File(Prog(Chunk("PTCH", Join({PatchRecord(1), Chunk("LAYR", Join({LayerRecord(1), WaveChunk(1)}))}))))},
        // A sound file whose patch holds bytes behind its layers up to the end of the reported
        // size, behind which a layer's header stands: the dump reads nothing there, so the
        // patch's size is not what lies, and the file comes back as it is.
        Repair{"LayerHeaderBehindTheReportedSizeWherePatchEnds",
               Join({File(Prog(Chunk("PTCH", Join({PatchRecord(0), Filled(10)})))), ChunkClaiming("LAYR", 142, LayerRecord(0)), Filled(20, 0x90)}),
               "t.fff:62: repaired: 72 bytes behind the reported size, in no chunk, dropped\n",
               File(Prog(Chunk("PTCH", Join({PatchRecord(0), Filled(10)}))))},
        Repair{"PatchClaimsLessThanItsLayers",
               File(Prog(ChunkClaiming("PTCH", 30, Join({PatchRecord(2), kEmptyLayer, kEmptyLayer})))),
               "t.fff:156: repaired: PTCH chunk at 24: size 30 made 124\n",
               File(Prog(Chunk("PTCH", Join({PatchRecord(2), kEmptyLayer, kEmptyLayer}))))},
        Repair{"LayerCountsMoreWavesWhereALayerFollows",
               File(Prog(Chunk("PTCH", Join({PatchRecord(2), Chunk("LAYR", Join({Layer({.id = {3, 1}, .nwaves = 2, .flags = 7}), WaveChunk(1)})), kEmptyLayer})))),
               "t.fff:149: repaired: LAYR chunk at 52: nwaves 2 made 1\n",
               File(Prog(Chunk("PTCH", Join({PatchRecord(2), Chunk("LAYR", Join({Layer({.id = {3, 1}, .nwaves = 1, .flags = 7}), WaveChunk(1)})), kEmptyLayer}))))},
        Repair{"LayerClaimsMoreThanItHolds",
               File(Prog(Chunk("PTCH", Join({PatchRecord(2), ChunkClaiming("LAYR", 144, LayerRecord(0)), kEmptyLayer})))),
               "t.fff:104: repaired: LAYR chunk at 52: size 144 made 44\n",
               File(Prog(Chunk("PTCH", Join({PatchRecord(2), kEmptyLayer, kEmptyLayer}))))},
        Repair{"WaveClaimsMoreThanItHolds",
               File(Prog(Chunk("PTCH", Join({PatchRecord(1), Chunk("LAYR", Join({LayerRecord(2), ChunkClaiming("WAVE", 87, Wave({.id = {4, 1}})), WaveChunk(2)}))})))),
               "t.fff:149: repaired: WAVE chunk at 104: size 87 made 37\n",
               File(TwoWaveProgram(WaveChunk(2)))},
        Repair{"WaveSizeTooSmallForItsRecord", File(Prog(Chunk("PTCH", Join({PatchRecord(1), Chunk("LAYR", Join({LayerRecord(2), ChunkClaiming("WAVE", 5, Wave({.id = {4, 1}})), WaveChunk(2)}))})))),
               "t.fff:149: repaired: WAVE chunk at 104: size 5 made 37\n", File(TwoWaveProgram(WaveChunk(2)))},
        // A wave of a size too small for its record, behind whose record no header stands:
        // nothing of it is whole, and its bytes are no chunk.
        Repair{"WaveSizeTooSmallBeforeNoHeader", File(Prog(Chunk("PTCH", Join({PatchRecord(1), Chunk("LAYR", Join({LayerRecord(2), ChunkClaiming("WAVE", 5, Filled(45, 0x90))}))})))),
               "t.fff:104: repaired: WAVE chunk at 104 of 5 bytes holds no whole iw_wave record: dropped, with its 13 bytes\n"
               "t.fff:117: repaired: expected a WAVE chunk in the LAYR chunk at 52, found '\\x90\\x90\\x90\\x90' (90909090): 40 bytes up to the end of the LAYR chunk at 52 dropped\n"
               "t.fff:157: repaired: LAYR chunk at 52: nwaves 2 made 0\n"
               "t.fff:157: repaired: LAYR chunk at 52: size 97 made 44\n"
               "t.fff:157: repaired: PTCH chunk at 24: size 125 made 72\n"
               "t.fff:157: repaired: PROG chunk at 8: size 141 made 88\n"
               "t.fff:157: repaired: the reported size 149 made 96\n",
               File(Prog(Chunk("PTCH", Join({PatchRecord(1), kEmptyLayer}))))},
        // An identifier one byte from the one its list wants, where a chunk of that kind fits.
        Repair{"IdentifierOneByteOff", File(TwoWaveProgram(Chunk("WAVX", Wave({.id = {4, 2}})))),
               "t.fff:149: repaired: 'WAVX' (58564157) chunk at 149: its identifier made WAVE, one byte from it, as a chunk of that kind fits there\n",
               File(TwoWaveProgram(WaveChunk(2)))},
        // Waves whose layer's header and record are no more (zeros here), behind a layer of the
        // same patch: read into that layer.
        Repair{"WavesWhoseLayerIsGone",
               File(Prog(Chunk("PTCH", Join({PatchRecord(2), Chunk("LAYR", Join({LayerRecord(1), WaveChunk(1)})), Filled(52), WaveChunk(2), WaveChunk(3)})))),
               "t.fff:149: repaired: expected a LAYR chunk in the PTCH chunk at 24, found '\\x00\\x00\\x00\\x00' (00000000): 52 bytes up to the WAVE chunk at 201 dropped\n"
               "t.fff:201: repaired: the WAVE chunk at 201, where no LAYR chunk holds it, read into the LAYR chunk at 52 before it\n"
               "t.fff:291: repaired: LAYR chunk at 52: nwaves 1 made 3\n"
               "t.fff:291: repaired: LAYR chunk at 52: size 89 made 179\n"
               "t.fff:291: repaired: PTCH chunk at 24: nlayers 2 made 1\n"
               "t.fff:291: repaired: PTCH chunk at 24: size 259 made 207\n"
               "t.fff:291: repaired: PROG chunk at 8: size 275 made 223\n"
               "t.fff:291: repaired: the reported size 283 made 231\n",
               File(Prog(Chunk("PTCH", Join({PatchRecord(1), Chunk("LAYR", Join({LayerRecord(3), WaveChunk(1), WaveChunk(2), WaveChunk(3)}))}))))},
        // The same, the wave's identifier one byte off.
        Repair{"WaveOneByteOffWhoseLayerIsGone",
               File(Prog(Chunk("PTCH", Join({PatchRecord(2), Chunk("LAYR", Join({LayerRecord(1), WaveChunk(1)})), Filled(52), Chunk("WAVX", Wave({.id = {4, 2}}))})))),
               "t.fff:149: repaired: expected a LAYR chunk in the PTCH chunk at 24, found '\\x00\\x00\\x00\\x00' (00000000): 52 bytes up to the 'WAVX' (58564157) chunk at 201 dropped\n"
               "t.fff:201: repaired: 'WAVX' (58564157) chunk at 201: its identifier made WAVE, one byte from it, as a chunk of that kind fits there\n"
               "t.fff:201: repaired: the WAVE chunk at 201, where no LAYR chunk holds it, read into the LAYR chunk at 52 before it\n"
               "t.fff:246: repaired: LAYR chunk at 52: nwaves 1 made 2\n"
               "t.fff:246: repaired: LAYR chunk at 52: size 89 made 134\n"
               "t.fff:246: repaired: PTCH chunk at 24: nlayers 2 made 1\n"
               "t.fff:246: repaired: PTCH chunk at 24: size 214 made 162\n"
               "t.fff:246: repaired: PROG chunk at 8: size 230 made 178\n"
               "t.fff:246: repaired: the reported size 238 made 186\n",
               File(Prog(Chunk("PTCH", Join({PatchRecord(1), Chunk("LAYR", Join({LayerRecord(2), WaveChunk(1), WaveChunk(2)}))}))))},
        // The same, where the layer before, closed, held bytes behind its waves: they stand where
        // its list goes on, and are dropped.
        Repair{"WavesWhoseLayerIsGoneBehindBytesOfTheLayerBefore",
               File(Prog(Chunk("PTCH", Join({PatchRecord(2), Chunk("LAYR", Join({LayerRecord(1), WaveChunk(1), Text("ab")})),
                                             ChunkClaiming("LAYX", 1000, LayerRecord(1, 2)), WaveChunk(2)})))),
               "t.fff:151: repaired: expected a LAYR chunk in the PTCH chunk at 24, found 'LAYX' (5859414C): 52 bytes up to the WAVE chunk at 203 dropped\n"
               "t.fff:203: repaired: the WAVE chunk at 203, where no LAYR chunk holds it, read into the LAYR chunk at 52 before it, the 2 bytes it held behind its waves dropped\n"
               "t.fff:248: repaired: LAYR chunk at 52: nwaves 1 made 2\n"
               "t.fff:248: repaired: LAYR chunk at 52: size 91 made 134\n"
               "t.fff:248: repaired: PTCH chunk at 24: nlayers 2 made 1\n"
               "t.fff:248: repaired: PTCH chunk at 24: size 216 made 162\n"
               "t.fff:248: repaired: PROG chunk at 8: size 232 made 178\n"
               "t.fff:248: repaired: the reported size 240 made 186\n",
               File(Prog(Chunk("PTCH", Join({PatchRecord(1), Chunk("LAYR", Join({LayerRecord(2), WaveChunk(1), WaveChunk(2)}))}))))},
        // A layer behind bytes of no chunk that ends fewer bytes than a header before its patch
        // does: the last of the patch's list, whatever its count says, and trusted.
        Repair{"LayerEndingShortOfItsPatchBehindBytesOfNoChunk",
               File(Join({Prog(Chunk("PTCH", Join({PatchRecord(2), Filled(52), kWaveLayer, Text("ab")}))), kCprt})),
               "t.fff:52: repaired: expected a LAYR chunk in the PTCH chunk at 24, found '\\x00\\x00\\x00\\x00' (00000000): 52 bytes up to the LAYR chunk at 104 dropped\n"
               "t.fff:203: repaired: PTCH chunk at 24: nlayers 2 made 1\n"
               "t.fff:203: repaired: PTCH chunk at 24: size 171 made 119\n"
               "t.fff:203: repaired: PROG chunk at 8: size 187 made 135\n"
               "t.fff:217: repaired: the reported size 209 made 157\n",
               File(Join({Prog(Chunk("PTCH", Join({PatchRecord(1), kWaveLayer, Text("ab")}))), kCprt}))},
        // Bytes of no chunk at the top level: dropped up to the next chunk the repair trusts.
        Repair{"BytesOfNoChunkAtTheTopLevel", File(Join({kCprt, Bytes{0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98}, kPatchProgram})),
               "t.fff:22: repaired: '\\x90\\x91\\x92\\x93' (93929190) at 22 is no chunk header: 9 bytes up to the PROG chunk at 31 dropped\n"
               "t.fff:75: repaired: the reported size 67 made 58\n",
               File(Join({kCprt, kPatchProgram}))},
        // A byte inserted before a chunk: the header read there claims more than the file holds,
        // and the chunk behind the byte begins inside what it claims.
        Repair{"AByteBeforeAChunk", FileClaiming(76, Join({kCprt, Bytes{0}, kData, kPatchProgram})),
               "t.fff:22: repaired: '\\x00DAT' (54414400) chunk at 22 claims 2625 bytes, over the DATA chunk at 23: the 1 byte before it dropped\n",
               File(Join({kCprt, kData, kPatchProgram}))},
        Repair{"TwoBanksJoined",
               Join({File(Join({Chunk("CPRT", Text(std::string_view("(c) a\0", 6))), kPatchProgram})),
                     File(Join({Chunk("CPRT", Text(std::string_view("(c) b\0", 6))), Chunk("PROG", Join({ProgramHead(2), Chunk("PTCH", PatchRecord(0, 2))}))}))}),
               "t.fff:66: repaired: a second FFFF header, of a bank joined behind: dropped, the chunks of that bank kept behind those before it\n"
               "t.fff:132: repaired: the reported size 58 made 116\n",
               File(Join({Chunk("CPRT", Text(std::string_view("(c) a\0", 6))), kPatchProgram, Chunk("CPRT", Text(std::string_view("(c) b\0", 6))),
                          Chunk("PROG", Join({ProgramHead(2), Chunk("PTCH", PatchRecord(0, 2))}))}))},
        // An unknown chunk at the top level that stands soundly there is one, as the dump reads it,
        // though its identifier is one byte from that of a patch the program before it could hold.
        Repair{"UnknownChunkNearAPatchBehindAProgram", File(Join({kPatchProgram, Chunk("PRCH", PatchRecord(0))})), "",
               File(Join({kPatchProgram, Chunk("PRCH", PatchRecord(0))}))},
        // Inside the reported size, where it reads soundly as an unknown chunk, an FFFF header is one.
        Repair{"FileHeaderInsideTheReportedSize", File(Join({Chunk("FFFF", Filled(4)), kCprt})), "", File(Join({Chunk("FFFF", Filled(4)), kCprt}))},
        Repair{"NoFileHeader", Join({kCprt, kPatchProgram}),
               "t.fff:0: repaired: no FFFF header: one made, the chunks read from the CPRT chunk at 0\n", File(Join({kCprt, kPatchProgram}))},
        Repair{"NoFileHeaderBytesBeforeTheChunks", Join({Text("junk!"), kCprt, kPatchProgram}),
               "t.fff:0: repaired: no FFFF header: one made, the chunks read from the CPRT chunk at 5, the 5 bytes before it dropped\n",
               File(Join({kCprt, kPatchProgram}))},
        Repair{"BytesBeforeTheFileHeader", Join({Text("junk!"), File(Join({kCprt, kPatchProgram}))}),
               "t.fff:0: repaired: the 5 bytes before the FFFF header at 5 dropped\n", File(Join({kCprt, kPatchProgram}))},
        Repair{"WaveCutByTheEndOfTheFile", Cut(File(kWaveProgram), 130),
               "t.fff:104: repaired: WAVE chunk at 104 cut by the end of the file inside its iw_wave record: dropped, with its 26 bytes\n"
               "t.fff:130: repaired: LAYR chunk at 52: nwaves 1 made 0\n"
               "t.fff:130: repaired: LAYR chunk at 52: size 89 made 44\n"
               "t.fff:130: repaired: PTCH chunk at 24: size 117 made 72\n"
               "t.fff:130: repaired: PROG chunk at 8: size 133 made 88\n"
               "t.fff:130: repaired: the reported size 141 made 96\n",
               File(Prog(Chunk("PTCH", Join({PatchRecord(1), kEmptyLayer}))))},
        // OUT is written out a buffer at a time: the wave chunk dropped begins 4 bytes before the
        // end of the first buffer, and the sizes and the count put right lie in bytes written out.
        Repair{"WaveCutAcrossTheFirstBufferWrittenOut", Cut(File(Join({Chunk("ABCD", Filled(262028)), kWaveProgram})), 262166),
               "t.fff:262140: repaired: WAVE chunk at 262140 cut by the end of the file inside its iw_wave record: dropped, with its 26 bytes\n"
               "t.fff:262166: repaired: LAYR chunk at 262088: nwaves 1 made 0\n"
               "t.fff:262166: repaired: LAYR chunk at 262088: size 89 made 44\n"
               "t.fff:262166: repaired: PTCH chunk at 262060: size 117 made 72\n"
               "t.fff:262166: repaired: PROG chunk at 262044: size 133 made 88\n"
               "t.fff:262166: repaired: the reported size 262177 made 262132\n",
               File(Join({Chunk("ABCD", Filled(262028)), Prog(Chunk("PTCH", Join({PatchRecord(1), kEmptyLayer})))}))},
        // And where it begins 4 bytes behind that end, in the buffer that follows.
        Repair{"WaveCutBehindTheFirstBufferWrittenOut", Cut(File(Join({Chunk("ABCD", Filled(262036)), kWaveProgram})), 262174),
               "t.fff:262148: repaired: WAVE chunk at 262148 cut by the end of the file inside its iw_wave record: dropped, with its 26 bytes\n"
               "t.fff:262174: repaired: LAYR chunk at 262096: nwaves 1 made 0\n"
               "t.fff:262174: repaired: LAYR chunk at 262096: size 89 made 44\n"
               "t.fff:262174: repaired: PTCH chunk at 262068: size 117 made 72\n"
               "t.fff:262174: repaired: PROG chunk at 262052: size 133 made 88\n"
               "t.fff:262174: repaired: the reported size 262185 made 262140\n",
               File(Join({Chunk("ABCD", Filled(262036)), Prog(Chunk("PTCH", Join({PatchRecord(1), kEmptyLayer})))}))},
        Repair{"NotAnFffFile", Text("ABCDEFGH"), "velmidor: cannot repair 't.fff': not an FFF file: it begins with 'ABCD' (44434241), not FFFF\n",
               {}, 1},
        Repair{"TooShortForAnFffHeader", Text("FFFF\x01"),
               "velmidor: cannot repair 't.fff': not an FFF file: it ends inside its header, 5 of its 8 bytes there, so its "
               "reported size cannot be read\n",
               {}, 1},
        // Of which nothing is whole: one line instead of the changes, and nothing written.
        Repair{"NothingWhole", FileClaiming(100, Text("CPRT")), "velmidor: cannot repair 't.fff': no chunk in it is whole: nothing written\n", {}, 1},
        MoreLinesThanOneBufferHolds()};
    return rows;
}

// The row's name becomes the last part of the test's name, so it must be unique in the table and
// hold only letters, digits and underscores, or GoogleTest refuses it.
INSTANTIATE_TEST_SUITE_P(Repair, Repairs, ::testing::ValuesIn(RepairRows()),
                         [](const ::testing::TestParamInfo<Repair>& info) { return info.param.name; });

// ---- Banks damaged in every way a repair is for --------------------------------------------

// A bank of every chunk the walk knows, its records' fields of any value, from a seeded source
// of numbers: lists of every length up to a few, bytes behind records, now and then an unknown
// chunk.
struct BankMaker {
    std::mt19937& random;

    std::uint32_t Any(std::uint32_t most) { return std::uniform_int_distribution<std::uint32_t>(0, most)(random); }
    Bytes AnyBytes(std::size_t count) {
        Bytes b(count);
        for (std::uint8_t& byte : b) byte = static_cast<std::uint8_t>(Any(255));
        return b;
    }
    // A record's bytes, any but for the count at its offset.
    Bytes Record(std::size_t size, std::size_t countAt, std::size_t countWidth, std::uint32_t count) {
        Bytes b = AnyBytes(size);
        for (std::size_t k = 0; k < countWidth; ++k) b[countAt + k] = static_cast<std::uint8_t>(count >> (8 * k));
        return b;
    }
    Bytes Make() {
        Bytes envelopes;
        const std::uint32_t count = Any(4);
        for (std::uint32_t e = 0; e < count; ++e) {
            const std::uint32_t attack = Any(4);
            const std::uint32_t release = Any(4);
            Bytes record = AnyBytes(12);
            record[0] = static_cast<std::uint8_t>(attack);
            record[1] = 0;
            record[2] = static_cast<std::uint8_t>(release);
            record[3] = 0;
            envelopes = Join({envelopes, record, AnyBytes(4 * (attack + release))});
        }
        Bytes patches;
        for (std::uint32_t p = 0, n = 1 + Any(2); p < n; ++p) {
            Bytes layers;
            const std::uint32_t nlayers = Any(3);
            for (std::uint32_t l = 0; l < nlayers; ++l) {
                Bytes waves;
                const std::uint32_t nwaves = Any(3);
                for (std::uint32_t w = 0; w < nwaves; ++w) waves = Join({waves, Chunk("WAVE", Join({AnyBytes(37), AnyBytes(Any(3))}))});
                layers = Join({layers, Chunk("LAYR", Join({Record(44, 4, 1, nwaves), waves, AnyBytes(Any(2))}))});
            }
            patches = Join({patches, Chunk("PTCH", Join({Record(20, 4, 2, nlayers), layers, AnyBytes(Any(2))}))});
        }
        Bytes chunks = Join({Chunk("CPRT", Text("bank of " + std::to_string(Any(9999)))), Chunk("DATA", Join({AnyBytes(4), Text(std::string_view("B.DAT\0", 6))})),
                             Chunk("ENVP", Join({Record(8, 4, 1, count), envelopes, AnyBytes(Any(3))})), Chunk("PROG", Join({AnyBytes(8), patches}))});
        if (Any(2) == 0) chunks = Join({chunks, Chunk("INFO", AnyBytes(Any(20)))});
        return File(chunks);
    }
};

// A record of a file as its JSON document tells it: its kind and fields, but for the count of
// the list behind it and its offset (which a repair may change), and where its bytes lie.
struct RecordIn {
    std::string key;
    std::uint64_t at;
    std::uint64_t length;
};

// Where every chunk of the file begins, and what it is, as the JSON document tells it.
struct ChunkIn {
    std::uint64_t at;
    std::uint64_t length;  // its header and payload
    std::string chunk;
    std::uint64_t countAt = 0;  // of nlayers or nwaves, 0: none
    std::size_t countWidth = 0;
};

struct Told {
    std::vector<RecordIn> records;
    std::vector<ChunkIn> chunks;
};

Told TellRecords(const Bytes& file) {
    Told told;
    const json document = json::parse(JsonInProcess(file));
    const std::function<void(const json&)> chunk = [&](const json& c) {
        const std::string name = c.at("chunk").get<std::string>();
        const auto at = c.at("offset").get<std::uint64_t>();
        const auto size = c.at("size").get<std::int64_t>();
        ChunkIn in{at, 8 + static_cast<std::uint64_t>(size), name};
        auto record = [&](const char* key, std::uint64_t length, std::vector<std::string> counts) {
            json r = c.at(key);
            const auto offset = r.at("offset").get<std::uint64_t>();
            r.erase("offset");
            for (const std::string& k : counts) r.erase(k);
            if (r.contains("h")) r["h"].erase("num_envelopes");
            told.records.push_back({name + r.dump(), offset, length});
            return offset;
        };
        // A chunk of a known identifier that stands where the walk does not know it holds none of
        // these: its kind is what it holds.
        if (c.contains("text")) told.records.push_back({name + c.at("text").dump(), at + 8, static_cast<std::uint64_t>(size)});
        if (c.contains("disk_id")) {
            json disk = c.at("disk_id");
            disk.erase("offset");
            told.records.push_back({name + disk.dump() + c.at("name").dump(), at + 8, static_cast<std::uint64_t>(size)});
        }
        if (c.contains("envp")) {
            record("envp", 8, {});
            for (json e : c.at("envelopes")) {
                const auto offset = e.at("offset").get<std::uint64_t>();
                const std::uint64_t points = e.at("attack").at("points").size() + e.at("release").at("points").size();
                for (const char* k : {"offset", "nattack", "nrelease"}) e.erase(k);
                e["attack"].erase("offset");
                e["release"].erase("offset");
                told.records.push_back({"envelope" + e.dump(), offset, 12 + 4 * points});
            }
        }
        if (c.contains("program")) record("program", 8, {});
        if (c.contains("patch")) {
            in.countAt = record("patch", 20, {"nlayers"}) + 4;
            in.countWidth = 2;
        }
        if (c.contains("layer")) {
            in.countAt = record("layer", 44, {"nwaves"}) + 4;
            in.countWidth = 1;
        }
        if (c.contains("wave")) record("wave", 37, {});
        told.chunks.push_back(in);
        for (const char* list : {"patches", "layers", "waves"})
            if (c.contains(list))
                for (const json& nested : c.at(list)) chunk(nested);
    };
    for (const json& c : document.at("chunks")) chunk(c);
    return told;
}

// How each kind of damage leaves a bank, and what its repair must keep.
struct Damaged {
    Bytes file;
    std::vector<std::string> whole;  // the records still whole in it
    bool keepsAll;                   // the repair keeps every one of them
};

std::vector<std::string> WholeWhere(const Told& told, const std::function<bool(const RecordIn&)>& whole) {
    std::vector<std::string> keys;
    for (const RecordIn& r : told.records)
        if (whole(r)) keys.push_back(r.key);
    return keys;
}

Bytes Spliced(const Bytes& file, std::uint64_t from, std::uint64_t to, const Bytes& instead) {
    return Join({Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(from)), instead,
                 Bytes(file.begin() + static_cast<std::ptrdiff_t>(to), file.end())});
}

std::vector<std::pair<std::string, Damaged>> DamagesOf(const Bytes& bank, const Bytes& other, std::mt19937& random) {
    const Told told = TellRecords(bank);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    auto changed = [&](Bytes b, std::uint64_t at) {
        b[at] = static_cast<std::uint8_t>(b[at] + 1 + pick(255));
        return b;
    };
    auto inPlace = [&](const Bytes& damaged) {
        return WholeWhere(told, [&](const RecordIn& r) {
            return std::equal(bank.begin() + static_cast<std::ptrdiff_t>(r.at), bank.begin() + static_cast<std::ptrdiff_t>(r.at + r.length),
                              damaged.begin() + static_cast<std::ptrdiff_t>(r.at));
        });
    };
    auto outside = [&](std::uint64_t from, std::uint64_t to) {
        return WholeWhere(told, [&](const RecordIn& r) { return r.at + r.length <= from || r.at >= to; });
    };
    std::vector<ChunkIn> nested;
    std::vector<ChunkIn> counted;
    for (const ChunkIn& c : told.chunks) {
        if (c.chunk == "PTCH" || c.chunk == "LAYR" || c.chunk == "WAVE") nested.push_back(c);
        if (c.countWidth != 0) counted.push_back(c);
    }
    std::vector<std::pair<std::string, Damaged>> damages;
    const std::uint64_t cut = 8 + pick(bank.size() - 8);
    damages.push_back({"cut", {Cut(bank, cut), WholeWhere(told, [&](const RecordIn& r) { return r.at + r.length <= cut; }), true}});
    const ChunkIn& anyChunk = told.chunks[pick(told.chunks.size())];
    damages.push_back({"dropped chunk", {Spliced(bank, anyChunk.at, anyChunk.at + anyChunk.length, {}), outside(anyChunk.at, anyChunk.at + anyChunk.length), true}});
    const Bytes twice(bank.begin() + static_cast<std::ptrdiff_t>(anyChunk.at), bank.begin() + static_cast<std::ptrdiff_t>(anyChunk.at + anyChunk.length));
    damages.push_back({"duplicated chunk", {Spliced(bank, anyChunk.at, anyChunk.at, twice), WholeWhere(told, [](const RecordIn&) { return true; }), true}});
    Bytes junk(1 + pick(40));
    for (std::uint8_t& b : junk) b = static_cast<std::uint8_t>(pick(256));
    damages.push_back({"bytes before a chunk", {Spliced(bank, anyChunk.at, anyChunk.at, junk), WholeWhere(told, [](const RecordIn&) { return true; }), true}});
    const std::uint64_t inside = 8 + pick(bank.size() - 8);
    damages.push_back({"bytes anywhere", {Spliced(bank, inside, inside, junk), outside(inside, inside), false}});
    std::vector<std::string> both = WholeWhere(told, [](const RecordIn&) { return true; });
    for (const std::string& k : WholeWhere(TellRecords(other), [](const RecordIn&) { return true; })) both.push_back(k);
    damages.push_back({"banks joined", {Join({bank, other}), both, true}});
    damages.push_back({"no file header", {Bytes(bank.begin() + 8, bank.end()), WholeWhere(told, [](const RecordIn&) { return true; }), true}});
    if (!nested.empty()) {
        const Bytes flipped = changed(bank, nested[pick(nested.size())].at + pick(4));
        damages.push_back({"nested identifier", {flipped, inPlace(flipped), true}});
    }
    if (!counted.empty()) {
        const ChunkIn& c = counted[pick(counted.size())];
        const Bytes flipped = changed(bank, c.countAt + pick(c.countWidth));
        damages.push_back({"layer or wave count", {flipped, inPlace(flipped), true}});
    }
    const Bytes size = changed(bank, (pick(2) == 0 ? 0 : told.chunks[pick(told.chunks.size())].at) + 4 + pick(4));
    damages.push_back({"size", {size, inPlace(size), false}});
    const Bytes identifier = changed(bank, told.chunks[pick(told.chunks.size())].at + pick(4));
    damages.push_back({"identifier", {identifier, inPlace(identifier), false}});
    const std::uint64_t zeros = 8 + pick(bank.size() - 8);
    const std::uint64_t run = std::min<std::uint64_t>(bank.size() - zeros, 16 + pick(200));
    const Bytes zeroed = Spliced(bank, zeros, zeros + run, Bytes(run, 0));
    damages.push_back({"zeros", {zeroed, inPlace(zeroed), false}});
    return damages;
}

// Each bank damaged in each way: what is written is sound and comes back from a second repair as
// it is; nothing is changed without a line, nor any record that was whole lost; and where the
// damage leaves whole what the repair is made to keep (a cut, a chunk dropped, duplicated or
// with bytes before it, banks joined, no file header, a nested identifier or a count of layers
// or waves replaced), every record still whole is in what it writes.
TEST(Repair, DamagedBanksKeepTheirWholeRecords) {
    std::mt19937 random(4040);
    BankMaker maker{random};
    std::map<std::string, std::size_t> kept;
    for (int k = 0; k < 30; ++k) {
        const Bytes bank = maker.Make();
        const Bytes other = maker.Make();
        for (const auto& [kind, d] : DamagesOf(bank, other, random)) {
            SCOPED_TRACE(kind + " of bank " + std::to_string(k));
            const Repaired r = RepairInProcess(d.file);
            if (d.whole.empty() && r.status == 1) continue;  // a cut inside the first chunk's header
            ASSERT_EQ(r.status, 0) << r.lines;
            const Bytes out = AsBytes(r.bytes);
            EXPECT_FALSE(TellsAnError(CheckInProcess(out, "out.fff")));
            const Repaired again = RepairInProcess(out, "out.fff");
            EXPECT_EQ(again.lines, "");
            EXPECT_TRUE(again.bytes == r.bytes);
            if (r.lines.empty()) {
                EXPECT_TRUE(out == d.file) << "a change told by no line";
            }
            std::multiset<std::string> written;
            for (const RecordIn& w : TellRecords(out).records) written.insert(w.key);
            std::size_t lost = 0;
            for (const std::string& key : d.whole) {
                const auto it = written.find(key);
                if (it == written.end()) ++lost;
                else written.erase(it);
            }
            // A record lost is told, but where the file comes back as it is, every byte kept (a
            // top-level chunk's identifier changed leaves a file the check finds sound).
            if (lost != 0 && out != d.file) {
                EXPECT_NE(r.lines, "") << "records lost without a line";
            }
            if (d.keepsAll) {
                EXPECT_EQ(lost, 0u) << r.lines;
            }
            kept[kind] += d.whole.size() - lost;
        }
    }
    // Every kind of damage was made, and records came back of it.
    EXPECT_EQ(kept.size(), 12u);
    for (const auto& [kind, n] : kept) EXPECT_GT(n, 0u) << kind;
}

// ---- Through the program -------------------------------------------------------------------

// IN that cannot be opened or read: one line, the status 2, and OUT as it was.
TEST(Repair, AFileThatCannotBeOpenedOrRead) {
    const TempDir dir;
    // Only the second case uses this directory, and that case is left out on Windows.
    std::filesystem::create_directory(dir.path + "/sub.fff");
    WriteBytes(dir.path + "/out.fff", Text("as it was"));
    struct Case {
        const char* in;
        std::string err;
    };
    // The reason is asked of strerror here too, as its wording differs between C libraries. The
    // name in the message is the one given on the command line, without the directory the program
    // runs in.
    std::vector<Case> cases{{"missing.fff", "velmidor: cannot open 'missing.fff': " + std::string(std::strerror(ENOENT)) + "\n"}};
#ifndef _WIN32
    // A directory opens, but its first read fails.
    cases.push_back({"sub.fff", "velmidor: cannot read 'sub.fff': " + std::string(std::strerror(EISDIR)) + "\n"});
#endif
    // The cases share one out.fff, written once before the loop, so each run must leave it as it
    // was for the next; c.in in the messages tells which case failed.
    for (const Case& c : cases) {
        const RunResult r = RunVelmidor({"--repair", c.in, "out.fff"}, {.dir = dir.path});
        EXPECT_EQ(r.err, c.err) << c.in;
        EXPECT_EQ(r.out, "") << c.in;
        // 2 is for a file that could not be opened or read. A file that was read but is no FFF
        // file gives 1, as in the table above.
        EXPECT_EQ(r.status, 2) << c.in;
        EXPECT_EQ(ReadWholeFile(dir.path + "/out.fff"), "as it was") << c.in;
    }
}

// IN of which nothing can be written, no FFF file or nothing in it whole: its one line, the
// status 1, and OUT as it was.
TEST(Repair, NothingIsWrittenWhereNothingIsWhole) {
    const TempDir dir;
    WriteBytes(dir.path + "/out.fff", Text("as it was"));
    for (const Bytes& in : {Text("ABCDEFGH"), FileClaiming(100, Text("CPRT"))}) {
        WriteBytes(dir.path + "/t.fff", in);
        const RunResult r = RunVelmidor({"--repair", "t.fff", "out.fff"}, {.dir = dir.path});
        EXPECT_EQ(r.err, RepairInProcess(in).lines);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(ReadWholeFile(dir.path + "/out.fff"), "as it was");
    }
}

// A file repaired in place: where nothing changes it is not touched (the same file, not written
// again); where something does, it is replaced by the file repaired.
TEST(Repair, InPlace) {
    const TempDir dir;
    const std::string path = dir.path + "/bank.fff";
    WriteBytes(path, DemoFile());
    struct stat before {};
    ASSERT_EQ(stat(PathOf(path).string().c_str(), &before), 0);
    const RunResult same = RunVelmidor({"--repair", "bank.fff", "bank.fff"}, {.dir = dir.path});
    EXPECT_EQ(same.err, "");
    EXPECT_EQ(same.status, 0);
    struct stat after {};
    ASSERT_EQ(stat(PathOf(path).string().c_str(), &after), 0);
#ifndef _WIN32
    EXPECT_EQ(after.st_ino, before.st_ino) << "written again";
#endif
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_TRUE(ReadWholeFile(path) == AsText(DemoFile()));
    WriteBytes(path, FileClaiming(100, kCprt));
    const RunResult changed = RunVelmidor({"--repair", "bank.fff", "bank.fff"}, {.dir = dir.path});
    EXPECT_EQ(changed.err, "bank.fff:22: repaired: the reported size 100 made 14\n");
    EXPECT_EQ(changed.status, 0);
    EXPECT_TRUE(ReadWholeFile(path) == AsText(File(kCprt)));
}

// ---- The documents -------------------------------------------------------------------------

// The messages of docs/format.md's table of what the repair changes, each as a pattern: its
// words, with anything standing for a placeholder in angle brackets.
std::vector<std::regex> DocumentedRepairs() {
    // VELMIDOR_SOURCE_DIR has to be defined by the build as a string literal, since the guide is
    // read from the source tree when the test runs.
    const std::string guide = ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/docs/format.md");
    // The heading must stand in the guide exactly so: if it is not found, substr throws
    // std::out_of_range and the test fails there.
    std::string section = guide.substr(guide.find("## What `velmidor --repair` changes"));
    // The section ends at the next heading of the same level, or with the guide if there is none.
    // Deeper headings, with three signs or more, do not match and stay inside it.
    if (const std::size_t next = section.find("\n## ", 1); next != std::string::npos) section.resize(next);
    std::vector<std::regex> messages;
    std::istringstream in(section);
    for (std::string row; std::getline(in, row);) {
        // Any line of the section that begins this way counts as a message, in the order found.
        // The test below names a message by its place here, so the table has to be numbered from
        // R1 without gaps for that name to be right.
        if (row.rfind("| R", 0) != 0) continue;
        // The message is the first text in backquotes on the row; what the other columns hold is
        // not read.
        const std::size_t open = row.find('`');
        const std::string words = row.substr(open + 1, row.find('`', open + 1) - open - 1);
        std::string pattern;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i] == '<') {
                pattern += ".+";
                // This moves to the closing bracket and the loop's own step goes past it, so the
                // placeholder's name leaves nothing in the pattern: "at <n>: x" becomes "at .+:
                // x".
                i = words.find('>', i);
            } else {
                // Signs with a meaning in a regular expression are escaped to stand for
                // themselves. Unescaped, the parentheses around an identifier's number, as in
                // (44434241), would form a group and no longer match the ones in the line.
                if (std::strchr("\\^$.|?*+()[]{}", words[i]) != nullptr) pattern += '\\';
                pattern += words[i];
            }
        }
        messages.emplace_back(pattern);
    }
    return messages;
}

// Every line the repair tells, in the table above and for every cut of the example, is a message
// of the documents' table, and every message there is told by one of them.
TEST(Repair, EveryLineIsDocumentedAndEveryDocumentedOneIsTold) {
    const std::vector<std::regex> messages = DocumentedRepairs();
    ASSERT_GE(messages.size(), 25u);
    std::string told = ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/examples/demo-cuts.repair");
    for (const Repair& r : RepairRows()) told += r.err;
    std::vector<bool> used(messages.size(), false);
    const std::regex line("[a-z0-9.-]+\\.fff:[0-9]+: repaired: (.*)");
    std::istringstream lines(told);
    for (std::string text; std::getline(lines, text);) {
        std::smatch parts;
        if (!std::regex_match(text, parts, line)) continue;
        bool known = false;
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (std::regex_match(parts[1].str(), messages[i])) known = used[i] = true;
        EXPECT_TRUE(known) << "docs/format.md does not have the message of: " << text;
    }
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_TRUE(used[i]) << "nothing tells message R" << i + 1 << " of docs/format.md";
}

// ---- Every file of the suite ---------------------------------------------------------------

// Every whole-dump case of the suite: its repair is sound, and a second repair changes nothing;
// a file the check finds no error in, nor bytes behind its reported size or behind the layers or
// waves a count claims, comes back as it is.
TEST_P(DumpCases, RepairWritesASoundFile) {
    const DumpCase& c = GetParam();
    const Repaired repaired = RepairInProcess(c.file);
    const std::string checked = CheckInProcess(c.file);
    if (repaired.status == 1) {
        // No FFF file, or nothing in it whole: the check says why.
        EXPECT_TRUE(checked.find(": error: not an FFF file") != std::string::npos ||
                    checked.find(": error: the file ends inside its header") != std::string::npos ||
                    repaired.lines.find("no chunk in it is whole") != std::string::npos)
            << repaired.lines;
        return;
    }
    ASSERT_EQ(repaired.status, 0) << repaired.lines;
    const Bytes out = AsBytes(repaired.bytes);
    if (!TellsAnError(checked) && checked.find("behind its reported size") == std::string::npos &&
        checked.find("behind its layers, not used") == std::string::npos && checked.find("behind its waves, not used") == std::string::npos) {
        EXPECT_EQ(repaired.lines, "");
        EXPECT_TRUE(out == c.file) << "a sound file changed";
    }
    EXPECT_FALSE(TellsAnError(CheckInProcess(out, "out.fff")));
    const Repaired again = RepairInProcess(out, "out.fff");
    EXPECT_EQ(again.lines, "");
    EXPECT_TRUE(again.bytes == repaired.bytes);
}

}  // namespace
