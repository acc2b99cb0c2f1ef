// The check, through the program: a fixture for each finding, with its line, its offset and the
// status; a file whose every size and count is true; several files in every order; and the
// check of every whole-dump case of the suite, which must find an error wherever the dump
// ended with one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dump/dump.hpp"
#include "system/output.hpp"
#include "dump_case.hpp"
#include "in_process.hpp"
#include "json_render.hpp"
#include "examples/seeds.hpp"

using namespace fffbuild;

namespace {

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether line is one of the check's: "<path>:<offset>: error: ...", "... warning: ...", or
// "<path>: ok".
bool IsFinding(const std::string& line, const std::string& path) {
    if (line.rfind(path + ":", 0) != 0) return false;
    std::string rest = line.substr(path.size() + 1);
    if (rest == " ok") return true;
    const std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || rest.compare(digits, 2, ": ") != 0) return false;
    rest = rest.substr(digits + 2);
    return (rest.rfind("error: ", 0) == 0 || rest.rfind("warning: ", 0) == 0) && rest.size() > 9;
}

// The lines of one file stand in the order of their offsets, and every offset is a byte of the
// file or its end.
void ExpectOffsetsInOrder(const std::vector<std::string>& lines, const std::string& path, std::size_t size) {
    std::uint64_t last = 0;
    for (const std::string& line : lines) {
        if (line == path + ": ok") continue;
        const std::uint64_t offset = std::stoull(line.substr(path.size() + 1));
        EXPECT_GE(offset, last) << "out of order: " << line;
        EXPECT_LE(offset, size) << "past the end of the file: " << line;
        last = offset;
    }
}

}  // namespace

// Wherever the dump ends with an error, the check finds one; every line it prints is a finding,
// and the lines stand in the order of their offsets.
TEST_P(DumpCases, CheckFindsAnErrorWhereTheDumpStops) {
    const DumpCase& c = GetParam();
    const RunResult r = DumpBytes(c.file, "--check");
    const std::vector<std::string> lines = LinesOf(r.out);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_TRUE(IsFinding(line, "t.fff")) << line;
    ExpectOffsetsInOrder(lines, "t.fff", c.file.size());
    const bool errors = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find(": error: ") != std::string::npos; });
    EXPECT_EQ(r.status, errors ? 1 : 0);
    if (c.status != 0) {
        EXPECT_TRUE(errors) << "the dump ends with status " << c.status;
    }
    EXPECT_EQ(r.err, "");
}

