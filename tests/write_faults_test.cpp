// Writing OUT under failures of the system, made to happen under the real program (the fault
// library, limits, standard streams closed): each row with the whole of standard error, the
// status, OUT's bytes and mode afterwards, standard output's bytes and what OUT's folder holds.
// A failure is told in one true line and OUT is left as it was, with no new file behind; a call
// a signal interrupts is asked again and the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "examples/fff_builder.hpp"
#include "run_program.hpp"

using namespace fffbuild;

namespace {

[[maybe_unused]] std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(dir))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Reason(int error) { return std::strerror(error); }
// The Nth call of call fails with error; Failing(...) gives the fault library all of them.
std::string Call(const char* call, const char* n, int error) { return std::string(call) + ":" + n + ":" + std::to_string(error); }
std::string Failing(const std::string& calls) { return "VELMIDOR_SHIM_FAIL=" + calls; }
std::string Fail(const char* call, const char* n, int error) { return Failing(Call(call, n, error)); }

struct WriteFault {
    std::string name;
    std::vector<std::string> environment;  // the fault library's variables; none: no library
    std::vector<std::string> args;
    std::string err;                       // the whole of standard error; NEW stands for the name
                                           // of a new file left behind
    int status;
    bool written;                          // OUT holds the file; else as it was
    std::size_t stdoutBytes;               // standard output holds the file's first bytes
    std::vector<std::string> folder;       // OUT's folder afterwards, by name; NEW as above
    bool closeStdin = false;
    bool closeStdout = false;
    std::uint64_t fileSizeLimit = 0;
    bool memory = false;                   // the fault is one of memory
    bool otherOwner = false;               // OUT belongs to another user (run as root only)
};

void PrintTo(const WriteFault& f, std::ostream* os) { *os << f.name; }

class WriteFaults : public ::testing::TestWithParam<WriteFault> {};

const std::vector<std::string> kBuild{"--build", "d.json", "out.fff"};
const std::vector<std::string> kBuildToOutput{"--build", "d.json", "-"};
const std::vector<std::string> kClean{"computed.json", "d.json", "damaged.fff", "large.fff", "out.fff"};
const std::vector<std::string> kRepairToOutput{"--repair", "large.fff", "-"};
const std::string kCannotWrite = "velmidor: cannot write 'out.fff': ";
const std::string kCannotWriteOutput = "velmidor: cannot write the FFF file to standard output: ";

