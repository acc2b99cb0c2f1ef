// velmidor --repair IN OUT, through the program: a table of damaged files, each with every line
// the repair tells and the bytes it writes; and over every file the suite holds, what a repair
// promises: the file written is sound, a file with nothing to change comes back byte for byte
// and no line, and a file repaired comes back from a second repair as it is.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dump_case.hpp"
#include "examples/seeds.hpp"

using namespace fffbuild;

namespace {

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Repair {
    std::string name;
    Bytes file;
    std::string err;  // every line, "t.fff:" in front of each where it is one
    Bytes repaired;   // OUT, where the status is 0
    int status = 0;
};

void PrintTo(const Repair& r, std::ostream* os) { *os << r.name; }

class Repairs : public ::testing::TestWithParam<Repair> {};

TEST_P(Repairs, TellEveryChangeAndWriteTheSoundFile) {
    const Repair& r = GetParam();
    const TempDir dir;
    WriteBytes(dir.path + "/t.fff", r.file);
    WriteBytes(dir.path + "/out.fff", Text("as it was"));
    const RunResult run = RunVelmidor({"--repair", "t.fff", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, r.status);
    const std::string out = ReadWholeFile(dir.path + "/out.fff");
    if (r.status != 0) {
        EXPECT_EQ(out, "as it was");
        return;
    }
    EXPECT_TRUE(out == AsText(r.repaired)) << "OUT is not the file expected";
    // What was written is sound, and a second repair has nothing to change.
    const RunResult check = RunVelmidor({"--check", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(check.out.find(": error: "), std::string::npos) << check.out;
    const RunResult again = RunVelmidor({"--repair", "out.fff", "again.fff"}, {.dir = dir.path});
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(ReadWholeFile(dir.path + "/again.fff") == out);
}

// The pieces of the files below: every record 0 but for its id and counts.
const Bytes kCprt = Chunk("CPRT", Text(std::string_view("(c) x\0", 6)));  // 14 bytes
Bytes WaveChunk(std::int16_t minor) { return Chunk("WAVE", Wave({.id = {4, minor}})); }  // 45 bytes
Bytes LayerRecord(std::uint8_t nwaves) { return Layer({.id = {3, 1}, .nwaves = nwaves}); }
Bytes PatchRecord(std::int16_t nlayers) { return Patch({.id = {2, 1}, .nlayers = nlayers}); }
Bytes ProgramHead() { return Program({.id = {1, 1}, .version = {1, 0}}); }
Bytes Prog(const Bytes& patches) { return Chunk("PROG", Join({ProgramHead(), patches})); }

// A file that the end cuts after length bytes.
Bytes Cut(const Bytes& file, std::size_t length) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)); }

const Bytes kEmptyLayer = Chunk("LAYR", LayerRecord(0));                                   // 52 bytes
const Bytes kOneLayerPatch = Chunk("PTCH", Join({PatchRecord(1), kEmptyLayer}));          // 80 bytes
const Bytes kWaveLayer = Chunk("LAYR", Join({LayerRecord(1), WaveChunk(1)}));             // 97 bytes

// A patch of one layer of one wave, in a program: PROG 8, its head 8, PTCH 8 at 24, its record,
// LAYR at 52, its record, WAVE at 104 and its record up to 149.
const Bytes kWaveProgram = Prog(Chunk("PTCH", Join({PatchRecord(1), kWaveLayer})));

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
        Repair{"ReportedSizeClaimsLess", FileClaiming(8, Join({kCprt, kCprt})),
               "t.fff:22: repaired: the reported size 8 made 14\n"
               "t.fff:22: repaired: 14 bytes behind the reported size, in no chunk, dropped\n",
               File(kCprt)},
        Repair{"ReportedSizeNegative", FileClaiming(-1, kCprt),
               "t.fff:8: repaired: the reported size -1 made 0\n"
               "t.fff:8: repaired: 14 bytes behind the reported size, in no chunk, dropped\n",
               File({})},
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
        Repair{"DataOfADiskIdCutByTheEnd", FileClaiming(12, ChunkClaiming("DATA", 4, Bytes{1, 0})),
               "t.fff:8: repaired: DATA chunk at 8 cut by the end of the file inside its disk id: dropped, with its 10 bytes\n"
               "t.fff:18: repaired: the reported size 12 made 0\n",
               File({})},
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
        Repair{"EnvpClaimsLessThanItsEnvelopes",
               File(Join({ChunkClaiming("ENVP", 10, Join({Envp({.num_envelopes = 1}), Envelope({}, {{1, 2}}, {{3, 4}})})), kCprt})),
               "t.fff:44: repaired: ENVP chunk at 8: size 10 made 28\n",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 1}), Envelope({}, {{1, 2}}, {{3, 4}})})), kCprt}))},
        Repair{"EnvpCountsAnEnvelopeMore",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 2, .flags = 3}), Envelope({}, {}, {})})), kCprt})),
               "t.fff:36: repaired: ENVP chunk at 8: num_envelopes 2 made 1\n",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 1, .flags = 3}), Envelope({}, {}, {})})), kCprt}))},
        Repair{"EnvelopeCountsMorePoints",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 1}), EnvpRecord({.nattack = 3, .sustain_offset = 9}), Points({{1, 2}})})), kCprt})),
               "t.fff:40: repaired: envelope 0 of the ENVP chunk at 8: nattack 3 made 1\n",
               File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 1}), EnvpRecord({.nattack = 1, .sustain_offset = 9}), Points({{1, 2}})})), kCprt}))},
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
               File(Join({Prog(Chunk("PTCH", PatchRecord(0))), kCprt}))},
        Repair{"ProgramClaimsLessThanItsPatch",
               File(Join({ChunkClaiming("PROG", 30, Join({ProgramHead(), Chunk("PTCH", PatchRecord(0))})), kCprt})),
               "t.fff:52: repaired: PROG chunk at 8: size 30 made 36\n",
               File(Join({Prog(Chunk("PTCH", PatchRecord(0))), kCprt}))},
        Repair{"PatchCountsMoreLayersWhereAPatchFollows",
               File(Prog(Join({Chunk("PTCH", Join({Patch({.id = {2, 1}, .nlayers = 3, .layer_mode = 5}), kEmptyLayer})), Chunk("PTCH", PatchRecord(0))}))),
               "t.fff:104: repaired: PTCH chunk at 24: nlayers 3 made 1\n",
               File(Prog(Join({Chunk("PTCH", Join({Patch({.id = {2, 1}, .nlayers = 1, .layer_mode = 5}), kEmptyLayer})), Chunk("PTCH", PatchRecord(0))})))},
        Repair{"PatchCountsMoreLayersAtTheEndOfItsProgram",
               File(Join({Prog(Chunk("PTCH", Join({PatchRecord(2), kEmptyLayer}))), kCprt})),
               "t.fff:104: repaired: PTCH chunk at 24: nlayers 2 made 1\n", File(Join({Prog(kOneLayerPatch), kCprt}))},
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
               File(Prog(Chunk("PTCH", Join({PatchRecord(1), Chunk("LAYR", Join({LayerRecord(2), ChunkClaiming("WAVE", 87, Wave({.id = {4, 1}})),
                                                                                  WaveChunk(2)}))})))),
               "t.fff:149: repaired: WAVE chunk at 104: size 87 made 37\n",
               File(Prog(Chunk("PTCH", Join({PatchRecord(1), Chunk("LAYR", Join({LayerRecord(2), WaveChunk(1), WaveChunk(2)}))}))))},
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
        Repair{"WrongIdentifierInAProgram",
               File(Prog(Join({Chunk("PTCH", PatchRecord(0)), Chunk("JUNK", Filled(4))}))),
               "t.fff:52: repaired: expected a PTCH chunk in the PROG chunk at 8, found 'JUNK' (4B4E554A): that header dropped\n"
               "t.fff:60: repaired: 4 bytes of the PROG chunk at 8 behind it dropped\n"
               "t.fff:64: repaired: PROG chunk at 8: size 48 made 36\n"
               "t.fff:64: repaired: the reported size 56 made 44\n",
               File(Prog(Chunk("PTCH", PatchRecord(0))))},
        Repair{"NotAnFffFile", Text("ABCDEFGH"), "velmidor: cannot repair 't.fff': not an FFF file: it begins with 'ABCD' (44434241), not FFFF\n",
               {}, 1},
        Repair{"ProgramHoldsTooFewBytesForAnotherPatch",
               File(Prog(Join({Chunk("PTCH", PatchRecord(0)), Filled(4)}))),
               "t.fff:52: repaired: 4 bytes of the PROG chunk at 8 behind its patches, too few for another chunk header, dropped\n"
               "t.fff:56: repaired: PROG chunk at 8: size 40 made 36\n"
               "t.fff:56: repaired: the reported size 48 made 44\n",
               File(Prog(Chunk("PTCH", PatchRecord(0))))},
        Repair{"TooShortForAnFffHeader", Text("FFFF\x01"),
               "velmidor: cannot repair 't.fff': not an FFF file: it ends inside its header, 5 of its 8 bytes there, so its "
               "reported size cannot be read\n",
               {}, 1},
        MoreLinesThanOneBufferHolds()};
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Repair, Repairs, ::testing::ValuesIn(RepairRows()),
                         [](const ::testing::TestParamInfo<Repair>& info) { return info.param.name; });

