// The bundled example dumps exactly as its committed dump, read and checked once by eye; and the
// example cut short at every length is told in every way, repaired and built back as the outputs
// kept for its cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "examples/seeds.hpp"
#include "in_process.hpp"
#include "run_program.hpp"

using namespace fffbuild;

namespace {

TEST(Example, DumpOfTheDemoFileIsTheCommittedOne) {
    const RunResult r = RunVelmidor({"examples/demo.fff"}, {.dir = VELMIDOR_SOURCE_DIR});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/examples/demo.txt"));
}

// told is byte for byte the kept file examples/NAME; where not, the first line that differs.
void ExpectKept(const std::string& told, const std::string& name) {
    const std::string kept = ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/examples/" + name);
    ASSERT_FALSE(kept.empty()) << "examples/" << name << " is missing: cmake --build build --target examples writes it";
    if (told == kept) return;
    std::istringstream a(told);
    std::istringstream b(kept);
    std::string toldLine;
    std::string keptLine;
    for (int line = 1;; ++line) {
        const bool more = static_cast<bool>(std::getline(a, toldLine));
        const bool moreKept = static_cast<bool>(std::getline(b, keptLine));
        if (!more && !moreKept) break;
        if (toldLine != keptLine || more != moreKept) {
            ADD_FAILURE() << "examples/" << name << ":" << line << " is\n  " << keptLine << "\nbut the program told\n  " << toldLine;
            return;
        }
    }
    ADD_FAILURE() << "examples/" << name << " differs from what the program told at the end";
}

// Every cut, cut-000.fff (nothing) to the whole example: the text dump of each under a line that
// names it and its status, then one --check and one --json of them all.
TEST(Example, EveryCutIsToldAsItsKeptOutputs) {
    const TempDir dir;
    const Bytes demo = DemoFile();
    std::vector<std::string> names;
    for (std::size_t length = 0; length <= demo.size(); ++length) {
        names.push_back(CutName(length));
        WriteBytes(dir.path + "/" + names.back(), Bytes(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(length)));
    }
    std::string texts;
    for (const std::string& name : names) {
        const RunResult r = RunVelmidor({name}, {.dir = dir.path});
        EXPECT_EQ(r.err, "") << name;
        texts += "== " + name + ": status " + std::to_string(r.status) + " ==\n" + r.out;
    }
    ExpectKept(texts, "demo-cuts.txt");

    std::vector<std::string> args = names;
    args.insert(args.begin(), "--check");
    const RunResult check = RunVelmidor(args, {.dir = dir.path});
    ExpectKept(check.out, "demo-cuts.check");
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.status, 1);

    args[0] = "--json";
    const RunResult json = RunVelmidor(args, {.dir = dir.path});
    ExpectKept(json.out, "demo-cuts.json");
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.status, 255);
}

// The repair of every cut: its lines, and a file that is sound, which a second repair leaves as
// it is. Run in this process, the program's own repair of them writes the kept lines.
TEST(Example, EveryCutIsRepairedAsItsKeptLines) {
    const Bytes demo = DemoFile();
    std::string repairs;
    for (std::size_t length = 0; length <= demo.size(); ++length) {
        const std::string name = CutName(length);
        const Repaired r = RepairInProcess(Bytes(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(length)), name);
        const bool written = r.status == 0;
        repairs += "== " + name + ": status " + std::to_string(r.status) + ", " + std::to_string(written ? r.bytes.size() : 0) +
                   " bytes written ==\n" + r.lines;
        if (!written) continue;
        const Bytes bytes(r.bytes.begin(), r.bytes.end());
        EXPECT_EQ(CheckInProcess(bytes, "repaired.fff").find(": error: "), std::string::npos) << name;
        const Repaired again = RepairInProcess(bytes, "repaired.fff");
        EXPECT_EQ(again.lines, "") << name;
        EXPECT_TRUE(again.bytes == r.bytes) << name;
    }
    ExpectKept(repairs, "demo-cuts.repair");
}

// The document of every cut, built back in this process: the same bytes, and the lines the kept
// file holds, which tell the sizes and counts the cut leaves that are not what it holds.
TEST(Example, EveryCutIsBuiltBackWithItsKeptLines) {
    const Bytes demo = DemoFile();
    std::string builds;
    for (std::size_t length = 0; length <= demo.size(); ++length) {
        const std::string name = CutName(length);
        const Bytes cut(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(length));
        const Built b = BuildInProcess(JsonInProcess(cut, name));
        builds += "== " + name + ": status " + std::to_string(b.status) + " ==\n" + b.lines;
        EXPECT_TRUE(b.bytes == std::string(cut.begin(), cut.end())) << name;
    }
    ExpectKept(builds, "demo-cuts.build");
}

}  // namespace
