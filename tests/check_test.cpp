// The check, through the program: a fixture for each finding, with its line, its offset and the
// status; a file whose every size and count is true; several files in every order; and the
// check of every whole-dump case of the suite, which must find an error wherever the dump
// ended with one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "dump_case.hpp"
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

}  // namespace

// Wherever the dump ends with an error, the check finds one; every line it prints is a finding.
TEST_P(DumpCases, CheckFindsAnErrorWhereTheDumpStops) {
    const DumpCase& c = GetParam();
    const RunResult r = DumpBytes(c.file, "--check");
    const std::vector<std::string> lines = LinesOf(r.out);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_TRUE(IsFinding(line, "t.fff")) << line;
    const bool errors = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find(": error: ") != std::string::npos; });
    EXPECT_EQ(r.status, errors ? 1 : 0);
    if (c.status != 0) {
        EXPECT_TRUE(errors) << "the dump ends with status " << c.status;
    }
    EXPECT_EQ(r.err, "");
}

namespace {

struct Finding {
    std::string name;
    Bytes file;
    std::string line;  // one of the lines the check prints for t.fff
    int status;
};

void PrintTo(const Finding& f, std::ostream* os) { *os << f.name; }

class Findings : public ::testing::TestWithParam<Finding> {};

TEST_P(Findings, LineAndStatus) {
    const Finding& f = GetParam();
    const RunResult r = DumpBytes(f.file, "--check");
    const std::vector<std::string> lines = LinesOf(r.out);
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), f.line) != lines.end()) << "no line \"" << f.line << "\" in:\n" << r.out;
    EXPECT_EQ(r.status, f.status);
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

