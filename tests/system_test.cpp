// Failures of the system around the program, made to happen through the real program: writes
// and an open interrupted by signals, a close of standard output that fails, a reader that goes
// away, both output streams in one place, and names that hold control characters.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "examples/seeds.hpp"
#include "run_program.hpp"

using namespace fffbuild;

namespace {

#define SKIP_WITHOUT_FAULT_SHIM()                                                                   \
    if (!HaveFaultShim())                                                                           \
    GTEST_SKIP() << "the fault library is preloaded only into a program linked dynamically against " \
                    "glibc, and this one is not"

// A program of 10 layers of 100 waves: its dump is a few times the output buffer.
Bytes ManyWaves() {
    Bytes layers;
    for (int layer = 0; layer < 10; ++layer) {
        Bytes waves;
        for (int wave = 0; wave < 100; ++wave)
            waves = Join({waves, Chunk("WAVE", Wave({.id = {static_cast<std::int16_t>(layer), static_cast<std::int16_t>(wave)},
                                                     .size = static_cast<std::uint32_t>(wave * 977)}))});
        layers = Join({layers, Chunk("LAYR", Join({Layer({.nwaves = 100}), waves}))});
    }
    return File(Chunk("PROG", Join({Program({}), Chunk("PTCH", Join({Patch({.nlayers = 10}), layers}))})));
}

// Every other write of the dump is interrupted before it writes a byte, and the others write
// half of what they are given: the output is the same, byte for byte, in every mode.
TEST(SystemFaults, InterruptedAndShortWritesLoseAndDoubleNothing) {
    SKIP_WITHOUT_FAULT_SHIM();
    const TempDir dir;
    WriteBytes(dir.path + "/waves.fff", ManyWaves());
    for (const std::string& mode : {std::string(), std::string("--json"), std::string("--check")}) {
        SCOPED_TRACE(mode);
        const std::vector<std::string> args = mode.empty() ? std::vector<std::string>{"waves.fff"}
                                                           : std::vector<std::string>{mode, "waves.fff"};
        const RunResult whole = RunVelmidor(args, {.dir = dir.path});
        const RunResult interrupted =
            RunVelmidor(args, {.dir = dir.path, .faultShim = true, .environment = {"VELMIDOR_SHIM_WRITES=interrupt"}});
        EXPECT_GT(whole.out.size(), mode == "--check" ? 0u : 100000u);
        EXPECT_TRUE(interrupted.out == whole.out) << interrupted.out.size() << " bytes instead of " << whole.out.size();
        EXPECT_EQ(interrupted.err, "");
        EXPECT_EQ(interrupted.status, 0);
    }
    // Each line on standard error is one write, asked again where it is interrupted or cut: no
    // signal can drop a piece of it.
    const std::vector<std::string> environment{"VELMIDOR_SHIM_WRITES=interrupt"};
    RunResult r = RunVelmidor({"--json", "missing.fff"}, {.dir = dir.path, .faultShim = true, .environment = environment});
    EXPECT_EQ(r.err, "velmidor: cannot open 'missing.fff': " + std::string(std::strerror(ENOENT)) + "\n");
    r = RunVelmidor({}, {.dir = dir.path, .faultShim = true, .environment = environment});
    EXPECT_EQ(r.err, kUsageText);
}

// A FIFO opens only when its writer comes, and the signals arriving meanwhile interrupt the
// wait: the open is asked again, and the dump is that of what the writer writes.
TEST(SystemFaults, OpenOfAFifoWithALateWriterIsAskedAgain) {
    SKIP_WITHOUT_FAULT_SHIM();
#ifndef _WIN32
    const TempDir dir;
    const std::string fifo = dir.path + "/late.fff";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const Bytes demo = DemoFile();
    // The writer opens without waiting, so that it gives up rather than hang if the program is
    // gone, and not before the program has waited through many signals.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int fd = -1;
        while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fd < 0) return;
        fcntl(fd, F_SETFL, 0);
        const ssize_t written = ::write(fd, demo.data(), demo.size());
        EXPECT_EQ(written, static_cast<ssize_t>(demo.size()));
        close(fd);
    });
    const RunResult r = RunVelmidor({"late.fff"}, {.dir = dir.path, .faultShim = true, .environment = {"VELMIDOR_SHIM_ALARM_US=2000"}});
    writer.join();
    std::string expected = ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/examples/demo.txt");
    const std::string name = "'examples/demo.fff'";
    expected.replace(expected.find(name), name.size(), "'late.fff'");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
#endif
}