namespace {

// A file and everything the check prints for it, as t.fff, and the status.
struct Finding {
    std::string name;
    Bytes file;
    std::string out;
    int status;
};

void PrintTo(const Finding& f, std::ostream* os) { *os << f.name; }

class Findings : public ::testing::TestWithParam<Finding> {};

TEST_P(Findings, LinesAndStatus) {
    const Finding& f = GetParam();
    const RunResult r = DumpBytes(f.file, "--check");
    EXPECT_EQ(r.out, f.out);
    EXPECT_EQ(r.status, f.status);
    EXPECT_EQ(r.err, "");
}

Bytes Prog(const Bytes& contents) { return Chunk("PROG", Join({Program({}), contents})); }
Bytes Ptch(std::int16_t nlayers, const Bytes& contents) { return Chunk("PTCH", Join({Patch({.nlayers = nlayers}), contents})); }
Bytes Layr(std::uint8_t nwaves, const Bytes& contents) { return Chunk("LAYR", Join({Layer({.nwaves = nwaves}), contents})); }
Bytes WaveChunk() { return Chunk("WAVE", Wave({})); }

// A file whose every size and count is true: nothing to find.
Bytes Consistent() {
    return File(Join({
        Chunk("CPRT", Text(std::string_view("(c) x\0", 6))),
        Chunk("DATA", Join({Bytes{1, 0, 2, 0}, Text(std::string_view("X.DAT\0", 6))})),
        Chunk("ENVP", Join({Envp({.num_envelopes = 1}), Envelope({}, {{1, 2}}, {{3, 4}, {5, 6}})})),
        Prog(Ptch(1, Layr(2, Join({WaveChunk(), WaveChunk()})))),
    }));
}

// In the files below a PROG chunk starts at 8, its first PTCH at 24, the first LAYR of that at
// 52 and the first WAVE of that at 104.
const std::vector<Finding>& ErrorRows() {
    static const std::vector<Finding> rows{
        Finding{"FileOfNoBytes", {}, "t.fff:0: error: not an FFF file: it holds 0 bytes, too few for the FFFF identifier\n", 1},
        Finding{"FileTooShortForTheIdentifier", Text("F"),
                "t.fff:1: error: not an FFF file: it holds 1 byte, too few for the FFFF identifier\n", 1},
        Finding{"FileOfAnotherKind", Join({Text("RIFF"), Filled(4)}),
                "t.fff:0: error: not an FFF file: it begins with 'RIFF' (46464952), not FFFF\n", 1},
        Finding{"FileOfFourBytesOfAnotherKind", Text("RIFF"),
                "t.fff:0: error: not an FFF file: it begins with 'RIFF' (46464952), not FFFF\n", 1},
        Finding{"ReportedSizeCutShort", Join({Text("FFFF"), Bytes{1, 2}}),
                "t.fff:6: error: the file ends inside its header: 6 of its 8 bytes are there, the reported size cannot be read\n", 1},
        Finding{"ReportedSizeNegative", FileClaiming(-5, Chunk("CPRT", {})),
                "t.fff:0: error: the reported size is negative (-5): no chunk is read\n"
                "t.fff:8: warning: the file holds 8 bytes behind its reported size (-5), in no chunk\n", 1},
        Finding{"ReportedSizePastTheEndOfTheFile", FileClaiming(100, Chunk("CPRT", Text("x"))),
                "t.fff:17: error: the file is cut short: its reported size (100) ends at byte 108, the file at byte 17 (91 bytes missing)\n", 1},
        Finding{"ChunkPastTheEndOfTheFile", FileClaiming(108, ChunkClaiming("ENVP", 100, Envp({}))),
                "t.fff:24: error: the file is cut short: its reported size (108) ends at byte 116, the file at byte 24 (92 bytes missing)\n"
                "t.fff:24: error: ENVP chunk at 8 claims 100 bytes, but the file ends 8 bytes into them (92 missing)\n", 1},
        // The chunk crosses the reported size beyond the end of the file: that finding waits for
        // its byte, which never comes, while those of the end of the file come before it.
        Finding{"ChunkCrossingTheReportedSizeBeyondTheEndOfTheFile", FileClaiming(20, ChunkClaiming("ABCD", 100, Filled(4))),
                "t.fff:8: warning: unknown chunk 'ABCD' (44434241) of 100 bytes, passed over\n"
                "t.fff:20: error: the file is cut short: its reported size (20) ends at byte 28, the file at byte 20 (8 bytes missing)\n"
                "t.fff:20: error: 'ABCD' (44434241) chunk at 8 claims 100 bytes, but the file ends 4 bytes into them (96 missing)\n", 1},
        // The negative size makes the file's count grow: the walk wants another chunk.
        Finding{"SizesClaimAnotherHeader", FileClaiming(8, ChunkClaiming("ABCD", -8, {})),
                "t.fff:8: error: 'ABCD' (44434241) chunk claims a negative size (-8)\n"
                "t.fff:8: warning: unknown chunk 'ABCD' (44434241)\n"
                "t.fff:16: error: the file ends where the sizes before it claim another chunk header\n", 1},
        // The first chunk makes the count grow by 4, so the second, of no payload, crosses it.
        Finding{"ChunkSizeNegative", FileClaiming(8, Join({ChunkClaiming("CPRT", -4, {}), Chunk("CPRT", {})})),
                "t.fff:8: error: CPRT chunk claims a negative size (-4)\n"
                "t.fff:20: error: CPRT chunk at 16 of 0 bytes runs 4 bytes past the end of the reported size (8)\n", 1},
        Finding{"ChunkPastTheReportedSize", FileClaiming(10, Chunk("CPRT", Text("abc"))),
                "t.fff:18: error: CPRT chunk at 8 of 3 bytes runs 1 byte past the end of the reported size (10)\n", 1},
        // The PTCH chunk takes the 10 bytes behind the PROG chunk, which the file's count
        // expected to be another chunk.
        Finding{"NestedChunkPastTheChunkAroundIt",
                File(Join({Chunk("PROG", Join({Program({}), ChunkClaiming("PTCH", 30, Patch({}))})), Filled(10)})),
                "t.fff:52: error: PTCH chunk at 24 of 30 bytes runs 10 bytes past the end of the PROG chunk at 8 that holds it\n"
                "t.fff:52: warning: PTCH chunk at 24 holds 10 bytes behind its layers, not used\n"
                "t.fff:62: error: the file ends where the sizes before it claim another chunk header\n", 1},
        // The PROG chunk crosses the reported size and its PTCH chunk crosses the PROG chunk's
        // end: both findings wait, and are told as the walk reaches each of their bytes.
        Finding{"ChunksCrossingTheEndsAroundThemOneInsideTheOther",
                FileClaiming(30, ChunkClaiming("PROG", 40, Join({Program({}), ChunkClaiming("PTCH", 30, Join({Patch({}), Filled(10)}))}))),
                "t.fff:38: error: PROG chunk at 8 of 40 bytes runs 18 bytes past the end of the reported size (30)\n"
                "t.fff:52: warning: PTCH chunk at 24 holds 10 bytes behind its layers, not used\n"
                "t.fff:56: error: PTCH chunk at 24 of 30 bytes runs 6 bytes past the end of the PROG chunk at 8 that holds it\n", 1},
        // The byte behind the PROG chunk's claimed end is the end of the file: the PTCH chunk's
        // overrun is told there, with the findings of the end of the file.
        Finding{"OverrunAtTheEndOfTheFile",
                FileClaiming(200, ChunkClaiming("PROG", 40, Join({Program({}), ChunkClaiming("PTCH", 100, Join({Patch({}), Filled(4)}))}))),
                "t.fff:56: error: PTCH chunk at 24 of 100 bytes runs 76 bytes past the end of the PROG chunk at 8 that holds it\n"
                "t.fff:56: error: the file is cut short: its reported size (200) ends at byte 208, the file at byte 56 (152 bytes missing)\n"
                "t.fff:56: error: PTCH chunk at 24 claims 100 bytes, but the file ends 24 bytes into them (76 missing)\n", 1},
        // The PROG, PTCH and LAYR chunks each claim 4 bytes too few.
        Finding{"OverrunsTwoLevelsDeep",
                FileClaiming(88, ChunkClaiming("PROG", 80, Join({Program({}), ChunkClaiming("PTCH", 68, Join({Patch({.nlayers = 1}), Layr(0, {})}))}))),
                "t.fff:96: error: PTCH chunk at 24 of 68 bytes runs 4 bytes past the end of the PROG chunk at 8 that holds it\n"
                "t.fff:100: error: LAYR chunk at 52 of 44 bytes runs 4 bytes past the end of the PTCH chunk at 24 that holds it\n", 1},
        // The PTCH chunk's header is read first, but the byte its finding names lies behind
        // those of the findings inside it.
        Finding{"FindingsStandInTheOrderOfTheirOffsets",
                FileClaiming(108, ChunkClaiming("PROG", 100, Join({Program({}), ChunkClaiming("PTCH", 200, Join({Patch({.nlayers = 1}),
                                                                                                             ChunkClaiming("LAYR", 10, Layer({})),
                                                                                                             Filled(128)}))}))),
                "t.fff:52: error: LAYR chunk of 10 bytes is too small for its 44-byte iw_layer record\n"
                "t.fff:104: warning: PTCH chunk at 24 holds 128 bytes behind its layers, not used\n"
                "t.fff:116: error: PTCH chunk at 24 of 200 bytes runs 116 bytes past the end of the PROG chunk at 8 that holds it\n", 1},
        Finding{"NegativeSizesTwoLevelsDeep",
                File(Prog(Join({Ptch(1, ChunkClaiming("LAYR", -1, Layer({}))), Ptch(1, Layr(1, ChunkClaiming("WAVE", -37, Wave({}))))}))),
                "t.fff:52: error: LAYR chunk claims a negative size (-1)\n"
                "t.fff:184: error: WAVE chunk claims a negative size (-37)\n", 1},
        Finding{"ChunkTooSmallForItsRecord", File(Prog(Ptch(1, Layr(1, ChunkClaiming("WAVE", 10, Wave({})))))),
                "t.fff:104: error: WAVE chunk of 10 bytes is too small for its 37-byte iw_wave record\n", 1},
        // The LAYR chunk's size fits the WAVE chunk's claim; the record that the WAVE chunk's
        // size does not hold runs past both, the fault of the WAVE chunk alone.
        Finding{"RecordPastItsChunkAndTheOneAroundIt",
                File(Prog(Ptch(1, ChunkClaiming("LAYR", 62, Join({Layer({.nwaves = 1}), ChunkClaiming("WAVE", 10, Wave({}))}))))),
                "t.fff:104: error: WAVE chunk of 10 bytes is too small for its 37-byte iw_wave record\n", 1},
        Finding{"ProgramTooSmallForItsHead", File(Chunk("PROG", Filled(4))),
                "t.fff:8: error: PROG chunk of 4 bytes is too small for its 8-byte iw_program head\n", 1},
        Finding{"CopyrightOver128", File(Chunk("CPRT", Filled(129, 'c'))),
                "t.fff:8: error: CPRT chunk of 129 bytes is larger than the 128 bytes the dump takes: the dump stops here\n", 1},
        Finding{"DataOver132", File(Chunk("DATA", Filled(133, 'd'))),
                "t.fff:8: error: DATA chunk of 133 bytes is larger than the 132 bytes the dump takes: the dump stops here\n", 1},
        Finding{"DataUnder4", File(Join({Chunk("DATA", Bytes{1, 2}), Chunk("CPRT", {})})),
                "t.fff:8: error: DATA chunk of 2 bytes is too small for its 4-byte disk id\n", 1},
        Finding{"EnvelopesPastTheChunk",
                FileClaiming(36, Join({ChunkClaiming("ENVP", 20, Join({Envp({.num_envelopes = 1}), Envelope({}, {{1, 2}}, {})})),
                                       Chunk("CPRT", {})})),
                "t.fff:36: error: ENVP chunk at 8 of 20 bytes: its envelopes and their points run past its end\n", 1},
        // The file ends inside a point the ENVP chunk's size holds: told of the chunk as cut short.
        Finding{"PointCutByTheEndOfTheFile",
                FileClaiming(32, ChunkClaiming("ENVP", 24, Join({Envp({.num_envelopes = 1}), EnvpRecord({.nattack = 1}), Bytes{1, 0}}))),
                "t.fff:38: error: the file is cut short: its reported size (32) ends at byte 40, the file at byte 38 (2 bytes missing)\n"
                "t.fff:38: error: ENVP chunk at 8 claims 24 bytes, but the file ends 22 bytes into them (2 missing)\n", 1},
        Finding{"EnvelopesPastTheChunkAndTheFile", File(Chunk("ENVP", Join({Envp({.num_envelopes = 1}), EnvpRecord({.nattack = 9})}))),
                "t.fff:36: error: ENVP chunk at 8 of 20 bytes: its envelopes and their points run past its end\n", 1},
        // A file short of its reported size does not hide the envelope that runs past its chunk.
        Finding{"EnvelopesPastTheChunkInAFileCutShort",
                FileClaiming(100, ChunkClaiming("ENVP", 8, Join({Envp({.num_envelopes = 1}), Filled(4)}))),
                "t.fff:24: error: ENVP chunk at 8 of 8 bytes: its envelopes and their points run past its end\n"
                "t.fff:28: error: the file is cut short: its reported size (100) ends at byte 108, the file at byte 28 (80 bytes missing)\n", 1},
        Finding{"WrongPatchIdentifier", File(Prog(Chunk("ABCD", {}))),
                "t.fff:24: error: expected a PTCH chunk in the PROG chunk at 8, found 'ABCD' (44434241): the rest of the PROG chunk is passed over\n", 1},
        Finding{"WrongLayerIdentifier", File(Prog(Ptch(1, Chunk("WAVE", {})))),
                "t.fff:52: error: expected a LAYR chunk in the PTCH chunk at 24, found 'WAVE' (45564157): the rest of the PROG chunk is passed over\n", 1},
        // The PTCH chunk is left at the wrong identifier: where the file ends only the PROG
        // chunk, whose rest the walk passes over, is still open.
        Finding{"FileEndsBehindAWrongIdentifier",
                FileClaiming(208, ChunkClaiming("PROG", 200, Join({Program({}), ChunkClaiming("PTCH", 150, Patch({.nlayers = 1})),
                                                                   Chunk("XXXX", {}), Filled(10)}))),
                "t.fff:52: error: expected a LAYR chunk in the PTCH chunk at 24, found 'XXXX' (58585858): the rest of the PROG chunk is passed over\n"
                "t.fff:70: error: the file is cut short: its reported size (208) ends at byte 216, the file at byte 70 (146 bytes missing)\n"
                "t.fff:70: error: PROG chunk at 8 claims 200 bytes, but the file ends 54 bytes into them (146 missing)\n", 1},
        Finding{"WrongWaveIdentifier", File(Prog(Ptch(1, Layr(1, Chunk("LAYR", {}))))),
                "t.fff:104: error: expected a WAVE chunk in the LAYR chunk at 52, found 'LAYR' (5259414C): the rest of the PROG chunk is passed over\n", 1},
        // The chunk read where the count wants one more is the next patch: its own identifier is
        // told too.
        Finding{"LayersCountedPastThePatch", File(Join({Prog(Join({Ptch(2, Layr(0, {})), Ptch(0, {})})), Chunk("CPRT", {})})),
                "t.fff:104: error: PTCH chunk at 24 of 72 bytes counts 2 LAYR chunks (nlayers), but its bytes end after 1 of them\n"
                "t.fff:104: error: expected a LAYR chunk in the PTCH chunk at 24, found 'PTCH' (48435450): the rest of the PROG chunk is passed over\n", 1},
        // Three layers counted, one in the PTCH chunk: its end is overrun once, by the second,
        // and the third, behind it, is no further finding.
        Finding{"LayersCountedPastThePatchToldOnce",
                File(Prog(Join({ChunkClaiming("PTCH", 72, Join({Patch({.nlayers = 3}), Layr(0, {})})), Layr(0, {}), Layr(0, {})}))),
                "t.fff:104: error: PTCH chunk at 24 of 72 bytes counts 3 LAYR chunks (nlayers), but its bytes end after 1 of them\n", 1},
        // The first wave runs past the LAYR chunk's end: that is its one overrun, and the
        // second wave, which its count wants behind that end, is no further finding.
        Finding{"WaveRunsPastItsLayerWhoseCountWantsMore",
                File(Prog(Ptch(1, ChunkClaiming("LAYR", 72, Join({Layer({.nwaves = 2}), WaveChunk(), WaveChunk()}))))),
                "t.fff:132: error: WAVE chunk at 104 of 37 bytes runs 17 bytes past the end of the LAYR chunk at 52 that holds it\n", 1},
        // The file ends inside a patch's record: every chunk it cuts is told.
        Finding{"FileEndsInsideAPatchRecord",
                FileClaiming(44, ChunkClaiming("PROG", 36, Join({Program({.id = {1, 1}, .version = {1, 0}}), ChunkClaiming("PTCH", 20, Bytes{0, 0})}))),
                "t.fff:34: error: the file is cut short: its reported size (44) ends at byte 52, the file at byte 34 (18 bytes missing)\n"
                "t.fff:34: error: PROG chunk at 8 claims 36 bytes, but the file ends 18 bytes into them (18 missing)\n"
                "t.fff:34: error: PTCH chunk at 24 claims 20 bytes, but the file ends 2 bytes into them (18 missing)\n", 1},
        // The layer's record, too large for its chunk, runs past the end of the patch whose count
        // wants another layer: told where the record's read passes that end, before what follows.
        Finding{"LayerRecordPastThePatchWhoseCountWantsMore",
                File(Prog(ChunkClaiming("PTCH", 61, Join({Patch({.nlayers = 2}), ChunkClaiming("LAYR", 33, Layer({.nwaves = 3})), Chunk("ABCD", {})})))),
                "t.fff:52: error: LAYR chunk of 33 bytes is too small for its 44-byte iw_layer record\n"
                "t.fff:93: error: PTCH chunk at 24 of 61 bytes counts 2 LAYR chunks (nlayers), but its bytes end after 1 of them\n"
                "t.fff:104: error: expected a WAVE chunk in the LAYR chunk at 52, found 'ABCD' (44434241): the rest of the PROG chunk is passed over\n", 1},
        Finding{"WavesCountedPastTheLayer", File(Prog(Ptch(2, Join({Layr(2, WaveChunk()), Layr(0, {})})))),
                "t.fff:149: error: LAYR chunk at 52 of 89 bytes counts 2 WAVE chunks (nwaves), but its bytes end after 1 of them\n"
                "t.fff:149: error: expected a WAVE chunk in the LAYR chunk at 52, found 'LAYR' (5259414C): the rest of the PROG chunk is passed over\n", 1},
        Finding{"PatchesLeaveTooFewBytesForAHeader", File(Prog(Join({Ptch(0, {}), Filled(3)}))),
                "t.fff:52: error: PROG chunk at 8 holds 3 bytes behind its patches, too few for another chunk header: the walk reads one across its end\n", 1},
        Finding{"LayersLeaveTooFewBytesForAHeader", File(Prog(Ptch(2, Join({Layr(0, {}), Filled(3)})))),
                "t.fff:104: error: PTCH chunk at 24 holds 3 bytes behind its record and its LAYR chunks, too few for another chunk header: the walk reads one across its end\n", 1},
        // After the first patch is found too small for its record, the second is still measured
        // against the PROG chunk.
        Finding{"ChunksAfterAFaultAreStillChecked",
                FileClaiming(72, ChunkClaiming("PROG", 64, Join({Filled(8), ChunkClaiming("PTCH", 0, Filled(20)),
                                                                  ChunkClaiming("PTCH", 100, Filled(100))}))),
                "t.fff:24: error: PTCH chunk of 0 bytes is too small for its 20-byte iw_patch record\n"
                "t.fff:80: error: PTCH chunk at 52 of 100 bytes runs 80 bytes past the end of the PROG chunk at 8 that holds it\n"
                "t.fff:80: warning: PTCH chunk at 52 holds 80 bytes behind its layers, not used\n", 1},
        // A size of -2^31 wraps the PROG chunk's count to a large one, so the walk reads a
        // header behind its program head: the DATA chunk, with its wrong identifier.
        Finding{"ChunkBehindAProgramOfNegativeSize",
                FileClaiming(28, ChunkClaiming("PROG", INT32_MIN, Join({Filled(8), Chunk("DATA", Text("abcd"))}))),
                "t.fff:8: error: PROG chunk claims a negative size (-2147483648)\n"
                "t.fff:24: error: expected a PTCH chunk in the PROG chunk at 8, found 'DATA' (41544144): the rest of the PROG chunk is passed over\n", 1},
        // The PTCH chunk's record takes 20 bytes from behind its end: the PROG chunk, whose count
        // the walk takes the record out of too, has one byte left behind it.
        Finding{"RecordTakenFromBehindItsChunkLeavesItsHolderShort",
                FileClaiming(45, ChunkClaiming("PROG", 37, Join({Filled(8), ChunkClaiming("PTCH", 0, Filled(20)), Filled(1)}))),
                "t.fff:24: error: PTCH chunk of 0 bytes is too small for its 20-byte iw_patch record\n"
                "t.fff:52: error: PROG chunk at 8 holds 1 byte behind its patches, too few for another chunk header: the walk reads one across its end\n", 1},
        // The LAYR chunk's record runs past the PTCH chunk around it, which counts another layer:
        // the PTCH chunk reads the next header behind its end, told at its end.
        Finding{"RecordPastTheChunkAroundItWhoseCountWantsMore",
                File(Prog(ChunkClaiming("PTCH", 28, Join({Patch({.nlayers = 2}), ChunkClaiming("LAYR", 0, Layer({}))})))),
                "t.fff:52: error: LAYR chunk of 0 bytes is too small for its 44-byte iw_layer record\n"
                "t.fff:60: error: PTCH chunk at 24 of 28 bytes counts 2 LAYR chunks (nlayers), but its bytes end after 1 of them\n", 1},
        // A PTCH chunk of 72 bytes that counts 2 layers holds a LAYR chunk of 44 bytes that counts
        // a wave, whose WAVE chunk of 38 bytes lies behind both their ends: both are told at
        // their end, before the line about the wave's last byte.
        Finding{"WaveBehindTheEndsOfBothChunksAroundIt",
                FileClaiming(142, ChunkClaiming("PROG", 134, Join({Program({}), ChunkClaiming("PTCH", 72, Join({Patch({.nlayers = 2}),
                                                                                                            ChunkClaiming("LAYR", 44, Layer({.nwaves = 1}))})),
                                                                    ChunkClaiming("WAVE", 38, Join({Wave({}), Filled(1)}))}))),
                "t.fff:104: error: LAYR chunk at 52 of 44 bytes counts 1 WAVE chunks (nwaves), but its bytes end after 0 of them\n"
                "t.fff:104: error: PTCH chunk at 24 of 72 bytes counts 2 LAYR chunks (nlayers), but its bytes end after 1 of them\n"
                "t.fff:149: warning: WAVE chunk at 104 holds 1 byte behind its record, not used\n", 1},
        // The end of the file cuts what the ENVP chunk holds behind its head: told as the file cut
        // short, not as bytes not used, for the chunk does not hold them.
        Finding{"LeftoverCutByTheEndOfTheFile", FileClaiming(18, ChunkClaiming("ENVP", 10, Join({Envp({}), Filled(1)}))),
                "t.fff:25: error: the file is cut short: its reported size (18) ends at byte 26, the file at byte 25 (1 byte missing)\n"
                "t.fff:25: error: ENVP chunk at 8 claims 10 bytes, but the file ends 9 bytes into them (1 missing)\n", 1},
        // An oversized chunk's header is measured against the reported size as every other.
        Finding{"OversizedAndPastTheReportedSize", FileClaiming(8, ChunkClaiming("CPRT", 129, Bytes{0})),
                "t.fff:8: error: CPRT chunk of 129 bytes is larger than the 128 bytes the dump takes: the dump stops here\n"
                "t.fff:16: error: CPRT chunk at 8 of 129 bytes runs 129 bytes past the end of the reported size (8)\n", 1},
        // A size of -2^31 wraps the file's count below 0: the walk ends, short of the reported size.
        Finding{"CountThatWraps", FileClaiming(100, ChunkClaiming("DATA", INT32_MIN, Filled(8))),
                "t.fff:8: error: DATA chunk claims a negative size (-2147483648)\n"
                "t.fff:24: error: the file is cut short: its reported size (100) ends at byte 108, the file at byte 24 (84 bytes missing)\n", 1}};
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Errors, Findings, ::testing::ValuesIn(ErrorRows()),
    [](const ::testing::TestParamInfo<Finding>& info) { return info.param.name; });

const std::vector<Finding>& WarningRows() {
    static const std::vector<Finding> rows{
        Finding{"BytesBehindTheEnvelopes", File(Chunk("ENVP", Join({Envp({}), Filled(4)}))),
                "t.fff:24: warning: ENVP chunk at 8 holds 4 bytes behind its envelopes, not used\n", 0},
        Finding{"BytesBehindTheLayers", File(Prog(Ptch(0, Filled(1)))),
                "t.fff:52: warning: PTCH chunk at 24 holds 1 byte behind its layers, not used\n", 0},
        Finding{"BytesBehindTheWaves", File(Prog(Ptch(1, Layr(0, Filled(2))))),
                "t.fff:104: warning: LAYR chunk at 52 holds 2 bytes behind its waves, not used\n", 0},
        // One byte is "1 byte", in each kind of chunk that holds bytes behind what it holds.
        Finding{"OneByteBehindTheEnvelopes", File(Chunk("ENVP", Join({Envp({}), Filled(1)}))),
                "t.fff:24: warning: ENVP chunk at 8 holds 1 byte behind its envelopes, not used\n", 0},
        Finding{"OneByteBehindTheWaves", File(Prog(Ptch(1, Layr(0, Filled(1))))),
                "t.fff:104: warning: LAYR chunk at 52 holds 1 byte behind its waves, not used\n", 0},
        Finding{"OneByteBehindTheWaveRecord", File(Prog(Ptch(1, Layr(1, Chunk("WAVE", Join({Wave({}), Filled(1)})))))),
                "t.fff:149: warning: WAVE chunk at 104 holds 1 byte behind its record, not used\n", 0},
        Finding{"BytesBehindTheWaveRecord", File(Prog(Ptch(1, Layr(1, Chunk("WAVE", Join({Wave({}), Filled(3)})))))),
                "t.fff:149: warning: WAVE chunk at 104 holds 3 bytes behind its record, not used\n", 0},
        Finding{"BytesBehindTheReportedSize", FileClaiming(10, Join({Chunk("CPRT", Text("ab")), Chunk("CPRT", {})})),
                "t.fff:18: warning: the file holds 8 bytes behind its reported size (10), in no chunk\n", 0},
        // The bytes behind are counted from the first the walk does not read: here behind the PROG
        // chunk's head, which the walk reads across the chunk's end and the reported size's.
        Finding{"BytesBehindAHeadReadPastTheReportedSize", FileClaiming(12, ChunkClaiming("PROG", 4, Filled(9))),
                "t.fff:8: error: PROG chunk of 4 bytes is too small for its 8-byte iw_program head\n"
                "t.fff:24: warning: the file holds 1 byte behind its reported size (12), in no chunk\n", 1},
        // And behind a header the walk reads across a PROG chunk's end.
        Finding{"BytesBehindAHeaderReadAcrossAProgramsEnd", FileClaiming(17, Join({ChunkClaiming("PROG", 9, Filled(9)), Filled(8)})),
                "t.fff:24: error: PROG chunk at 8 holds 1 byte behind its patches, too few for another chunk header: the walk reads one across its end\n"
                "t.fff:24: error: expected a PTCH chunk in the PROG chunk at 8, found '\\x00\\x00\\x00\\x00' (00000000): the rest of the PROG chunk is passed over\n"
                "t.fff:32: warning: the file holds 1 byte behind its reported size (17), in no chunk\n", 1},
        // Behind a chunk that crosses the reported size, the bytes behind it are told.
        Finding{"BytesBehindAChunkThatCrossesTheReportedSize", FileClaiming(12, ChunkClaiming("ABCD", 10, Filled(22))),
                "t.fff:8: warning: unknown chunk 'ABCD' (44434241) of 10 bytes, passed over\n"
                "t.fff:20: error: 'ABCD' (44434241) chunk at 8 of 10 bytes runs 6 bytes past the end of the reported size (12)\n"
                "t.fff:26: warning: the file holds 12 bytes behind its reported size (12), in no chunk\n", 1},
        Finding{"DataNameWithoutNul", File(Chunk("DATA", Join({Bytes{1, 0, 0, 0}, Text("A\x1B")}))),
                "t.fff:20: warning: the data-file name 'A\\x1B' of the DATA chunk at 8 has no NUL within the chunk's 6 bytes\n", 0},
        Finding{"DataWithoutName", File(Chunk("DATA", Bytes{1, 0, 0, 0})),
                "t.fff:20: warning: the DATA chunk at 8 holds no data-file name behind its disk id\n", 0},
        Finding{"UnknownChunk", File(Chunk("IN\x01O", Filled(3))),
                "t.fff:8: warning: unknown chunk 'IN\\x01O' (4F014E49) of 3 bytes, passed over\n", 0},
        // A blank and ~, the first and last bytes that stand as they are, stand as they are; the
        // quote and the backslash, which would end or escape the quoted text, are escaped.
        Finding{"UnknownChunkOfBytesToEscape", File(Chunk("~ '\\", {})),
                "t.fff:8: warning: unknown chunk '~ \\x27\\x5C' (5C27207E) of 0 bytes, passed over\n", 0},
        // At the top level an identifier of a nested chunk is an unknown one like any other.
        Finding{"TopLevelChunkNamedLikeANestedOne", FileClaiming(9, Chunk("PTCH", Filled(1))),
                "t.fff:8: warning: unknown chunk 'PTCH' (48435450) of 1 byte, passed over\n", 0},
        Finding{"NothingToFind", Consistent(), "t.fff: ok\n", 0}};
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Warnings, Findings, ::testing::ValuesIn(WarningRows()),
    [](const ::testing::TestParamInfo<Finding>& info) { return info.param.name; });

// The messages of docs/format.md's table of findings, each with its row's number and as a
// pattern: its words, with anything standing for a placeholder in angle brackets.
std::vector<std::pair<int, std::regex>> DocumentedMessages() {
    const std::string guide = ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/docs/format.md");
    std::vector<std::pair<int, std::regex>> messages;
    std::istringstream in(guide.substr(guide.find("## What `velmidor --check` finds")));
    for (std::string row; std::getline(in, row);) {
        const bool finding = row.find(" | error | ") != std::string::npos || row.find(" | warning | ") != std::string::npos;
        if (row.rfind("| ", 0) != 0 || !finding) continue;
        const std::size_t open = row.find('`');
        const std::string words = row.substr(open + 1, row.find('`', open + 1) - open - 1);
        std::string pattern;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i] == '<') {
                pattern += ".+";
                i = words.find('>', i);
            } else {
                if (std::strchr("\\^$.|?*+()[]{}", words[i]) != nullptr) pattern += '\\';
                pattern += words[i];
            }
        }
        messages.emplace_back(std::stoi(row.substr(2)), std::regex(pattern));
    }
    return messages;
}

