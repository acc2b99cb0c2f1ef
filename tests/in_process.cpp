#include "in_process.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "dump/dump.hpp"
#include "dump/repair.hpp"
#include "dump/set.hpp"
#include "run_program.hpp"
#include "system/output.hpp"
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
    EXPECT_TRUE(FlushOutput());
    SetOutputSink(nullptr);
    std::fclose(in);
    return AllOf(out);
}

}  // namespace

std::string CheckInProcess(const fffbuild::Bytes& bytes, const std::string& name) { return TellInProcess(Telling::kCheck, bytes, name); }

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