TEST_P(WriteFaults, AreToldAndLeaveOutWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "the faults are made through POSIX calls, limits and descriptors";
#else
    const WriteFault& f = GetParam();
    if (!f.environment.empty() && !HaveFaultShim())
        GTEST_SKIP() << "the fault library is preloaded only into a program linked dynamically against glibc";
#ifdef VELMIDOR_SANITIZED
    if (f.memory) GTEST_SKIP() << "under the address sanitizer the program's memory is the sanitizer's, which the fault library cannot refuse";
#endif
    if (f.otherOwner && geteuid() != 0) GTEST_SKIP() << "only root can give OUT to another user";
    const TempDir dir;
    // A file of a 300,000-byte unknown chunk: its document holds texts of 65,536 bytes, and the
    // file is more than a few writes, and more than one buffer of OUT, which is written out while
    // the document is still being read.
    const Bytes large = File(Chunk("ABCD", Filled(300000, 0xA5)));
    WriteBytes(dir.path + "/large.fff", large);
    const RunResult told = RunVelmidor({"--json", "large.fff"}, {.dir = dir.path});
    WriteBytes(dir.path + "/d.json", Bytes(told.out.begin(), told.out.end()));
    // The same document with its sizes left out: they are put right in bytes written out already.
    std::string computed = told.out;
    for (const std::string size : {"\"reported_size\":300008,", "\"size\":300000,"}) {
        ASSERT_NE(computed.find(size), std::string::npos);
        computed.erase(computed.find(size), size.size());
    }
    WriteBytes(dir.path + "/computed.json", Bytes(computed.begin(), computed.end()));
    // A file the repair changes, and tells so.
    WriteBytes(dir.path + "/damaged.fff", FileClaiming(100, Chunk("CPRT", Text("abc"))));
    WriteBytes(dir.path + "/out.fff", Text("as it was"));
    std::filesystem::permissions(PathOf(dir.path + "/out.fff"), std::filesystem::perms(0600));
    if (f.otherOwner) {
        ASSERT_EQ(chown((dir.path + "/out.fff").c_str(), 4242, 4242), 0);
    }

    const RunResult r = RunVelmidor(f.args, {.dir = dir.path, .stdinPath = f.closeStdin ? "" : dir.path + "/d.json",
                                             .closeStdin = f.closeStdin, .closeStdout = f.closeStdout,
                                             .fileSizeLimit = f.fileSizeLimit, .faultShim = !f.environment.empty(),
                                             .environment = f.environment});
    // A new file left behind is named in the line that says so.
    std::string left;
    for (const std::string& name : Names(dir.path))
        if (name.rfind(".velmidor-", 0) == 0) left = name;
    std::string err = f.err;
    if (const std::size_t at = err.find("NEW"); at != std::string::npos) err.replace(at, 3, left);
    std::vector<std::string> folder = f.folder;
    for (std::string& name : folder)
        if (name == "NEW") name = left;
    std::sort(folder.begin(), folder.end());

    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, f.status);
    EXPECT_TRUE(r.out == std::string(large.begin(), large.begin() + static_cast<std::ptrdiff_t>(f.stdoutBytes)))
        << "standard output holds " << r.out.size() << " bytes";
    const std::string out = ReadWholeFile(dir.path + "/out.fff");
    EXPECT_TRUE(out == (f.written ? std::string(large.begin(), large.end()) : std::string("as it was"))) << "OUT holds " << out.size() << " bytes";
    EXPECT_EQ(std::filesystem::status(PathOf(dir.path + "/out.fff")).permissions(), std::filesystem::perms(0600));
    // OUT of another user keeps its owner, or is left as it was.
    struct stat owned {};
    if (f.otherOwner && stat((dir.path + "/out.fff").c_str(), &owned) == 0) {
        EXPECT_EQ(owned.st_uid, 4242u);
    }
    EXPECT_EQ(Names(dir.path), folder);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Build, WriteFaults,
    ::testing::Values(
        WriteFault{"AFullDisk", {"VELMIDOR_SHIM_DISK=full"}, kBuild, kCannotWrite + Reason(ENOSPC) + "\n", 2, false, 0, kClean},
        WriteFault{"AWriteThatFails", {Fail("pwrite", "1", EIO)}, kBuild, kCannotWrite + Reason(EIO) + "\n", 2, false, 0, kClean},
        WriteFault{"ASyncThatFails", {Fail("fsync", "1", EIO)}, kBuild, kCannotWrite + Reason(EIO) + "\n", 2, false, 0, kClean},
        WriteFault{"ACloseThatFails", {Fail("close", "1", EIO)}, kBuild, kCannotWrite + Reason(EIO) + "\n", 2, false, 0, kClean},
        WriteFault{"ARenameThatFails", {Fail("rename", "1", EACCES)}, kBuild, kCannotWrite + Reason(EACCES) + "\n", 2, false, 0, kClean},
        WriteFault{"AModeThatCannotBeSet", {Fail("fchmod", "1", EPERM)}, kBuild, kCannotWrite + Reason(EPERM) + "\n", 2, false, 0, kClean},
        WriteFault{"ANewFileThatCannotBeMade", {Fail("mkstemp", "1", EACCES)}, kBuild, kCannotWrite + Reason(EACCES) + "\n", 2, false, 0, kClean},
        // OUT's mode cannot be learnt: nothing is written, rather than OUT coming back with another.
        WriteFault{"ALookAtOutThatFails", {Fail("lstat", "1", EIO)}, kBuild, kCannotWrite + Reason(EIO) + "\n", 2, false, 0, kClean},
        WriteFault{"ALookAtOutThatIsRefused", {Fail("lstat", "1", EACCES)}, kBuild, kCannotWrite + Reason(EACCES) + "\n", 2, false, 0, kClean},
        WriteFault{"ALookAtOutWithoutMemory", {Fail("lstat", "1", ENOMEM)}, kBuild, kCannotWrite + Reason(ENOMEM) + "\n", 2, false, 0, kClean},
        // The reader's memory for a text of 65,536 bytes cannot be had.
        WriteFault{"OutOfMemory", {"VELMIDOR_SHIM_MALLOC_ABOVE=65536"}, kBuild, kCannotWrite + Reason(ENOMEM) + "\n", 2, false, 0, kClean,
                   false, false, 0, true},
        WriteFault{"AFileSizeLimit", {}, kBuild, kCannotWrite + Reason(EFBIG) + "\n", 2, false, 0, kClean, false, false, 4096},
        WriteFault{"InterruptedCallsAreAskedAgain", {"VELMIDOR_SHIM_EINTR=mkstemp,pwrite,fsync,close,lstat,fchmod,rename"}, kBuild, "", 0,
                   true, 0, kClean},
        // The new file cannot be removed after the first failure: told in a second line, naming it.
        WriteFault{"ANewFileThatCannotBeRemoved", {Failing(Call("pwrite", "1", EIO) + "," + Call("unlink", "1", EACCES))}, kBuild,
                   kCannotWrite + Reason(EIO) + "\nvelmidor: cannot remove 'NEW': " + Reason(EACCES) + "\n", 2, false, 0,
                   {"computed.json", "d.json", "damaged.fff", "large.fff", "out.fff", "NEW"}},
        // With OUT a file, standard output is not used, and its state changes nothing.
        WriteFault{"StandardOutputClosed", {}, kBuild, "", 0, true, 0, kClean, false, true},
        // Standard input closed is no empty document.
        WriteFault{"StandardInputClosed", {}, {"--build", "-", "out.fff"}, "velmidor: cannot read '-': " + Reason(EBADF) + "\n", 2, false, 0,
                   kClean, true},
        // To standard output, from a scratch file whose read fails: told as standard output's
        // failure, with what reached it before.
        WriteFault{"ScratchFileReadFails", {Fail("pread", "1", EIO)}, kBuildToOutput, kCannotWriteOutput + Reason(EIO) + "\n", 2, false, 0,
                   kClean},
        WriteFault{"ScratchFileReadFailsInTheMiddle", {Fail("pread", "2", EIO)}, kBuildToOutput, kCannotWriteOutput + Reason(EIO) + "\n",
                   2, false, 65536, kClean},
        WriteFault{"ScratchFileFull", {"VELMIDOR_SHIM_DISK=full"}, kBuildToOutput, kCannotWriteOutput + Reason(ENOSPC) + "\n", 2, false, 0,
                   kClean},
        WriteFault{"RepairThatCannotWrite", {Fail("pwrite", "1", EIO)}, {"--repair", "large.fff", "out.fff"},
                   kCannotWrite + Reason(EIO) + "\n", 2, false, 0, kClean},
        WriteFault{"RepairInterrupted", {"VELMIDOR_SHIM_EINTR=mkstemp,pwrite,fsync,close,lstat,fchmod,rename"},
                   {"--repair", "large.fff", "out.fff"}, "", 0, true, 0, kClean},
        // Standard output closed once every byte of the FFF file is out: a close a signal
        // interrupts has closed it all the same; one that fails is told, whatever reached it.
        WriteFault{"AnInterruptedCloseOfStandardOutput", {"VELMIDOR_SHIM_CLOSE=interrupt"}, kBuildToOutput, "", 0, false, 300016, kClean},
        WriteFault{"RepairToAnInterruptedCloseOfStandardOutput", {"VELMIDOR_SHIM_CLOSE=interrupt"}, kRepairToOutput, "", 0, false, 300016,
                   kClean},
        WriteFault{"AFailedCloseOfStandardOutput", {"VELMIDOR_SHIM_CLOSE=fail"}, kBuildToOutput, kCannotWriteOutput + Reason(EIO) + "\n", 2,
                   false, 300016, kClean},
        WriteFault{"RepairToAFailedCloseOfStandardOutput", {"VELMIDOR_SHIM_CLOSE=fail"}, kRepairToOutput,
                   kCannotWriteOutput + Reason(EIO) + "\n", 2, false, 300016, kClean},
        // Standard output is no part of a run that writes OUT elsewhere, or writes nothing.
        WriteFault{"AFailedCloseOfStandardOutputThatIsNotOut", {"VELMIDOR_SHIM_CLOSE=fail"}, kBuild, "", 0, true, 0, kClean},
        WriteFault{"ARefusedDocumentAndAFailedCloseOfStandardOutput", {"VELMIDOR_SHIM_CLOSE=fail"}, {"--build", "large.fff", "-"},
                   "velmidor: large.fff:1:1: the document: not JSON: Invalid value.\n", 1, false, 0, kClean},
        // The changes a repair made are what it tells: where they cannot be told, it fails, and
        // OUT is left as it was. A repair that changes nothing has nothing to tell.
        WriteFault{"RepairWhoseLinesCannotBeTold", {Fail("stderr", "1", EIO)}, {"--repair", "damaged.fff", "out.fff"}, "", 2, false, 0, kClean},
        WriteFault{"RepairOfNothingWithAFailingStandardError", {Fail("stderr", "1", EIO)}, {"--repair", "large.fff", "out.fff"}, "", 0,
                   true, 0, kClean},
        // OUT of another user: its owner given to the new file, or the run fails where that
        // fails for another reason than a refusal (EPERM, as for a user other than root).
        WriteFault{"AnOwnerThatCannotBeSet", {Fail("fchown", "1", EIO)}, kBuild, kCannotWrite + Reason(EIO) + "\n", 2, false, 0, kClean,
                   false, false, 0, false, true},
        WriteFault{"AnotherUsersOut", {}, kBuild, "", 0, true, 0, kClean, false, false, 0, false, true},
        // A size put right in place, in bytes written out already, whose write fails.
        WriteFault{"APutRightThatFails", {Fail("pwrite", "2", EIO)}, {"--build", "computed.json", "out.fff"},
                   kCannotWrite + Reason(EIO) + "\n", 2, false, 0, kClean},
        WriteFault{"ComputedSizesInterrupted", {"VELMIDOR_SHIM_EINTR=pwrite"}, {"--build", "computed.json", "out.fff"}, "", 0, true, 0, kClean},
        // To standard output: each write a signal interrupts, or that writes only part, goes on;
        // a read of the scratch file a signal interrupts is asked again.
        WriteFault{"InterruptedWritesToStandardOutput", {"VELMIDOR_SHIM_WRITES=interrupt"}, kBuildToOutput, "", 0, false, 300016, kClean},
        WriteFault{"AnInterruptedReadOfTheScratchFile", {"VELMIDOR_SHIM_EINTR=pread"}, kBuildToOutput, "", 0, false, 300016, kClean},
        // A standard stream closed is told where it is OUT, and changes nothing where the other is.
        WriteFault{"StandardOutputClosedAsOut", {}, kBuildToOutput, kCannotWriteOutput + Reason(EBADF) + "\n", 2, false, 0, kClean, false,
                   true},
        WriteFault{"StandardInputClosedAndOutToStandardOutput", {}, kBuildToOutput, "", 0, false, 300016, kClean, true},
        // Memory refused, and none left for an exception either.
        WriteFault{"OutOfMemoryWithoutRoomForAnException", {"VELMIDOR_SHIM_MALLOC_ABOVE=65536", "VELMIDOR_SHIM_EXHAUSTED=1"}, kBuild,
                   kCannotWrite + Reason(ENOMEM) + "\n", 2, false, 0, kClean, false, false, 0, true}),
    [](const ::testing::TestParamInfo<WriteFault>& info) { return info.param.name; });