// Every line a finding of the tables prints is a message of the documents' table, and every
// message of that table is printed by one of them.
TEST(Check, EveryMessageIsDocumentedAndEveryDocumentedOneIsPrinted) {
    const std::vector<std::pair<int, std::regex>> messages = DocumentedMessages();
    ASSERT_GE(messages.size(), 20u);
    std::vector<bool> printed(messages.size(), false);
    const std::regex finding("t\\.fff:[0-9]+: (error|warning): (.*)");
    for (const std::vector<Finding>* rows : {&ErrorRows(), &WarningRows()}) {
        for (const Finding& f : *rows) {
            for (const std::string& line : LinesOf(f.out)) {
                std::smatch parts;
                if (!std::regex_match(line, parts, finding)) continue;
                bool known = false;
                for (std::size_t i = 0; i < messages.size(); ++i)
                    if (std::regex_match(parts[2].str(), messages[i].second)) known = printed[i] = true;
                EXPECT_TRUE(known) << "docs/format.md does not have the message of: " << line;
            }
        }
    }
    // The read failure is printed by its own test below.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (std::regex_match("the file cannot be read past this byte: x", messages[i].second)) continue;
        EXPECT_TRUE(printed[i]) << "no finding of the tables prints message " << i + 1 << " of docs/format.md";
    }
}

