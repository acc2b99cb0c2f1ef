// The command line, the file header and the top-level walk, through the program.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <sys/stat.h>
#endif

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
        DumpCase{"IdentifierAboveFFFF", Join({Text("FFFf"), Bytes{0, 0, 0, 0}}), kNotFff, 255},
        DumpCase{"IdentifierBelowFFFF", Join({Text("FFFE"), Bytes{0, 0, 0, 0}}), kNotFff, 255},
        DumpCase{"IdentifierOfZeros", Filled(8), kNotFff, 255},
        DumpCase{"SizeCutShort", Join({Text("FFFF"), Bytes{8, 0}}), kNotFff, 255},
        DumpCase{"ReportedSizeZeroReadsNoChunk", FileClaiming(0, Chunk("ABCD", {})), Head(0) + ".\n", 0},
        DumpCase{"ReportedSizeNegative", FileClaiming(-5, Chunk("ABCD", {})), Head(-5) + ".\n", 0}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Walk, DumpCases,
    ::testing::Values(
        DumpCase{"UnknownChunkPrintsIdentifierBytesReversed", File(Chunk("ABCD", {})),
                 Head(8) + "Unknown item ID:44434241.\n.\n", 0},
        // The limits of CPRT and DATA are theirs alone: an unknown chunk of any size is passed over.
        DumpCase{"UnknownChunksOver128And132BytesArePassedOver", File(Join({Chunk("ABCD", Filled(129)), Chunk("WXYZ", Filled(133))})),
                 Head(278) + "Unknown item ID:44434241.\n... skipping 129 bytes.Unknown item ID:5A595857.\n... skipping 133 bytes..\n", 0},
        // The second chunk's bytes start 65,535 bytes before the end of the 128 KiB read, so they
        // come in two pieces, the first one byte short of a whole hexadecimal text of the JSON form.
        DumpCase{"RunOfBytesInTwoPiecesOfTheRead", File(Join({Chunk("ABCD", Filled(65513)), Chunk("WXYZ", Filled(65537))})),
                 Head(131066) + "Unknown item ID:44434241.\n... skipping 65513 bytes.Unknown item ID:5A595857.\n... skipping 65537 bytes..\n", 0},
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
        DumpCase{"ReportedSizeAFewBytesPastTheChunks", FileClaiming(11, Chunk("ABCD", {})),
                 Head(11) + "Unknown item ID:44434241.\nERROR: Cannot read block identifier.\n", 255},
        // One byte left is enough for another header to be read: each half of a header takes 4.
        DumpCase{"ReportedSizeOneBytePastTheChunks", FileClaiming(9, Chunk("ABCD", {})),
                 Head(9) + "Unknown item ID:44434241.\nERROR: Cannot read block identifier.\n", 255},
        DumpCase{"ChunkHeaderAcrossTheInputBuffer",
                 File(Join({FillerUpTo(kStreamBufferSize - 3), Chunk("CPRT", Text("abc"))})),
                 Head(kStreamBufferSize) + FillerText(kStreamBufferSize - 3) + "\nCPRT: Copyright 'abc'.\n.\n", 0},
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
        DumpCase{"OneByteAndTheWalkKeepsItsPlace", File(Join({Chunk("CPRT", Text("x")), Chunk("ABCD", {})})),
                 Head(17) + "\nCPRT: Copyright 'x'.\nUnknown item ID:44434241.\n.\n", 0},
        // The last byte of the file comes alone in a second fill of the input buffer.
        DumpCase{"LastByteAloneInTheInputBuffer", File(Join({FillerUpTo(kStreamBufferSize - 8), Chunk("CPRT", Text("z"))})),
                 Head(kStreamBufferSize - 7) + FillerText(kStreamBufferSize - 8) + "\nCPRT: Copyright 'z'.\n.\n", 0},
        DumpCase{"TextAcrossTheInputBuffer", File(Join({FillerUpTo(kStreamBufferSize - 13), Chunk("CPRT", Text("straddling"))})),
                 Head(kStreamBufferSize - 3) + FillerText(kStreamBufferSize - 13) + "\nCPRT: Copyright 'straddling'.\n.\n", 0},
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
        DumpCase{"NameOfOneNul", File(Join({Chunk("DATA", Bytes{1, 0, 0, 0, 0}), Chunk("ABCD", {})})),
                 Head(21) + "\nDATA: diskId.Major=   1, diskId.Minor=   0, fileDat=\nUnknown item ID:44434241.\n.\n", 0},
        DumpCase{"NameWithoutNulEndsAtBytesRead", File(Chunk("DATA", Join({Bytes{1, 0, 0, 0}, Text("AB")}))),
                 Head(14) + "\nDATA: diskId.Major=   1, diskId.Minor=   0, fileDat=AB\n.\n", 0},
        DumpCase{"OneByteFillsTheFirstByteOfTheDiskId", File(Join({Chunk("DATA", Bytes{0x34}), Chunk("ABCD", {})})),
                 Head(17) + "\nDATA: diskId.Major=  34, diskId.Minor=   0, fileDat=\nUnknown item ID:44434241.\n.\n", 0},
        DumpCase{"SizeBelowDiskIdFillsPartOfIt", File(Join({Chunk("DATA", Bytes{0x34, 0x12}), Chunk("ABCD", {})})),
                 Head(18) + "\nDATA: diskId.Major=1234, diskId.Minor=   0, fileDat=\nUnknown item ID:44434241.\n.\n", 0},
        DumpCase{"NegativeSizeReadsNothing",
                 FileClaiming(8, Join({ChunkClaiming("DATA", -4, {}), Chunk("ABCD", {})})),
                 Head(8) + "\nDATA: diskId.Major=   0, diskId.Minor=   0, fileDat=\nUnknown item ID:44434241.\n.\n", 0},
        DumpCase{"CutShortPrintsWhatWasRead", FileClaiming(28, ChunkClaiming("DATA", 20, Bytes{7, 0, 0, 0, 'A', 'B'})),
                 Head(28) + "\nDATA: diskId.Major=   7, diskId.Minor=   0, fileDat=AB\n.\n", 0}),
    CaseName);

