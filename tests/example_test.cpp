// The bundled example dumps exactly as its committed dump, read and checked once by eye; and the
// example cut short at every length is told in every way as the outputs kept for its cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "examples/seeds.hpp"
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

    // The repair of each: its lines, and a file that is sound, which a second repair leaves as
    // it is.
    std::string repairs;
    std::vector<std::string> repaired{"--check"};
    for (const std::string& name : names) {
        const std::string out = "repaired-" + name;
        const RunResult r = RunVelmidor({"--repair", name, out}, {.dir = dir.path});
        EXPECT_EQ(r.out, "") << name;
        const bool written = std::filesystem::exists(PathOf(dir.path + "/" + out));
        const std::string bytes = written ? ReadWholeFile(dir.path + "/" + out) : std::string();
        repairs += "== " + name + ": status " + std::to_string(r.status) + ", " + std::to_string(bytes.size()) + " bytes written ==\n" + r.err;
        if (!written) continue;
        repaired.push_back(out);
        const RunResult again = RunVelmidor({"--repair", out, "again.fff"}, {.dir = dir.path});
        EXPECT_EQ(again.err, "") << out;
        EXPECT_TRUE(ReadWholeFile(dir.path + "/again.fff") == bytes) << out;
    }
    ExpectKept(repairs, "demo-cuts.repair");
    const RunResult sound = RunVelmidor(repaired, {.dir = dir.path});
    EXPECT_EQ(sound.out.find(": error: "), std::string::npos) << sound.out;
}

}  // namespace