// IN that cannot be opened or read: one line, the status 2, and OUT as it was.
TEST(Repair, AFileThatCannotBeOpenedOrRead) {
    const TempDir dir;
    std::filesystem::create_directory(dir.path + "/sub.fff");
    WriteBytes(dir.path + "/out.fff", Text("as it was"));
    struct Case {
        const char* in;
        std::string err;
    };
    std::vector<Case> cases{{"missing.fff", "velmidor: cannot open 'missing.fff': " + std::string(std::strerror(ENOENT)) + "\n"}};
#ifndef _WIN32
    // A directory opens, but its first read fails.
    cases.push_back({"sub.fff", "velmidor: cannot read 'sub.fff': " + std::string(std::strerror(EISDIR)) + "\n"});
#endif
    for (const Case& c : cases) {
        const RunResult r = RunVelmidor({"--repair", c.in, "out.fff"}, {.dir = dir.path});
        EXPECT_EQ(r.err, c.err) << c.in;
        EXPECT_EQ(r.out, "") << c.in;
        EXPECT_EQ(r.status, 2) << c.in;
        EXPECT_EQ(ReadWholeFile(dir.path + "/out.fff"), "as it was") << c.in;
    }
}

// The messages of docs/format.md's table of what the repair changes, each as a pattern: its
// words, with anything standing for a placeholder in angle brackets.
std::vector<std::regex> DocumentedRepairs() {
    const std::string guide = ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/docs/format.md");
    std::string section = guide.substr(guide.find("## What `velmidor --repair` changes"));
    if (const std::size_t next = section.find("\n## ", 1); next != std::string::npos) section.resize(next);
    std::vector<std::regex> messages;
    std::istringstream in(section);
    for (std::string row; std::getline(in, row);) {
        if (row.rfind("| R", 0) != 0) continue;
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
        messages.emplace_back(pattern);
    }
    return messages;
}

