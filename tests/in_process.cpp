#include "in_process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/run.hpp"
#include "dump/dump.hpp"
#include "dump/repair.hpp"
#include "dump/set.hpp"
#include "run_program.hpp"
#include "system/output.hpp"
#include "system/platform.hpp"
#include "writer/build.hpp"
#include "writer/file.hpp"

namespace {

std::FILE* Holding(const fffbuild::Bytes& bytes) {
    std::FILE* in = ScratchFile();
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), in), bytes.size());
    std::rewind(in);
    return in;
}

// All a scratch file holds, however it was written (through its stream or its descriptor).
std::string AllOf(std::FILE* file) {
    // Bytes still in the stream's buffer must reach the file before its size is taken. The file is
    // closed below, so the caller must not use it again.
    EXPECT_EQ(std::fflush(file), 0);
    EXPECT_EQ(std::fseek(file, 0, SEEK_END), 0);
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
    std::fclose(file);
    return text;
}

}  // namespace

namespace {

std::string TellInProcess(Telling how, const fffbuild::Bytes& bytes, const std::string& name) {
    std::FILE* in = Holding(bytes);
    std::FILE* out = ScratchFile();
    SetOutputSink(out);
    (void)TellFFF(how, in, name.c_str(), 0, nullptr);
    // Flushing has to come before the reset, while the buffered text still has its sink.
    EXPECT_TRUE(FlushOutput());
    SetOutputSink(nullptr);
    std::fclose(in);
    return AllOf(out);
}

}  // namespace

std::string CheckInProcess(const fffbuild::Bytes& bytes, const std::string& name) { return TellInProcess(Telling::kCheck, bytes, name); }

std::string CheckJsonInProcess(const fffbuild::Bytes& bytes, const std::string& name) {
    return TellInProcess(Telling::kCheckJson, bytes, name);
}

std::string CheckListInProcess(const fffbuild::Bytes& bytes, const std::string& name) {
    return TellInProcess(Telling::kCheckList, bytes, name);
}

std::string JsonInProcess(const fffbuild::Bytes& bytes, const std::string& name) { return TellInProcess(Telling::kJson, bytes, name); }

Repaired RepairInProcess(const fffbuild::Bytes& bytes, const std::string& name) {
    std::FILE* in = Holding(bytes);
    std::FILE* err = ScratchFile();
    Repaired r;
    FileWriter out;
    StartWriterInMemory(out, r.bytes);
    r.status = RepairFFF(in, name.c_str(), out, err);
    std::fclose(in);
    r.lines = AllOf(err);
    return r;
}

Built BuildInProcess(const std::string& document, Sizes sizes) {
    std::FILE* doc = Holding(fffbuild::Bytes(document.begin(), document.end()));
    std::FILE* err = ScratchFile();
    Built b;
    FileWriter out;
    StartWriterInMemory(out, b.bytes);
    b.status = BuildFFF(doc, "d.json", out, err, sizes);
    std::fclose(doc);
    b.lines = AllOf(err);
    return b;
}

Built SetInProcess(const fffbuild::Bytes& bytes, const std::vector<std::string>& edits, const std::string& name) {
    std::FILE* in = Holding(bytes);
    std::FILE* err = ScratchFile();
    Built b;
    FileWriter out;
    StartWriterInMemory(out, b.bytes);
    b.status = SetFFF(in, name.c_str(), edits, out, err);
    std::fclose(in);
    b.lines = AllOf(err);
    if (b.status != 0) b.bytes.clear();  // nothing of it is kept
    return b;
}

Compared DiffInProcess(const fffbuild::Bytes& a, const fffbuild::Bytes& b, DiffForm form) {
    std::FILE* inA = Holding(a);
    std::FILE* inB = Holding(b);
    std::FILE* out = ScratchFile();
    std::FILE* err = ScratchFile();
    SetOutputSink(out);
    Compared c;
    c.status = DiffFFF(inA, "a.fff", inB, "b.fff", form, err);
    EXPECT_TRUE(FlushOutput());
    SetOutputSink(nullptr);
    std::fclose(inA);
    std::fclose(inB);
    c.lines = AllOf(out);
    c.told = AllOf(err);
    return c;
}

RunResult RunInProcess(const std::vector<std::string>& args, const InProcess& options) {
    // The arguments as main is given them, the program's name first.
#ifdef _WIN32
    std::vector<std::wstring> texts{L"velmidor"};
    for (const std::string& arg : args) texts.push_back(PathOf(arg).wstring());
    std::vector<wchar_t*> argv;
#else
    std::vector<std::string> texts{"velmidor"};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
#endif
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(texts.size());

    std::FILE* in = Holding(fffbuild::Bytes(options.input.begin(), options.input.end()));
    std::FILE* out = ScratchFile();
    std::FILE* err = ScratchFile();
    // The run closes its standard output, as the program does: here a second stream on the
    // scratch file's descriptor, so that the scratch file can still be read.
#ifdef _WIN32
    std::FILE* runOut = options.outPath.empty() ? _fdopen(_dup(_fileno(out)), "wb") : _wfopen(PathOf(options.outPath).c_str(), L"wb");
#else
    std::FILE* runOut = options.outPath.empty() ? fdopen(dup(fileno(out)), "wb") : std::fopen(options.outPath.c_str(), "wb");
#endif
    EXPECT_NE(runOut, nullptr);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(PathOf(options.dir));
    StartSystem(argc, argv.data());
    const int status = RunCommandLine(argc, {in, runOut, err});
    SetOutputSink(nullptr);
    std::filesystem::current_path(before);
    std::fclose(in);
    return RunResult{AllOf(out), AllOf(err), status & 0xFF};
}