// The check's two forms for scripts tell what its lines tell: the JSON lines every finding, with
// its row in docs/format.md's table, whose message its text is, and the file's status; the list
// the name of a file whose status is not 0. For every finding of the tables, the example cut
// short at every byte, and texts holding a quote and a backslash.
TEST(Check, JsonLinesAndTheListTellWhatTheLinesTell) {
    std::map<int, std::regex> rows;
    for (const auto& [row, message] : DocumentedMessages()) rows.emplace(row, message);
    ASSERT_EQ(rows.size(), 23u);
    std::vector<Finding> files;
    for (const std::vector<Finding>* table : {&ErrorRows(), &WarningRows()}) files.insert(files.end(), table->begin(), table->end());
    const Bytes demo = DemoFile();
    for (std::size_t length = 0; length <= demo.size(); ++length) {
        const Bytes cut(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(length));
        files.push_back(Finding{"cut-" + std::to_string(length), cut, CheckInProcess(cut), -1});
    }
    const Bytes quoted = File(Join({Chunk("a\"\\b", {}), Chunk("DATA", Join({Bytes{1, 0, 0, 0}, Text("\"q\\")}))}));
    files.push_back(Finding{"Quoted", quoted,
                            "t.fff:8: warning: unknown chunk 'a\"\\x5Cb' (625C2261) of 0 bytes, passed over\n"
                            "t.fff:28: warning: the data-file name '\"q\\x5C' of the DATA chunk at 16 has no NUL within the chunk's 7 bytes\n",
                            0});
    std::set<int> seen;
    for (const Finding& f : files) {
        SCOPED_TRACE(f.name);
        jsonrender::CheckTold told;
        ASSERT_NO_THROW(told = jsonrender::RenderCheck(CheckJsonInProcess(f.file)));
        EXPECT_EQ(told.text, f.out);
        if (f.status >= 0) {
            EXPECT_EQ(told.status, f.status);
        }
        for (const auto& [row, text] : told.findings) {
            ASSERT_EQ(rows.count(row), 1u) << row;
            EXPECT_TRUE(std::regex_match(text, rows.at(row))) << "not the message of row " << row << ": " << text;
            seen.insert(row);
        }
        EXPECT_EQ(CheckListInProcess(f.file), told.status != 0 ? "t.fff\n" : "");
    }
    // Every row but the read failure's (17), which the command line's table shows.
    EXPECT_EQ(seen.size(), 22u);
    EXPECT_EQ(seen.count(17), 0u);
}