#ifndef _WIN32
// Writes bytes into the FIFO at path in two halves, a pause between them, once a reader has
// opened it; gives up after a few seconds without one.
std::thread SlowWriter(const std::string& path, std::string bytes) {
    return std::thread([path, bytes = std::move(bytes)] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int fd = -1;
        while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fd < 0) return;
        fcntl(fd, F_SETFL, 0);
        const std::size_t half = bytes.size() / 2;
        EXPECT_EQ(::write(fd, bytes.data(), half), static_cast<ssize_t>(half));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(::write(fd, bytes.data() + half, bytes.size() - half), static_cast<ssize_t>(bytes.size() - half));
        close(fd);
    });
}
#endif

// A read that a signal interrupts half way, while the writer of a FIFO pauses, is asked again:
// the file's dump, and the document's file, are those of all the writer writes.
TEST(SystemFaults, ReadsInterruptedHalfWayAreAskedAgain) {
    SKIP_WITHOUT_FAULT_SHIM();
#ifndef _WIN32
    const TempDir dir;
    const std::string demoPath = std::string(VELMIDOR_SOURCE_DIR) + "/examples/demo.fff";
    ASSERT_EQ(mkfifo((dir.path + "/slow.fff").c_str(), 0600), 0) << std::strerror(errno);
    std::thread writer = SlowWriter(dir.path + "/slow.fff", ReadWholeFile(demoPath));
    const RunResult dumped = RunVelmidor({"slow.fff"}, {.dir = dir.path, .faultShim = true, .environment = {"VELMIDOR_SHIM_ALARM_US=2000"}});
    writer.join();
    std::string expected = ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/examples/demo.txt");
    const std::string name = "'examples/demo.fff'";
    expected.replace(expected.find(name), name.size(), "'slow.fff'");
    EXPECT_EQ(dumped.out, expected);
    EXPECT_EQ(dumped.err, "");

    const RunResult told = RunVelmidor({"--json", "examples/demo.fff"}, {.dir = VELMIDOR_SOURCE_DIR});
    ASSERT_EQ(mkfifo((dir.path + "/slow.json").c_str(), 0600), 0) << std::strerror(errno);
    writer = SlowWriter(dir.path + "/slow.json", told.out);
    const RunResult built = RunVelmidor({"--build", "slow.json", "out.fff"},
                                        {.dir = dir.path, .faultShim = true, .environment = {"VELMIDOR_SHIM_ALARM_US=2000"}});
    writer.join();
    EXPECT_EQ(built.err, "");
    EXPECT_EQ(built.status, 0);
    EXPECT_TRUE(ReadWholeFile(dir.path + "/out.fff") == ReadWholeFile(demoPath));

    // A document of many of the reader's buffers, whose read is interrupted part of the way into one.
    const Bytes large = File(Chunk("ABCD", Filled(150000, 0xA5)));
    WriteBytes(dir.path + "/large.fff", large);
    const RunResult toldLarge = RunVelmidor({"--json", "large.fff"}, {.dir = dir.path});
    ASSERT_EQ(mkfifo((dir.path + "/slow-large.json").c_str(), 0600), 0) << std::strerror(errno);
    writer = SlowWriter(dir.path + "/slow-large.json", toldLarge.out);
    const RunResult builtLarge = RunVelmidor({"--build", "slow-large.json", "large-back.fff"},
                                             {.dir = dir.path, .faultShim = true, .environment = {"VELMIDOR_SHIM_ALARM_US=2000"}});
    writer.join();
    EXPECT_EQ(builtLarge.err, "");
    EXPECT_EQ(builtLarge.status, 0);
    EXPECT_TRUE(ReadWholeFile(dir.path + "/large-back.fff") == std::string(large.begin(), large.end()));
#endif
}

// An error that the file system reports only when standard output is closed fails the run.
TEST(SystemFaults, AFailedCloseOfStandardOutputFailsTheRun) {
    SKIP_WITHOUT_FAULT_SHIM();
    const std::string reason = std::string(" to standard output: ") + std::strerror(EIO) + "\n";
    struct Run {
        std::vector<std::string> args;
        std::string what;  // what the run could not write
        int status;
    };
    for (const Run& run : {Run{{"examples/demo.fff"}, "the dump", 255}, Run{{"--json", "examples/demo.fff"}, "the documents", 255},
                           Run{{"--check", "examples/demo.fff"}, "the findings", 2}}) {
        SCOPED_TRACE(run.args[0]);
        const RunResult r = RunVelmidor(run.args, {.dir = VELMIDOR_SOURCE_DIR, .faultShim = true, .environment = {"VELMIDOR_SHIM_CLOSE=fail"}});
        EXPECT_EQ(r.out, RunVelmidor(run.args, {.dir = VELMIDOR_SOURCE_DIR}).out);
        EXPECT_EQ(r.err, "velmidor: cannot write " + run.what + reason);
        EXPECT_EQ(r.status, run.status);
    }
}