// Standard error closed: no file of the run takes its number, so a repair's lines, which go
// nowhere, land in no file, and OUT is the repaired file. And the scratch file for standard
// output copied whole where its last read brings one byte.
TEST(WriteFaults, StandardErrorClosedAndAScratchFileOfOneByteMore) {
#ifdef _WIN32
    GTEST_SKIP() << "standard error is closed through POSIX descriptors";
#else
    const TempDir dir;
    WriteBytes(dir.path + "/damaged.fff", FileClaiming(100, Chunk("CPRT", Text("abc"))));
    const Bytes repaired = File(Chunk("CPRT", Text("abc")));
    const RunResult r = RunVelmidor({"--repair", "damaged.fff", "out.fff"}, {.dir = dir.path, .closeStderr = true});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ReadWholeFile(dir.path + "/out.fff") == std::string(repaired.begin(), repaired.end())) << "OUT is not the repaired file";
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"damaged.fff", "out.fff"}));

    const Bytes odd = File(Chunk("ABCD", Filled(65537 - 16, 0x5A)));
    WriteBytes(dir.path + "/odd.fff", odd);
    const RunResult copied = RunVelmidor({"--repair", "odd.fff", "-"}, {.dir = dir.path});
    EXPECT_EQ(copied.err, "");
    EXPECT_EQ(copied.status, 0);
    EXPECT_TRUE(copied.out == std::string(odd.begin(), odd.end())) << "standard output holds " << copied.out.size() << " bytes";