// Every line the repair tells, in the table above and for every cut of the example, is a message
// of the documents' table, and every message there is told by one of them.
TEST(Repair, EveryLineIsDocumentedAndEveryDocumentedOneIsTold) {
    const std::vector<std::regex> messages = DocumentedRepairs();
    ASSERT_GE(messages.size(), 16u);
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

// Every whole-dump case of the suite: its repair is sound, and a second repair changes nothing;
// a file the check finds no error in, nor bytes behind its reported size, comes back as it is.
TEST_P(DumpCases, RepairWritesASoundFile) {
    const DumpCase& c = GetParam();
    const TempDir dir;
    WriteBytes(dir.path + "/t.fff", c.file);
    const RunResult repaired = RunVelmidor({"--repair", "t.fff", "out.fff"}, {.dir = dir.path});
    const RunResult checked = RunVelmidor({"--check", "t.fff"}, {.dir = dir.path});
    if (checked.out.find(": error: not an FFF file") != std::string::npos ||
        checked.out.find(": error: the file ends inside its header") != std::string::npos) {
        EXPECT_EQ(repaired.status, 1) << repaired.err;
        EXPECT_FALSE(std::filesystem::exists(PathOf(dir.path + "/out.fff")));
        return;
    }
    ASSERT_EQ(repaired.status, 0) << repaired.err;
    const std::string out = ReadWholeFile(dir.path + "/out.fff");
    if (checked.status == 0 && checked.out.find("behind its reported size") == std::string::npos) {
        EXPECT_EQ(repaired.err, "");
        EXPECT_TRUE(out == AsText(c.file)) << "a sound file changed";
    }
    EXPECT_EQ(RunVelmidor({"--check", "out.fff"}, {.dir = dir.path}).out.find(": error: "), std::string::npos);
    const RunResult again = RunVelmidor({"--repair", "out.fff", "again.fff"}, {.dir = dir.path});
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(ReadWholeFile(dir.path + "/again.fff") == out);
}

}  // namespace