// Once standard output has failed for good (its reader gone, with SIGPIPE ignored), the file is
// not read on: a producer on standard input is not drained for nothing. The bytes it got to
// write before the program went are at most the input buffer and what the pipe holds.
TEST(SystemFaults, AReaderThatHasGoneAwayStopsTheReading) {
#ifdef _WIN32
    GTEST_SKIP() << "pipes that report their reader gone are a POSIX matter";
#else
    std::vector<std::string> command = ProgramCommand({"/dev/stdin"});
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    int input[2];
    int output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    close(output[0]);  // the reader is gone before the program writes anything
    void (*before)(int) = signal(SIGPIPE, SIG_IGN);
    const TempDir dir;
    const std::string errPath = dir.path + "/stderr";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(input[0], 0);
        dup2(output[1], 1);
        dup2(err, 2);
        close(input[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    // 64 MiB in one unknown chunk.
    const Bytes head = FileClaiming(8 + (64 << 20), ChunkClaiming("ABCD", 64 << 20, {}));
    // The program may be gone before even the header is written: a write that fails counts none.
    const Bytes block(1 << 16, 0xA5);
    std::size_t written = 0;
    ssize_t n = ::write(input[1], head.data(), head.size());
    for (int i = 0; n > 0 && i <= 1024; ++i) {
        written += static_cast<std::size_t>(n);
        n = ::write(input[1], block.data(), block.size());
    }
    close(input[1]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    signal(SIGPIPE, before);
    EXPECT_LT(written, std::size_t{1} << 20);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 255);
    EXPECT_EQ(ReadWholeFile(errPath), "velmidor: cannot write the dump to standard output: " + std::string(std::strerror(EPIPE)) + "\n");
#endif
}

// With both streams in one place, each line stands where it happened: the dump's text, then the
// failure it met.
TEST(SystemFaults, BothStreamsInOnePlaceStandInTheirOrder) {
    const TempDir dir;
    const std::string missing = "velmidor: cannot open 'missing.fff': " + std::string(std::strerror(ENOENT)) + "\n";
    RunResult r = RunVelmidor({"missing.fff"}, {.dir = dir.path, .stderrToStdout = true});
    EXPECT_EQ(r.out, kBanner + "ERROR: Cannot open 'missing.fff'.\n" + missing);
    WriteBytes(dir.path + "/a.fff", File({}));
    r = RunVelmidor({"--json", "a.fff", "missing.fff", "a.fff"}, {.dir = dir.path, .stderrToStdout = true});
    const std::string a = R"({"format":"velmidor","version":2,"path":"a.fff","reported_size":0,"chunks":[],"end":{"offset":8},"status":0})" "\n";
    EXPECT_EQ(r.out, a +
                         R"({"format":"velmidor","version":2,"path":"missing.fff","error":{"text":"ERROR: Cannot open 'missing.fff'."},)"
                         R"("failure":{"what":"open","reason":")" + std::string(std::strerror(ENOENT)) + R"("},"status":-1})" "\n" +
                         missing + a);
#ifndef _WIN32
    std::filesystem::create_directory(dir.path + "/sub.fff");
    r = RunVelmidor({"sub.fff"}, {.dir = dir.path, .stderrToStdout = true});
    EXPECT_EQ(r.out, kBanner + "ERROR: Not a FFF file, invalid header ID!\n" + "velmidor: cannot read 'sub.fff': " +
                         std::strerror(EISDIR) + "\n");
#endif
}

// A name shows on standard output as typed, and on standard error with its control characters
// escaped, so that the line stays one line and the name cannot drive a terminal.
TEST(SystemFaults, NamesOnStandardErrorStayOneLine) {
    const TempDir dir;
    const std::string name = "a\nb\t\x1B[31m\x7F.fff";
    const RunResult r = RunVelmidor({name}, {.dir = dir.path});
    EXPECT_EQ(r.out, kBanner + "ERROR: Cannot open '" + name + "'.\n");
    const std::string told = "velmidor: cannot open 'a\\nb\\t\\x1B[31m\\x7F.fff': ";
    EXPECT_EQ(r.err.compare(0, told.size(), told), 0) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
    EXPECT_EQ(r.status, 255);

    const RunResult mode = RunVelmidor({"--\x1B]0;x\x07", "a.fff"}, {.dir = dir.path});
    EXPECT_EQ(mode.err, "velmidor: '--\\x1B]0;x\\x07' is not a mode: with two or more arguments the first is --json, --check, --build, --repair, --set or --diff\n" + kUsageText);
}

}  // namespace