#endif
}

// OUT's folder moved while OUT is written: the new file cannot take OUT's place, which is told,
// and it is removed from the folder it moved with, where nothing is left behind.
TEST(WriteFaults, AFolderMovedWhileOutIsWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "the folder is moved through the fault library";
#else
    if (!HaveFaultShim()) GTEST_SKIP() << "the fault library is preloaded only into a program linked dynamically against glibc";
    const TempDir dir;
    const Bytes file = File(Chunk("CPRT", Text("abc")));
    WriteBytes(dir.path + "/t.fff", file);
    const RunResult told = RunVelmidor({"--json", "t.fff"}, {.dir = dir.path});
    WriteBytes(dir.path + "/d.json", Bytes(told.out.begin(), told.out.end()));
    // In a folder that stays where it is, the new file is made there, and takes OUT's place.
    std::filesystem::create_directory(PathOf(dir.path + "/sub"));
    const RunResult stays = RunVelmidor({"--build", "d.json", "sub/out.fff"}, {.dir = dir.path});
    EXPECT_EQ(stays.err, "");
    EXPECT_EQ(stays.status, 0);
    EXPECT_TRUE(ReadWholeFile(dir.path + "/sub/out.fff") == std::string(file.begin(), file.end()));
    EXPECT_EQ(Names(dir.path + "/sub"), std::vector<std::string>{"out.fff"});
    WriteBytes(dir.path + "/sub/out.fff", Text("as it was"));
    const RunResult r =
        RunVelmidor({"--build", "d.json", "sub/out.fff"}, {.dir = dir.path, .faultShim = true, .environment = {"VELMIDOR_SHIM_MOVE=sub:moved"}});
    EXPECT_EQ(r.err, "velmidor: cannot write 'sub/out.fff': " + Reason(ENOENT) + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadWholeFile(dir.path + "/moved/out.fff"), "as it was");
    EXPECT_EQ(Names(dir.path + "/moved"), std::vector<std::string>{"out.fff"});
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"d.json", "moved", "t.fff"}));
#endif
}

}  // namespace
