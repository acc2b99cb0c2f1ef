// The command line, the file header and the top-level walk, through the program.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "dump_case.hpp"

using namespace fffbuild;

TEST_P(DumpCases, PrintsWholeDumpAndStatus) {
    const DumpCase& c = GetParam();
    const RunResult r = DumpBytes(c.file);
    EXPECT_EQ(r.out, kBanner + c.expected);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
}

namespace {

const std::string kNotFff = "ERROR: Not a FFF file, invalid header ID!\n";

Bytes Name128() { return Filled(128, 'n'); }

INSTANTIATE_TEST_SUITE_P(
    Header, DumpCases,
    ::testing::Values(
        DumpCase{"EmptyFile", {}, kNotFff, 255},
        DumpCase{"OnlyTheIdentifier", Text("FFFF"), kNotFff, 255},
        DumpCase{"WrongIdentifier", Join({Text("FFFf"), Bytes{0, 0, 0, 0}}), kNotFff, 255},
        DumpCase{"SizeCutShort", Join({Text("FFFF"), Bytes{8, 0}}), kNotFff, 255},
        DumpCase{"ReportedSizeZeroReadsNoChunk", FileClaiming(0, Chunk("ABCD", {})), Head(0) + ".\n", 0},
        DumpCase{"ReportedSizeNegative", FileClaiming(-5, Chunk("ABCD", {})), Head(-5) + ".\n", 0}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Walk, DumpCases,
    ::testing::Values(
        DumpCase{"UnknownChunkPrintsIdentifierBytesReversed", File(Chunk("ABCD", {})),
                 Head(8) + "Unknown item ID:44434241.\n.\n", 0},
        DumpCase{"IdentifierComparedWithCase", File(Chunk("prog", Filled(8))),
                 Head(16) + "Unknown item ID:676F7270.\n... skipping 8 bytes..\n", 0},
        DumpCase{"SkipNoteContinuesIntoNextText",
                 File(Join({Chunk("ABCD", Filled(3, 0xEE)), Chunk("WXYZ", Filled(1))})),
                 Head(20) + "Unknown item ID:44434241.\n... skipping 3 bytes.Unknown item ID:5A595857.\n"
                            "... skipping 1 bytes..\n",
                 0},
        DumpCase{"ChunksPastReportedSizeAreNotRead",
                 FileClaiming(10, Join({Chunk("ABCD", Filled(2)), Chunk("NEXT", {})})),
                 Head(10) + "Unknown item ID:44434241.\n... skipping 2 bytes..\n", 0},
        DumpCase{"ReportedSizeLargerThanChunks", FileClaiming(100, Chunk("ABCD", {})),
                 Head(100) + "Unknown item ID:44434241.\nERROR: Cannot read block identifier.\n", 255},
        DumpCase{"ChunkSizeCutShort", FileClaiming(100, Join({Text("ABCD"), Bytes{1, 0}})),
                 Head(100) + "ERROR: Cannot read block size identifier.\n", 255},
        // A claim far beyond the file is announced in full and costs only the bytes there.
        DumpCase{"SkipPastTheEndOfTheFile", FileClaiming(0x7FFFFFFF, ChunkClaiming("ABCD", 0x7FFFFFF0, Filled(4))),
                 Head(0x7FFFFFFF) + "Unknown item ID:44434241.\n... skipping 2147483632 bytes."
                                    "ERROR: Cannot read block identifier.\n",
                 255},
        // Counts wrap as 32-bit values: 100 - 8 + 2^31 is negative, so the walk ends.
        DumpCase{"SizeWrapsNegativeAndEndsWalk", FileClaiming(100, ChunkClaiming("ABCD", INT32_MIN, Filled(4))),
                 Head(100) + "Unknown item ID:44434241.\n.\n", 0},
        // 5 - 8 - 0x7FFFFFFF wraps to a large positive count, so the walk goes on.
        DumpCase{"SizeWrapsPositiveAndWalkGoesOn", FileClaiming(5, ChunkClaiming("ABCD", 0x7FFFFFFF, {})),
                 Head(5) + "Unknown item ID:44434241.\n... skipping 2147483647 bytes."
                           "ERROR: Cannot read block identifier.\n",
                 255},
        DumpCase{"NegativeChunkSizeSkipsNothing",
                 FileClaiming(8, Join({ChunkClaiming("ABCD", -8, {}), Chunk("WXYZ", {})})),
                 Head(8) + "Unknown item ID:44434241.\nUnknown item ID:5A595857.\n.\n", 0}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Copyright, DumpCases,
    ::testing::Values(
        DumpCase{"Text", File(Chunk("CPRT", Text("(c) Someone"))), Head(19) + "\nCPRT: Copyright '(c) Someone'.\n.\n", 0},
        DumpCase{"TextEndsAtFirstNul", File(Chunk("CPRT", Text(std::string_view("ab\0cd", 5)))),
                 Head(13) + "\nCPRT: Copyright 'ab'.\n.\n", 0},
        DumpCase{"Exactly128BytesAccepted", File(Chunk("CPRT", Filled(128, 'c'))),
                 Head(136) + "\nCPRT: Copyright '" + std::string(128, 'c') + "'.\n.\n", 0},
        DumpCase{"Over128Refused", File(Join({Chunk("CPRT", Filled(129, 'c'))})), Head(137) + "ERROR: CPRT size > 128!\n",
                 254},
        DumpCase{"EmptyText", File(Chunk("CPRT", {})), Head(8) + "\nCPRT: Copyright ''.\n.\n", 0},
        // A negative size reads nothing; the walk goes on behind the header.
        DumpCase{"NegativeSizeReadsNothing",
                 FileClaiming(8, Join({ChunkClaiming("CPRT", -4, {}), Chunk("ABCD", {})})),
                 Head(8) + "\nCPRT: Copyright ''.\nUnknown item ID:44434241.\n.\n", 0},
        DumpCase{"CutShortPrintsWhatWasRead", FileClaiming(18, ChunkClaiming("CPRT", 10, Text("abc"))),
                 Head(18) + "\nCPRT: Copyright 'abc'.\n.\n", 0}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Data, DumpCases,
    ::testing::Values(
        DumpCase{"DiskIdAndName", File(Chunk("DATA", Join({Bytes{0x34, 0x12, 0x02, 0x00}, Text(std::string_view("X.DAT\0", 6))}))),
                 Head(18) + "\nDATA: diskId.Major=1234, diskId.Minor=   2, fileDat=X.DAT\n.\n", 0},
        DumpCase{"NegativeDiskIdShowsSixteenBits", File(Chunk("DATA", Bytes{0xFF, 0xFF, 0x0A, 0x00})),
                 Head(12) + "\nDATA: diskId.Major=FFFF, diskId.Minor=   A, fileDat=\n.\n", 0},
        DumpCase{"Exactly132BytesAccepted", File(Chunk("DATA", Join({Bytes{1, 0, 0, 0}, Name128()}))),
                 Head(140) + "\nDATA: diskId.Major=   1, diskId.Minor=   0, fileDat=" + std::string(128, 'n') + "\n.\n", 0},
        DumpCase{"Over132Refused", File(Chunk("DATA", Join({Bytes{1, 0, 0, 0}, Name128(), Filled(1)}))),
                 Head(141) + "ERROR: DATA size > 132!\n", 254},
        DumpCase{"NameWithoutNulEndsAtBytesRead", File(Chunk("DATA", Join({Bytes{1, 0, 0, 0}, Text("AB")}))),
                 Head(14) + "\nDATA: diskId.Major=   1, diskId.Minor=   0, fileDat=AB\n.\n", 0},
        DumpCase{"SizeBelowDiskIdFillsPartOfIt", File(Join({Chunk("DATA", Bytes{0x34, 0x12}), Chunk("ABCD", {})})),
                 Head(18) + "\nDATA: diskId.Major=1234, diskId.Minor=   0, fileDat=\nUnknown item ID:44434241.\n.\n", 0},
        DumpCase{"NegativeSizeReadsNothing",
                 FileClaiming(8, Join({ChunkClaiming("DATA", -4, {}), Chunk("ABCD", {})})),
                 Head(8) + "\nDATA: diskId.Major=   0, diskId.Minor=   0, fileDat=\nUnknown item ID:44434241.\n.\n", 0},
        DumpCase{"CutShortPrintsWhatWasRead", FileClaiming(28, ChunkClaiming("DATA", 20, Bytes{7, 0, 0, 0, 'A', 'B'})),
                 Head(28) + "\nDATA: diskId.Major=   7, diskId.Minor=   0, fileDat=AB\n.\n", 0}),
    CaseName);

const std::string kUsage =
    "Usage: Velmidor fffFile.fff\nThis program will print information about contents and structure\n"
    "of FFF file. Supported is FFF version 1.0 from GIPC 1.11\n";

TEST(CommandLine, NoArgumentOrTwoPrintUsage) {
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a.fff", "b.fff"}}) {
        const RunResult r = RunVelmidor(args);
        EXPECT_EQ(r.out, kBanner + kUsage);
        EXPECT_EQ(r.status, 255);
    }
}

TEST(CommandLine, FileThatCannotBeOpened) {
    const TempDir dir;
    const RunResult r = RunVelmidor({"no/such.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.out, kBanner + "ERROR: Cannot open 'no/such.fff'.\n");
    EXPECT_EQ(r.err, "velmidor: cannot open 'no/such.fff': " + std::string(std::strerror(ENOENT)) + "\n");
    EXPECT_EQ(r.status, 255);
}

// A directory opens but cannot be read: the dump is that of an empty file, and the run fails
// with the reason. When standard output fails as well, both are told, the read first.
TEST(CommandLine, DirectoryIsAReadError) {
    const TempDir dir;
    std::filesystem::create_directory(dir.path + "/sub.fff");
    const std::string readError = "velmidor: cannot read 'sub.fff': " + std::string(std::strerror(EISDIR)) + "\n";

    RunResult r = RunVelmidor({"sub.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.out, kBanner + kNotFff);
    EXPECT_EQ(r.err, readError);
    EXPECT_EQ(r.status, 255);

    r = RunVelmidor({"sub.fff"}, {.dir = dir.path, .stdoutPath = "/dev/full"});
    EXPECT_EQ(r.err, readError + "velmidor: cannot write the dump to standard output: " + std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(r.status, 255);
}

// The input buffer is not on the stack: the whole example dumps under a 64 KiB stack limit.
TEST(CommandLine, DumpsUnderASmallStack) {
    const RunResult r = RunVelmidor({"examples/demo.fff"}, {.dir = VELMIDOR_SOURCE_DIR, .stackLimit = 64 * 1024});
    EXPECT_EQ(r.out, ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/examples/demo.txt"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, ReadsFromAPipe) {
    const TempDir dir;
    WriteBytes(dir.path + "/x.fff", File(Chunk("ABCD", Filled(200000, 1))));
    const RunResult r = RunVelmidor({"/dev/stdin"}, {.dir = dir.path, .stdinPath = dir.path + "/x.fff"});
    EXPECT_EQ(r.out, kBanner + "Dump of file '/dev/stdin' reported size = 200008\n"
                               "Unknown item ID:44434241.\n... skipping 200000 bytes..\n");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, FailedWriteOfTheDumpIsAnError) {
    const TempDir dir;
    WriteBytes(dir.path + "/t.fff", File(Chunk("CPRT", Text("x"))));
    for (const auto& args : {std::vector<std::string>{"t.fff"}, std::vector<std::string>{}}) {
        const RunResult r = RunVelmidor(args, {.dir = dir.path, .stdoutPath = "/dev/full"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "velmidor: cannot write the dump to standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
    }
}

}  // namespace