// The example, with its deliberate leftovers and unknown chunk: warnings only.
TEST(Check, ExampleHasWarningsOnly) {
    const RunResult r = RunVelmidor({"--check", "examples/demo.fff"}, {.dir = VELMIDOR_SOURCE_DIR});
    EXPECT_EQ(r.out,
              "examples/demo.fff:139: warning: ENVP chunk at 71 holds 4 bytes behind its envelopes, not used\n"
              "examples/demo.fff:426: warning: WAVE chunk at 381 holds 3 bytes behind its record, not used\n"
              "examples/demo.fff:429: warning: LAYR chunk at 329 holds 2 bytes behind its waves, not used\n"
              "examples/demo.fff:556: warning: PTCH chunk at 431 holds 5 bytes behind its layers, not used\n"
              "examples/demo.fff:561: warning: unknown chunk 'INFO' (4F464E49) of 21 bytes, passed over\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The same for the example cut short at every byte, and for every kept input.
TEST(Check, OffsetsOfEveryFileStandInOrder) {
    const Bytes demo = DemoFile();
    for (std::size_t length = 0; length <= demo.size(); ++length) {
        SCOPED_TRACE(length);
        ExpectOffsetsInOrder(LinesOf(CheckInProcess(Bytes(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(length)))),
                             "t.fff", length);
    }
    for (const char* folder : {"fuzz/seeds", "fuzz/regressions"}) {
        const std::string dir = std::string(VELMIDOR_SOURCE_DIR) + "/" + folder;
        std::vector<std::string> args{"--check"};
        for (const auto& entry : std::filesystem::directory_iterator(PathOf(dir)))
            if (entry.path().extension() == ".fff") args.push_back(entry.path().filename().string());
        const RunResult r = RunVelmidor(args, {.dir = dir});
        const std::vector<std::string> lines = LinesOf(r.out);
        for (std::size_t i = 1; i < args.size(); ++i) {
            SCOPED_TRACE(std::string(folder) + "/" + args[i]);
            std::vector<std::string> own;
            for (const std::string& line : lines)
                if (line.rfind(args[i] + ":", 0) == 0) own.push_back(line);
            EXPECT_FALSE(own.empty());
            ExpectOffsetsInOrder(own, args[i], static_cast<std::size_t>(std::filesystem::file_size(PathOf(dir + "/" + args[i]))));
        }
    }
}

// Chunks nested three deep whose sizes and counts leave the waves behind the ends of the chunks
// around them, in every combination of a few: the lines stand in the order of their offsets.
TEST(Check, OffsetsStandInOrderWhereNestedChunksRunPastTheEndsAroundThem) {
    std::size_t files = 0;
    for (const std::int16_t nlayers : {1, 2, 3})
        for (const std::uint8_t nwaves : {1, 2})
            for (const std::int32_t layerSize : {44, 46, 89})
                for (const std::int32_t patchSlack : {-2, 0, 2, 9})
                    for (const std::size_t stray : {0, 1, 5}) {
                        const Bytes wave = ChunkClaiming("WAVE", 37 + static_cast<std::int32_t>(stray), Join({Wave({}), Filled(stray)}));
                        const Bytes layer = ChunkClaiming("LAYR", layerSize, Join({Layer({.nwaves = nwaves}), wave}));
                        const Bytes patch = ChunkClaiming("PTCH", 20 + 8 + layerSize + patchSlack, Join({Patch({.nlayers = nlayers}), layer, wave}));
                        const Bytes file = File(Join({Prog(patch), Chunk("CPRT", {})}));
                        SCOPED_TRACE(files);
                        ExpectOffsetsInOrder(LinesOf(CheckInProcess(file)), "t.fff", file.size());
                        ++files;
                    }
    EXPECT_EQ(files, 216u);
}

// Several files: the summary counts every file with an error, and the status is the worst of
// them whatever their order; a file that cannot be opened or read is the worst.
TEST(Check, SeveralFilesInEveryOrder) {
    const TempDir dir;
    WriteBytes(dir.path + "/ok.fff", Consistent());
    WriteBytes(dir.path + "/warn.fff", File(Chunk("INFO", {})));
    WriteBytes(dir.path + "/bad.fff", FileClaiming(100, {}));
    const std::string missing = "velmidor: cannot open 'missing.fff': " + std::string(std::strerror(ENOENT)) + "\n";
    struct Run {
        std::vector<std::string> files;
        std::string summary;
        int status;
    };
    for (Run run : {Run{{"ok.fff", "warn.fff", "bad.fff"}, "1 of 3 files have errors", 1},
                    Run{{"ok.fff", "warn.fff"}, "0 of 2 files have errors", 0},
                    Run{{"ok.fff", "bad.fff", "missing.fff"}, "2 of 3 files have errors", 2}}) {
        std::sort(run.files.begin(), run.files.end());
        do {
            std::vector<std::string> args{"--check"};
            args.insert(args.end(), run.files.begin(), run.files.end());
            SCOPED_TRACE(::testing::PrintToString(args));
            const RunResult r = RunVelmidor(args, {.dir = dir.path});
            const std::vector<std::string> lines = LinesOf(r.out);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), run.summary);
            for (const std::string& file : run.files) {
                const bool told = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(file + ":", 0) == 0; });
                EXPECT_TRUE(told) << file;
            }
            const bool withMissing = std::find(run.files.begin(), run.files.end(), "missing.fff") != run.files.end();
            EXPECT_EQ(r.err, withMissing ? missing : "");
            EXPECT_EQ(r.status, run.status);
        } while (std::next_permutation(run.files.begin(), run.files.end()));
    }
}

