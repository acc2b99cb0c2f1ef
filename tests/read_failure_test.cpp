// Reads of the file that fail part way, injected into the stream the dump really reads: the
// text is that of the bytes before the failure, the status says the run failed, and standard
// error says why. A read interrupted by a signal is asked again and changes nothing.
#include <gtest/gtest.h>

#if defined(__GLIBC__)

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "dump/diff.hpp"
#include "dump/dump.hpp"
#include "dump/repair.hpp"
#include "dump/set.hpp"
#include "system/output.hpp"
#include "writer/file.hpp"
#include "examples/fff_builder.hpp"
#include "json_render.hpp"

using namespace fffbuild;

namespace {

// A file that hands out its bytes until failAt and then fails with error (0: the read sets no
// errno); once, if once is set, after which the bytes go on.
struct FaultyFile {
    const Bytes* bytes;
    std::size_t failAt;
    int error;
    bool once;
    bool failed = false;
    std::size_t at = 0;
};

ssize_t ReadFaulty(void* cookie, char* buffer, std::size_t size) {
    FaultyFile& f = *static_cast<FaultyFile*>(cookie);
    const bool ahead = !(f.once && f.failed);
    if (ahead && f.at == f.failAt) {
        f.failed = true;
        errno = f.error;
        return -1;
    }
    const std::size_t limit = ahead ? f.failAt : f.bytes->size();
    const std::size_t n = std::min(size, limit - f.at);
    std::memcpy(buffer, f.bytes->data() + f.at, n);
    f.at += n;
    return static_cast<ssize_t>(n);
}

struct Dumped {
    std::string out;
    std::string err;
    int status;
};

// Tells file as the program does, named t.fff, and closes it. Without diagnostics, no stream is
// given to tell failures on.
Dumped DumpThrough(std::FILE* file, bool diagnostics = true, Telling how = Telling::kText) {
    char* outText = nullptr;
    char* errText = nullptr;
    std::size_t outSize = 0;
    std::size_t errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    SetOutputSink(out);
    const int status = how == Telling::kText ? DumpFFF(file, "t.fff", diagnostics ? err : nullptr)
                                             : TellFFF(how, file, "t.fff", 0, diagnostics ? err : nullptr);
    EXPECT_TRUE(FlushOutput());
    SetOutputSink(nullptr);
    std::fclose(file);
    std::fclose(out);
    std::fclose(err);
    Dumped d{std::string(outText, outSize), std::string(errText, errSize), status};
    std::free(outText);
    std::free(errText);
    return d;
}

Dumped DumpFaulty(const Bytes& bytes, std::size_t failAt, int error, bool once, bool diagnostics = true,
                  Telling how = Telling::kText) {
    FaultyFile faulty{&bytes, failAt, error, once};
    return DumpThrough(fopencookie(&faulty, "rb", cookie_io_functions_t{ReadFaulty, nullptr, nullptr, nullptr}),
                       diagnostics, how);
}

Dumped DumpFirst(const Bytes& bytes, std::size_t count) {
    Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    return DumpThrough(fmemopen(cut.data(), cut.size(), "rb"));
}

// A copyright chunk, an unknown chunk longer than the input buffer, and a program with one
// patch: 300069 bytes.
const Bytes& Sample() {
    static const Bytes sample = File(Join({
        Chunk("CPRT", Text("x")),                                                   // 8 .. 17
        Chunk("ABCD", Filled(300000, 7)),                                           // 17 .. 300025
        Chunk("PROG", Join({Program({.id = {1, 2}}), Chunk("PTCH", Patch({.id = {3, 4}}))})),  // .. 300069
    }));
    return sample;
}

struct Fault {
    const char* name;
    std::size_t failAt;
    int error;
    bool once;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class ReadFailure : public ::testing::TestWithParam<Fault> {};

// A failed read ends the file, even where the file would give more bytes if asked again.
TEST_P(ReadFailure, DumpIsThatOfTheBytesBeforeItAndTheRunFails) {
    const Fault& f = GetParam();
    ASSERT_EQ(Sample().size(), 300069u);
    const Dumped faulty = DumpFaulty(Sample(), f.failAt, f.error, f.once);
    EXPECT_EQ(faulty.out, DumpFirst(Sample(), f.failAt).out);
    EXPECT_EQ(faulty.err, "velmidor: cannot read 't.fff': " + std::string(std::strerror(f.error != 0 ? f.error : EIO)) + "\n");
    EXPECT_EQ(faulty.status, -1);
}

// The JSON document is whole all the same, tells the same dump, and says what failed and where.
TEST_P(ReadFailure, JsonDocumentIsWholeAndTellsTheFailure) {
    const Fault& f = GetParam();
    const Dumped faulty = DumpFaulty(Sample(), f.failAt, f.error, f.once, true, Telling::kJson);
    ASSERT_FALSE(faulty.out.empty());
    EXPECT_EQ(faulty.out.find('\n'), faulty.out.size() - 1);
    const jsonrender::json document = jsonrender::json::parse(faulty.out);
    EXPECT_EQ(jsonrender::RenderText(document), DumpFirst(Sample(), f.failAt).out);
    const jsonrender::json failure = {{"what", "read"}, {"offset", f.failAt},
                                      {"reason", std::strerror(f.error != 0 ? f.error : EIO)}};
    EXPECT_EQ(document.at("failure"), failure);
    EXPECT_EQ(document.at("status"), -1);
    EXPECT_EQ(faulty.status, -1);
    EXPECT_EQ(faulty.err, "velmidor: cannot read 't.fff': " + std::string(std::strerror(f.error != 0 ? f.error : EIO)) + "\n");
}

// The repair's status and lines on a file whose reads fail at failAt.
Dumped RepairFaulty(const Bytes& bytes, std::size_t failAt, int error, bool once) {
    FaultyFile faulty{&bytes, failAt, error, once};
    std::FILE* in = fopencookie(&faulty, "rb", cookie_io_functions_t{ReadFaulty, nullptr, nullptr, nullptr});
    char* errText = nullptr;
    std::size_t errSize = 0;
    std::FILE* err = open_memstream(&errText, &errSize);
    std::string written;
    FileWriter out;
    StartWriterInMemory(out, written);
    const int status = RepairFFF(in, "t.fff", out, err);
    std::fclose(in);
    std::fclose(err);
    Dumped d{"", std::string(errText, errSize), status};
    std::free(errText);
    return d;
}

// The repair of a file it cannot read whole says so and fails. The walk ends at the failure as
// at the end of the file, but the file does not end there: nothing is told as cut.
TEST_P(ReadFailure, RepairTellsItAndFails) {
    const Fault& f = GetParam();
    const Dumped r = RepairFaulty(Sample(), f.failAt, f.error, f.once);
    EXPECT_EQ(r.err, "velmidor: cannot read 't.fff': " + std::string(std::strerror(f.error != 0 ? f.error : EIO)) + "\n");
    EXPECT_EQ(r.status, 2);
}

// --set and --diff read a file that no seek can take back into a scratch file first: a read
// that fails there is told, nothing is written or compared, and the run fails.
TEST_P(ReadFailure, SetAndDiffTellItAndFail) {
    const Fault& f = GetParam();
    const std::string told = "velmidor: cannot read 't.fff': " + std::string(std::strerror(f.error != 0 ? f.error : EIO)) + "\n";
    for (const bool diff : {false, true}) {
        FaultyFile faulty{&Sample(), f.failAt, f.error, f.once};
        std::FILE* in = fopencookie(&faulty, "rb", cookie_io_functions_t{ReadFaulty, nullptr, nullptr, nullptr});
        std::FILE* good = fmemopen(const_cast<std::uint8_t*>(Sample().data()), Sample().size(), "rb");
        char* text = nullptr;
        char* errText = nullptr;
        std::size_t size = 0;
        std::size_t errSize = 0;
        std::FILE* out = open_memstream(&text, &size);
        std::FILE* err = open_memstream(&errText, &errSize);
        std::string written;
        FileWriter file;
        StartWriterInMemory(file, written);
        SetOutputSink(out);
        const int status = diff ? DiffFFF(in, "t.fff", good, "b.fff", DiffForm::kText, err)
                                : SetFFF(in, "t.fff", {"chunks[0].size=1"}, file, err);
        EXPECT_TRUE(FlushOutput());
        SetOutputSink(nullptr);
        std::fclose(in);
        std::fclose(good);
        std::fclose(out);
        std::fclose(err);
        EXPECT_EQ(std::string(errText, errSize), told) << (diff ? "--diff" : "--set");
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(status, 2);
        std::free(text);
        std::free(errText);
    }
}

// What the repair found before the failure is told, as the check tells it.
TEST(ReadFailureRepaired, WhatWasFoundBeforeTheFailureIsTold) {
    const Bytes file = File(Join({ChunkClaiming("ABCD", -4, {}), Chunk("EFGH", Filled(3000))}));
    const Dumped r = RepairFaulty(file, 1000, EIO, false);
    EXPECT_EQ(r.err, "t.fff:16: repaired: 'ABCD' (44434241) chunk at 8: size -4 made 0\n"
                     "velmidor: cannot read 't.fff': " + std::string(std::strerror(EIO)) + "\n");
    EXPECT_EQ(r.status, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReadFailure,
    ::testing::Values(Fault{"AtTheFirstByte", 0, EIO, false}, Fault{"InsideTheFileHeader", 6, EIO, false},
                      Fault{"InsideAChunkHeader", 20, EIO, false}, Fault{"InsideALongSkip", 200000, ENXIO, false},
                      Fault{"InsideARecord", 300055, EIO, false}, Fault{"AtTheVeryEnd", 300069, EIO, false},
                      Fault{"OnceWithMoreBytesBehind", 20, EIO, true}, Fault{"WithoutAnErrno", 20, 0, true},
                      // The errors numbered just below EINTR are failures, not interruptions.
                      Fault{"Errno1", 20, 1, true}, Fault{"Errno2", 20, 2, true}, Fault{"Errno3", 20, 3, true}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// The check tells what waited for a byte before the failure, then the failure: here the end of
// the reported size, which the unknown chunk crosses, lies between the start of its bytes and
// the byte the read fails at.
TEST(ReadFailureChecked, FindingsBeforeTheFailureAreTold) {
    const Bytes file = FileClaiming(100, Chunk("ABCD", Filled(3000)));
    const Dumped faulty = DumpFaulty(file, 1000, EIO, false, true, Telling::kCheck);
    EXPECT_EQ(faulty.out, "t.fff:8: warning: unknown chunk 'ABCD' (44434241) of 3000 bytes, passed over\n"
                          "t.fff:108: error: 'ABCD' (44434241) chunk at 8 of 3000 bytes runs 2908 bytes past the end of the reported size (100)\n"
                          "t.fff:1000: error: the file cannot be read past this byte: " + std::string(std::strerror(EIO)) + "\n");
    EXPECT_EQ(faulty.err, "velmidor: cannot read 't.fff': " + std::string(std::strerror(EIO)) + "\n");
    EXPECT_EQ(faulty.status, 2);
}

TEST(ReadInterrupted, IsAskedAgainAndTheDumpIsWhole) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{20}, std::size_t{200000}}) {
        SCOPED_TRACE(at);
        const Dumped interrupted = DumpFaulty(Sample(), at, EINTR, true);
        const Dumped whole = DumpFirst(Sample(), Sample().size());
        EXPECT_EQ(interrupted.out, whole.out);
        EXPECT_EQ(interrupted.err, "");
        EXPECT_EQ(interrupted.status, 0);
    }
}

// The fuzzer gives DumpFFF no stream for diagnostics: a failed read then tells nothing, and the
// status still says the run failed.
TEST(ReadFailureUntold, WithoutDiagnosticsOnlyTheStatusSaysIt) {
    const Dumped faulty = DumpFaulty(Sample(), 20, EIO, false, false);
    EXPECT_EQ(faulty.out, DumpFirst(Sample(), 20).out);
    EXPECT_EQ(faulty.err, "");
    EXPECT_EQ(faulty.status, -1);
}

}  // namespace

#else

TEST(ReadFailure, NeedsGlibc) { GTEST_SKIP() << "failing reads are injected through glibc's fopencookie"; }

#endif  // __GLIBC__