TEST(CommandLine, FileThatCannotBeOpened) {
    const TempDir dir;
    const RunResult r = RunVelmidor({"no/such.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.out, kBanner + "ERROR: Cannot open 'no/such.fff'.\n");
    EXPECT_EQ(r.err, "velmidor: cannot open 'no/such.fff': " + std::string(std::strerror(ENOENT)) + "\n");
    EXPECT_EQ(r.status, 255);
}

// A directory opens but cannot be read: the dump is that of an empty file, and the run fails
// with the reason. When standard output fails first, as writing the banner before the first
// read does on /dev/full, the file is not read on: only the write failure is told.
TEST(CommandLine, DirectoryIsAReadError) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows does not open a directory as a file: there it is an open failure";
#endif
    const TempDir dir;
    std::filesystem::create_directory(dir.path + "/sub.fff");
    const std::string readError = "velmidor: cannot read 'sub.fff': " + std::string(std::strerror(EISDIR)) + "\n";

    RunResult r = RunVelmidor({"sub.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.out, kBanner + kNotFff);
    EXPECT_EQ(r.err, readError);
    EXPECT_EQ(r.status, 255);

    r = RunVelmidor({"sub.fff"}, {.dir = dir.path, .stdoutPath = "/dev/full"});
    EXPECT_EQ(r.err, "velmidor: cannot write the dump to standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_EQ(r.status, 255);
}

// The input buffer is not on the stack: the whole example dumps under a 64 KiB stack limit.
TEST(CommandLine, DumpsUnderASmallStack) {
#ifdef _WIN32
    GTEST_SKIP() << "the stack of a Windows program is sized when it is linked, not limited when it starts";
#endif
    const RunResult r = RunVelmidor({"examples/demo.fff"}, {.dir = VELMIDOR_SOURCE_DIR, .stackLimit = 64 * 1024});
    EXPECT_EQ(r.out, ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/examples/demo.txt"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, ReadsFromAPipe) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/stdin: there - is standard input, as the table of command lines shows";
#endif
    const TempDir dir;
    WriteBytes(dir.path + "/x.fff", File(Chunk("ABCD", Filled(200000, 1))));
    const RunResult r = RunVelmidor({"/dev/stdin"}, {.dir = dir.path, .stdinPath = dir.path + "/x.fff"});
    EXPECT_EQ(r.out, kBanner + "Dump of file '/dev/stdin' reported size = 200008\n"
                               "Unknown item ID:44434241.\n... skipping 200000 bytes..\n");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, FailedWriteOfTheDumpIsAnError) {
#ifdef _WIN32
    if (!RunningUnderWine()) GTEST_SKIP() << "needs /dev/full, which only wine passes through to Linux";
#endif
    const TempDir dir;
    WriteBytes(dir.path + "/t.fff", File(Chunk("CPRT", Text("x"))));
    const std::string line = "velmidor: cannot write the dump to standard output: " + std::string(std::strerror(ENOSPC)) + "\n";
    for (const auto& args : {std::vector<std::string>{"t.fff"}, std::vector<std::string>{}}) {
        const RunResult r = RunVelmidor(args, {.dir = dir.path, .stdoutPath = "/dev/full"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, (args.empty() ? kUsageText : "") + line);
    }
}

// A name in any script, and a path longer than 260 characters, opens, and prints as the bytes
// that were typed; so does a name that cannot be opened.
TEST(CommandLine, NamesInAnyScriptAndLongPaths) {
    const TempDir dir;
    const std::string longPath = std::string(200, 'd') + "/" + std::string(100, 'n') + ".fff";
    std::filesystem::create_directory(PathOf(dir.path + "/" + std::string(200, 'd')));
    for (const std::string& name : {std::string("démo-ö.fff"), std::string("日本-демо.fff"), longPath}) {
        SCOPED_TRACE(name);
        WriteBytes(dir.path + "/" + name, File(Chunk("ABCD", {})));
        const RunResult r = RunVelmidor({name}, {.dir = dir.path});
        EXPECT_EQ(r.out, kBanner + "Dump of file '" + name + "' reported size = 8\nUnknown item ID:44434241.\n.\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    const std::string missing = "日本-демо-missing.fff";
    const RunResult r = RunVelmidor({missing}, {.dir = dir.path});
    EXPECT_EQ(r.out, kBanner + "ERROR: Cannot open '" + missing + "'.\n");
    EXPECT_EQ(r.err, "velmidor: cannot open '" + missing + "': " + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(r.status, 255);
}

// In a mode each file is closed before the next is opened: 300 files where no more than 64 may
// be open at once are all told.
TEST(CommandLine, ModesCloseEachFileBeforeOpeningTheNext) {
#ifdef _WIN32
    GTEST_SKIP() << "the limit of open files is set as on a POSIX system";
#else
    const TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        names.push_back(name + ".fff");
        WriteBytes(dir.path + "/" + names.back(), File(Chunk("CPRT", Text("x"))));
    }
    for (const std::string mode : {"--check", "--json"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = names;
        args.insert(args.begin(), mode);
        const RunResult r = RunVelmidor(args, {.dir = dir.path, .openFilesLimit = 64});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        const std::string last = mode == "--check" ? "f299.fff: ok\n0 of 300 files have errors\n" : R"("path":"f299.fff")";
        EXPECT_NE(r.out.find(last), std::string::npos) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
        EXPECT_EQ(r.out.find("cannot be opened"), std::string::npos);
        EXPECT_EQ(r.out.find("Cannot open"), std::string::npos);
    }
#endif
}

// A path through a regular file fails at once, in every mode: it can never be opened.
TEST(CommandLine, APathThroughAFileFailsAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows says of such a path that it is not there, not that a part of it is no folder";
#else
    const TempDir dir;
    WriteBytes(dir.path + "/demo.fff", File({}));
    const std::string reason = std::strerror(ENOTDIR);
    const std::string told = "velmidor: cannot open 'demo.fff/x': " + reason + "\n";
    const RunResult text = RunVelmidor({"demo.fff/x"}, {.dir = dir.path});
    EXPECT_EQ(text.out, kBanner + "ERROR: Cannot open 'demo.fff/x'.\n");
    EXPECT_EQ(text.err, told);
    EXPECT_EQ(text.status, 255);
    const RunResult check = RunVelmidor({"--check", "demo.fff/x", "demo.fff"}, {.dir = dir.path});
    EXPECT_EQ(check.out, "demo.fff/x: error: cannot be opened: " + reason + "\ndemo.fff: ok\n1 of 2 files have errors\n");
    EXPECT_EQ(check.err, told);
    EXPECT_EQ(check.status, 2);
    const RunResult json = RunVelmidor({"--json", "demo.fff/x"}, {.dir = dir.path});
    EXPECT_EQ(json.out, R"({"format":"velmidor","version":2,"path":"demo.fff/x","error":{"text":"ERROR: Cannot open 'demo.fff/x'."},)"
                        R"("failure":{"what":"open","reason":")" + reason + R"("},"status":-1})" "\n");
    EXPECT_EQ(json.err, told);
    EXPECT_EQ(json.status, 255);
    const RunResult build = RunVelmidor({"--build", "demo.fff/x", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(build.err, told);
    EXPECT_EQ(build.status, 2);
    EXPECT_FALSE(std::filesystem::exists(PathOf(dir.path + "/out.fff")));
#endif
}

#ifdef _WIN32
// NTFS keeps a file's holes unallocated only once the file is marked sparse.
void MarkSparse(const std::string& path) {
    const HANDLE h = CreateFileW(PathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD ignored = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    CloseHandle(h);
}
#else
void MarkSparse(const std::string&) {}
#endif

// Whether the file at path takes much less room on disk than its size says.
bool IsSparse(const std::string& path) {
    std::uint64_t allocated = 0;
#ifdef _WIN32
    const HANDLE h = CreateFileW(PathOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILE_STANDARD_INFO info{};
    const bool known = h != INVALID_HANDLE_VALUE && GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!known) {
        ADD_FAILURE() << "cannot learn the allocated size of " << path;
        return true;
    }
    allocated = static_cast<std::uint64_t>(info.AllocationSize.QuadPart);
#else
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        ADD_FAILURE() << "cannot stat " << path << ": " << std::strerror(errno);
        return true;
    }
    allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
#endif
    return allocated < std::filesystem::file_size(PathOf(path)) / 2;
}

// A file of more than 2 GiB whose last chunk starts at the 2 GiB mark. It is sparse: no disk
// space, and reading its 2 GiB of zeros takes well under a second.
TEST(CommandLine, FilesOfMoreThan2GiB) {
#ifndef _WIN32
    rlimit size{};
    if (getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_cur != RLIM_INFINITY && size.rlim_cur < (rlim_t{1} << 31) + 11)
        GTEST_SKIP() << "the file size limit (ulimit -f) of " << size.rlim_cur << " bytes is below the 2 GiB file";
#endif
    const TempDir dir;
    const std::string path = dir.path + "/big.fff";
    constexpr std::int32_t kHole = 0x7FFFFFF0;
    WriteBytes(path, Join({FileClaiming(0x7FFFFFFF, {}), ChunkClaiming("ABCD", kHole, {})}));
    MarkSparse(path);
    std::filesystem::resize_file(PathOf(path), 16 + static_cast<std::uintmax_t>(kHole));
    {
        std::ofstream tail(PathOf(path), std::ios::binary | std::ios::app);
        const Bytes cprt = Chunk("CPRT", Text("far"));
        tail.write(reinterpret_cast<const char*>(cprt.data()), static_cast<std::streamsize>(cprt.size()));
    }
    ASSERT_EQ(std::filesystem::file_size(PathOf(path)), (std::uintmax_t{1} << 31) + 11);
    if (!IsSparse(path)) GTEST_SKIP() << "the file system of " << dir.path << " cannot make sparse files";

    const std::string rest = " reported size = 2147483647\nUnknown item ID:44434241.\n"
                             "... skipping 2147483632 bytes.\nCPRT: Copyright 'far'.\n.\n";
    RunResult r = RunVelmidor({"big.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.out, kBanner + "Dump of file 'big.fff'" + rest);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
#ifndef _WIN32
    r = RunVelmidor({"/dev/stdin"}, {.stdinPath = path});
    EXPECT_EQ(r.out, kBanner + "Dump of file '/dev/stdin'" + rest);
    EXPECT_EQ(r.status, 0);
#endif
}

// A repair of a file of more than 2 GiB whose chunks would hold more than a size can say writes
// nothing, and so has changed nothing: its one line says why, and none tells the bytes behind the
// reported size it would have dropped. Its new file of 2 GiB is removed, and OUT left as it was.
TEST(CommandLine, ARepairOfMoreThan2GiBThatWritesNothingTellsOneLine) {
#ifndef _WIN32
    rlimit size{};
    if (getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_cur != RLIM_INFINITY && size.rlim_cur < (rlim_t{1} << 32))
        GTEST_SKIP() << "the file size limit (ulimit -f) of " << size.rlim_cur << " bytes is below the 2 GiB file";
#endif
    const TempDir dir;
    if (std::filesystem::space(PathOf(dir.path)).available < (std::uintmax_t{3} << 30))
        GTEST_SKIP() << "less than 3 GiB free in " << dir.path << " for the 2 GiB the repair writes";
    const std::string path = dir.path + "/big.fff";
    // The chunk ends one byte behind the reported size, and 5 bytes follow it.
    constexpr std::int32_t kHole = 0x7FFFFFF8;
    WriteBytes(path, Join({FileClaiming(0x7FFFFFFF, {}), ChunkClaiming("ABCD", kHole, {})}));
    MarkSparse(path);
    std::filesystem::resize_file(PathOf(path), 16 + static_cast<std::uintmax_t>(kHole));
    {
        std::ofstream tail(PathOf(path), std::ios::binary | std::ios::app);
        tail.write("\1\2\3\4\5", 5);
    }
    if (!IsSparse(path)) GTEST_SKIP() << "the file system of " << dir.path << " cannot make sparse files";
    WriteBytes(dir.path + "/out.fff", Text("as it was"));
    const RunResult r = RunVelmidor({"--repair", "big.fff", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.err, "velmidor: cannot repair 'big.fff': a chunk would hold more than 2147483647 bytes, more than its size can say\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadWholeFile(dir.path + "/out.fff"), "as it was");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(dir.path))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.fff", "out.fff"}));
}

}  // namespace