TEST(Check, StandardInputAndAFileThatCannotBeOpened) {
    const Bytes consistent = Consistent();
    RunResult r = RunVelmidor({"--check", "-"}, {.stdinPipe = std::string(consistent.begin(), consistent.end())});
    EXPECT_EQ(r.out, "-: ok\n");
    EXPECT_EQ(r.status, 0);

    const TempDir dir;
    r = RunVelmidor({"--check", "missing.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.out, "missing.fff: error: cannot be opened: " + std::string(std::strerror(ENOENT)) + "\n");
    EXPECT_EQ(r.err, "velmidor: cannot open 'missing.fff': " + std::string(std::strerror(ENOENT)) + "\n");
    EXPECT_EQ(r.status, 2);
}

// A name holding a line break or other control characters cannot forge a finding: in the
// check's lines it stands escaped, as on standard error, and every finding stays one line.
TEST(Check, NamesWithControlCharactersStayOneLine) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows file name cannot hold control characters";
#else
    const TempDir dir;
    const std::string name = "a.fff:8: error: forged\n\x1B[2Jb.fff";
    WriteBytes(dir.path + "/" + name, File(Chunk("INFO", {})));
    WriteBytes(dir.path + "/ok\t.fff", File({}));
    const RunResult r = RunVelmidor({"--check", name, "ok\t.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.out,
              "a.fff:8: error: forged\\n\\x1B[2Jb.fff:8: warning: unknown chunk 'INFO' (4F464E49) of 0 bytes, passed over\n"
              "ok\\t.fff: ok\n"
              "0 of 2 files have errors\n");
    EXPECT_EQ(r.status, 0);
    // The list escapes it so too; the JSON lines give it whole, as a JSON string.
    WriteBytes(dir.path + "/" + name + "2", FileClaiming(9, {}));
    const RunResult list = RunVelmidor({"--check", "--list", name + "2", "ok\t.fff"}, {.dir = dir.path});
    EXPECT_EQ(list.out, "a.fff:8: error: forged\\n\\x1B[2Jb.fff2\n");
    EXPECT_EQ(list.status, 1);
    const RunResult lines = RunVelmidor({"--check", "--json", "ok\t.fff", name}, {.dir = dir.path});
    EXPECT_EQ(lines.out, R"({"path":"ok\t.fff","status":0,"errors":0,"warnings":0})" "\n"
                         R"({"path":"a.fff:8: error: forged\n\u001B[2Jb.fff","offset":8,"level":"warning","row":22,)"
                         R"("text":"unknown chunk 'INFO' (4F464E49) of 0 bytes, passed over"})" "\n"
                         R"({"path":"a.fff:8: error: forged\n\u001B[2Jb.fff","status":0,"errors":0,"warnings":1})" "\n");
#endif
}

// A directory opens but cannot be read: the check cannot say whether it is sound.
TEST(Check, AFileThatCannotBeRead) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows does not open a directory as a file: there it is an open failure";
#endif
    const TempDir dir;
    std::filesystem::create_directory(dir.path + "/sub.fff");
    const RunResult r = RunVelmidor({"--check", "sub.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.out, "sub.fff:0: error: the file cannot be read past this byte: " + std::string(std::strerror(EISDIR)) + "\n");
    EXPECT_EQ(r.err, "velmidor: cannot read 'sub.fff': " + std::string(std::strerror(EISDIR)) + "\n");
    EXPECT_EQ(r.status, 2);
}

}  // namespace