INSTANTIATE_TEST_SUITE_P(
    Errors, Findings,
    ::testing::Values(
        Finding{"FileTooShortForTheIdentifier", Text("FF"), "t.fff:0: error: not an FFF file: it holds 2 bytes, too few for the FFFF identifier", 1},
        Finding{"FileOfAnotherKind", Join({Text("RIFF"), Filled(4)}),
                "t.fff:0: error: not an FFF file: it begins with 'RIFF' (46464952), not FFFF", 1},
        Finding{"ReportedSizeCutShort", Join({Text("FFFF"), Bytes{1, 2}}),
                "t.fff:0: error: the file ends inside its header: 6 of its 8 bytes are there, the reported size cannot be read", 1},
        Finding{"ReportedSizeNegative", FileClaiming(-5, {}), "t.fff:0: error: the reported size is negative (-5): no chunk is read", 1},
        Finding{"ReportedSizePastTheEndOfTheFile", FileClaiming(100, Chunk("CPRT", Text("x"))),
                "t.fff:17: error: the file is cut short: its reported size (100) ends at byte 108, the file at byte 17 (91 bytes missing)", 1},
        Finding{"ChunkSizeNegative", FileClaiming(8, Join({ChunkClaiming("CPRT", -4, {}), Chunk("CPRT", {})})),
                "t.fff:8: error: CPRT chunk claims a negative size (-4)", 1},
        Finding{"ChunkPastTheReportedSize", FileClaiming(10, Chunk("CPRT", Text("abc"))),
                "t.fff:8: error: CPRT chunk of 3 bytes runs 1 byte past the end of the reported size (10)", 1},
        Finding{"ChunkPastTheEndOfTheFile", FileClaiming(108, ChunkClaiming("ENVP", 100, Envp({}))),
                "t.fff:8: error: ENVP chunk claims 100 bytes, but the file ends 8 bytes into them (92 missing)", 1},
        Finding{"NestedChunkPastTheChunkAroundIt",
                File(Join({Chunk("PROG", Join({Program({}), ChunkClaiming("PTCH", 30, Patch({}))})), Filled(10)})),
                "t.fff:24: error: PTCH chunk of 30 bytes runs 10 bytes past the end of the PROG chunk at 8 that holds it", 1},
        Finding{"ChunkTooSmallForItsRecord", File(Prog(Ptch(1, Layr(1, ChunkClaiming("WAVE", 10, Wave({})))))),
                "t.fff:104: error: WAVE chunk of 10 bytes is too small for its 37-byte iw_wave record", 1},
        Finding{"CopyrightOver128", File(Chunk("CPRT", Filled(129, 'c'))),
                "t.fff:8: error: CPRT chunk of 129 bytes is larger than the 128 bytes the dump takes: the dump stops here", 1},
        Finding{"DataOver132", File(Chunk("DATA", Filled(133, 'd'))),
                "t.fff:8: error: DATA chunk of 133 bytes is larger than the 132 bytes the dump takes: the dump stops here", 1},
        Finding{"DataUnder4", File(Join({Chunk("DATA", Bytes{1, 2}), Chunk("CPRT", {})})),
                "t.fff:8: error: DATA chunk of 2 bytes is too small for its 4-byte disk id", 1},
        Finding{"EnvelopesPastTheChunk",
                FileClaiming(36, Join({ChunkClaiming("ENVP", 20, Join({Envp({.num_envelopes = 1}), Envelope({}, {{1, 2}}, {})})),
                                       Chunk("CPRT", {})})),
                "t.fff:8: error: ENVP chunk of 20 bytes: its envelopes and their points take 24 bytes, 4 more than it holds", 1},
        Finding{"EnvelopesPastTheChunkAndTheFile", File(Chunk("ENVP", Join({Envp({.num_envelopes = 1}), EnvpRecord({.nattack = 9})}))),
                "t.fff:8: error: ENVP chunk of 20 bytes: its envelopes and their points run past its end, and past the end of the file at byte 36", 1},
        Finding{"WrongNestedIdentifier", File(Prog(Chunk("ABCD", {}))),
                "t.fff:24: error: expected a PTCH chunk in the PROG chunk at 8, found 'ABCD' (44434241): the rest of the PROG chunk is passed over", 1},
        Finding{"LayersCountedPastThePatch", File(Join({Prog(Join({Ptch(2, Layr(0, {})), Ptch(0, {})})), Chunk("CPRT", {})})),
                "t.fff:24: error: PTCH chunk of 72 bytes counts more LAYR chunks (nlayers) than it holds: its bytes end after 1 of them", 1},
        Finding{"WavesCountedPastTheLayer", File(Prog(Ptch(2, Join({Layr(2, WaveChunk()), Layr(0, {})})))),
                "t.fff:52: error: LAYR chunk of 89 bytes counts more WAVE chunks (nwaves) than it holds: its bytes end after 1 of them", 1}),
    [](const ::testing::TestParamInfo<Finding>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Warnings, Findings,
    ::testing::Values(
        Finding{"BytesBehindTheEnvelopes", File(Chunk("ENVP", Join({Envp({}), Filled(4)}))),
                "t.fff:8: warning: ENVP chunk holds 4 bytes behind its envelopes, not used", 0},
        Finding{"BytesBehindTheLayers", File(Prog(Ptch(0, Filled(1)))), "t.fff:24: warning: PTCH chunk holds 1 byte behind its layers, not used", 0},
        Finding{"BytesBehindTheWaves", File(Prog(Ptch(1, Layr(0, Filled(2))))), "t.fff:52: warning: LAYR chunk holds 2 bytes behind its waves, not used", 0},
        Finding{"BytesBehindTheWaveRecord", File(Prog(Ptch(1, Layr(1, Chunk("WAVE", Join({Wave({}), Filled(3)})))))),
                "t.fff:104: warning: WAVE chunk holds 3 bytes behind its record, not used", 0},
        Finding{"BytesBehindTheReportedSize", FileClaiming(10, Join({Chunk("CPRT", Text("ab")), Chunk("CPRT", {})})),
                "t.fff:18: warning: the file holds 8 bytes behind its reported size (10), in no chunk", 0},
        Finding{"DataNameWithoutNul", File(Chunk("DATA", Join({Bytes{1, 0, 0, 0}, Text("A\x1B")}))),
                "t.fff:8: warning: the data-file name 'A\\x1B' has no NUL within the DATA chunk's 6 bytes", 0},
        Finding{"UnknownChunk", File(Chunk("IN\x01O", Filled(3))), "t.fff:8: warning: unknown chunk 'IN\\x01O' (4F014E49) of 3 bytes, passed over", 0},
        Finding{"NothingToFind", Consistent(), "t.fff: ok", 0}),
    [](const ::testing::TestParamInfo<Finding>& info) { return info.param.name; });

// The example, with its deliberate leftovers and unknown chunk: warnings only.
TEST(Check, ExampleHasWarningsOnly) {
    const RunResult r = RunVelmidor({"--check", "examples/demo.fff"}, {.dir = VELMIDOR_SOURCE_DIR});
    EXPECT_EQ(r.out,
              "examples/demo.fff:71: warning: ENVP chunk holds 4 bytes behind its envelopes, not used\n"
              "examples/demo.fff:381: warning: WAVE chunk holds 3 bytes behind its record, not used\n"
              "examples/demo.fff:329: warning: LAYR chunk holds 2 bytes behind its waves, not used\n"
              "examples/demo.fff:431: warning: PTCH chunk holds 5 bytes behind its layers, not used\n"
              "examples/demo.fff:561: warning: unknown chunk 'INFO' (4F464E49) of 21 bytes, passed over\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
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
