// What README.md, docs/format.md and the manual page show of the example holds for the example:
// the bytes shown are the bytes of examples/demo.fff, and the lines shown are lines of its dump
// in examples/demo.txt, in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "in_process.hpp"
#include "json_render.hpp"
#include "run_program.hpp"

namespace {

std::string SourceFile(const std::string& name) { return ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/" + name); }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The lines of the first ``` block behind the line heading.
std::vector<std::string> CodeBlockAfter(const std::vector<std::string>& lines, const std::string& heading) {
    std::vector<std::string> block;
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != heading) ++i;
    while (i < lines.size() && lines[i].rfind("```", 0) != 0) ++i;
    for (++i; i < lines.size() && lines[i] != "```"; ++i) block.push_back(lines[i]);
    return block;
}

bool IsHex(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789ABCDEF") == std::string::npos; }

const std::vector<std::string>& DemoDump() {
    static const std::vector<std::string> lines = Lines(SourceFile("examples/demo.txt"));
    return lines;
}

// Finds each of shown in the dump, in order, each behind the one before; returns how many were
// found that way.
std::size_t FoundInOrder(const std::vector<std::string>& shown) {
    std::size_t at = 0;
    std::size_t found = 0;
    for (const std::string& line : shown) {
        while (at < DemoDump().size() && DemoDump()[at] != line) ++at;
        if (at == DemoDump().size()) {
            ADD_FAILURE() << "not a line of examples/demo.txt at this place: \"" << line << "\"";
            return found;
        }
        ++at;
        ++found;
    }
    return found;
}

// Each row of the worked example ("  OOOO  BB BB ...  what they are") holds the file's bytes at
// its offset, the rows following one another without a gap, and each "=> " line is a line of
// the dump.
TEST(Documents, WorkedExampleShowsTheBytesAndLinesOfTheExample) {
    const std::string demo = SourceFile("examples/demo.fff");
    const std::vector<std::string> block = CodeBlockAfter(Lines(SourceFile("docs/format.md")), "## A worked example");
    ASSERT_FALSE(block.empty());

    std::size_t next = 0;
    std::size_t rows = 0;
    std::vector<std::string> shown;
    for (const std::string& line : block) {
        const std::size_t arrow = line.find("=> ");
        if (arrow != std::string::npos && line.find_first_not_of(' ') == arrow) {
            shown.push_back(line.substr(arrow + 3));
            continue;
        }
        if (line.size() < 8 || line.compare(0, 2, "  ") != 0 || !IsHex(line.substr(2, 4))) continue;
        SCOPED_TRACE(line);
        const std::size_t offset = std::strtoul(line.substr(2, 4).c_str(), nullptr, 16);
        EXPECT_EQ(offset, next) << "the rows leave a gap or overlap";
        const std::size_t end = line.find("  ", 8);
        std::istringstream bytes(line.substr(8, end == std::string::npos ? std::string::npos : end - 8));
        std::size_t count = 0;
        for (std::string b; bytes >> b; ++count) {
            ASSERT_TRUE(IsHex(b) && b.size() == 2) << b;
            ASSERT_LT(offset + count, demo.size());
            EXPECT_EQ(std::strtoul(b.c_str(), nullptr, 16), static_cast<unsigned char>(demo[offset + count]))
                << "at offset " << offset + count;
        }
        next = offset + count;
        ++rows;
    }
    EXPECT_GE(rows, 10u);
    EXPECT_GE(shown.size(), 6u);
    EXPECT_EQ(FoundInOrder(shown), shown.size());
}

// README's sample is the dump with runs of lines left out, each marked "[N lines left out]"
// with the right N, and it ends where the dump ends.
TEST(Documents, ReadmeSampleIsTheDumpWithMarkedGaps) {
    const std::vector<std::string> sample = CodeBlockAfter(Lines(SourceFile("README.md")), "## Sample");
    ASSERT_FALSE(sample.empty());
    std::size_t at = 0;
    for (const std::string& line : sample) {
        SCOPED_TRACE(line);
        if (line.rfind('[', 0) == 0) {
            const std::size_t left = std::strtoul(line.c_str() + 1, nullptr, 10);
            std::string marker(1, '[');  // built piece by piece: g++ 12 warns wrongly on "[" + ...
            marker += std::to_string(left);
            marker += " lines left out]";
            ASSERT_EQ(line, marker);
            at += left;
            continue;
        }
        ASSERT_LT(at, DemoDump().size());
        EXPECT_EQ(line, DemoDump()[at]) << "line " << at + 1 << " of examples/demo.txt";
        ++at;
    }
    EXPECT_EQ(at, DemoDump().size());
}

// docs/json.md shows the JSON document of the example, laid out on several lines: it is the one
// the program writes, key for key and in the same order.
TEST(Documents, JsonGuideShowsTheDocumentOfTheExample) {
    const std::vector<std::string> block =
        CodeBlockAfter(Lines(SourceFile("docs/json.md")), "## The document of examples/demo.fff");
    std::string shown;
    for (const std::string& line : block) shown += line + "\n";
    const RunResult r = RunVelmidor({"--json", "examples/demo.fff"}, {.dir = VELMIDOR_SOURCE_DIR});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(jsonrender::json::parse(shown), jsonrender::json::parse(r.out));
}

// README's example of the check is what the check prints for the files it names.
TEST(Documents, ReadmeCheckExampleIsTheCheck) {
    const std::vector<std::string> block = CodeBlockAfter(Lines(SourceFile("README.md")), "## Checking files: `--check`");
    ASSERT_FALSE(block.empty());
    const std::string command = "$ velmidor --check ";
    ASSERT_EQ(block[0].rfind(command, 0), 0u);
    std::vector<std::string> args{"--check"};
    std::istringstream files(block[0].substr(command.size()));
    for (std::string file; files >> file;) args.push_back(file);
    const RunResult r = RunVelmidor(args, {.dir = VELMIDOR_SOURCE_DIR});
    EXPECT_EQ(Lines(r.out), std::vector<std::string>(block.begin() + 1, block.end()));
    EXPECT_EQ(r.status, 1);
}

// Runs the commands of a shell example, the lines beginning with "$ ", each with /bin/sh in a
// folder holding the example and the seed cut short, with the program first on the PATH, and compares what each prints
// (standard error joined to standard output) with the lines behind it.
void ExpectShellExampleHolds([[maybe_unused]] const std::vector<std::string>& block) {
#ifdef _WIN32
    GTEST_SKIP() << "the examples are for a POSIX shell";
#else
    if (!ProgramCommand({}).empty() && ProgramCommand({})[0] != VELMIDOR_EXE) GTEST_SKIP() << "the program runs under an emulator here";
    if (std::system("command -v jq > /dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed (tools/deps test installs it)";
    const TempDir dir;
    std::filesystem::create_directories(dir.path + "/bin");
    std::filesystem::create_directories(dir.path + "/examples");
    std::filesystem::create_symlink(std::filesystem::absolute(VELMIDOR_EXE), dir.path + "/bin/velmidor");
    std::filesystem::create_directories(dir.path + "/fuzz/seeds");
    for (const char* file : {"examples/demo.fff", "fuzz/seeds/demo-cut-short.fff"})
        std::filesystem::copy_file(std::string(VELMIDOR_SOURCE_DIR) + "/" + file, dir.path + "/" + file);
    std::size_t commands = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i].rfind("$ ", 0) != 0) continue;
        ++commands;
        std::vector<std::string> expected;
        for (std::size_t k = i + 1; k < block.size() && block[k].rfind("$ ", 0) != 0; ++k) expected.push_back(block[k]);
        const std::string script = dir.path + "/command.sh";
        std::ofstream(script) << "cd '" << dir.path << "' && PATH='" << dir.path << "/bin':\"$PATH\" && { " << block[i].substr(2) << "; } 2>&1\n";
        std::FILE* run = popen(("/bin/sh '" + script + "'").c_str(), "r");
        ASSERT_NE(run, nullptr);
        std::string out;
        char piece[4096];
        for (std::size_t n = 0; (n = std::fread(piece, 1, sizeof piece, run)) != 0;) out.append(piece, n);
        pclose(run);
        EXPECT_EQ(Lines(out), expected) << block[i];
    }
    EXPECT_GE(commands, 1u);
#endif
}

// README's example of --build, and the refusal that docs/json.md shows, are what they print.
TEST(Documents, ReadmeBuildExampleRunsAsShown) {
    ExpectShellExampleHolds(CodeBlockAfter(Lines(SourceFile("README.md")), "## Writing files: `--build`"));
}

// The lines of the first ``` block behind the first line that begins with start.
std::vector<std::string> CodeBlockAfterLineStarting(const std::vector<std::string>& lines, const std::string& start) {
    std::size_t at = 0;
    while (at < lines.size() && lines[at].rfind(start, 0) != 0) ++at;
    if (at == lines.size()) return {};
    return CodeBlockAfter(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end()), lines[at]);
}

// README's usage text is the one --help writes.
TEST(Documents, ReadmeUsageIsWhatHelpWrites) {
    const std::vector<std::string> block = CodeBlockAfter(Lines(SourceFile("README.md")), "## The command line");
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block[0], "$ velmidor --help");
    const RunResult r = RunInProcess({"--help"});
    EXPECT_EQ(std::vector<std::string>(block.begin() + 1, block.end()), Lines(r.out));
    EXPECT_EQ(r.status, 0);
}

// README's check for scripts, and the JSON lines of docs/json.md, are what they print.
TEST(Documents, CheckForScriptsRunsAsShown) {
    ExpectShellExampleHolds(CodeBlockAfterLineStarting(Lines(SourceFile("README.md")), "For scripts, two options"));
    ExpectShellExampleHolds(CodeBlockAfter(Lines(SourceFile("docs/json.md")), "## The check as JSON lines: `velmidor --check --json`"));
}

TEST(Documents, ReadmeRepairExampleRunsAsShown) {
    ExpectShellExampleHolds(CodeBlockAfter(Lines(SourceFile("README.md")), "## Repairing files: `--repair`"));
}

// README's examples of --set and --diff, and docs/json.md's of --diff --json.
TEST(Documents, ReadmeSetAndDiffExamplesRunAsShown) {
    const std::vector<std::string> readme = Lines(SourceFile("README.md"));
    ExpectShellExampleHolds(CodeBlockAfter(readme, "## Setting values: `--set`"));
    ExpectShellExampleHolds(CodeBlockAfter(readme, "## Comparing banks: `--diff`"));
    ExpectShellExampleHolds(CodeBlockAfter(Lines(SourceFile("docs/json.md")), "## Comparing: `velmidor --diff --json A B`"));
}

TEST(Documents, JsonGuideRefusalRunsAsShown) {
    const std::vector<std::string> guide = Lines(SourceFile("docs/json.md"));
    std::size_t at = 0;
    while (at < guide.size() && guide[at].rfind("**Refused, and nothing written.**", 0) != 0) ++at;
    ASSERT_LT(at, guide.size());
    ExpectShellExampleHolds(CodeBlockAfter(std::vector<std::string>(guide.begin() + static_cast<std::ptrdiff_t>(at), guide.end()),
                                           guide[at]));
}

// docs/json.md's edits of a bank are run as they stand: each prints what the page shows, the
// check finds no error in any file they write, and --diff tells what each changed. The edit that
// keeps a stale size says so, as shown.
TEST(Documents, JsonGuideEditsRunAsShown) {
    const std::vector<std::string> guide = Lines(SourceFile("docs/json.md"));
    std::size_t at = 0;
    while (at < guide.size() && guide[at] != "### Editing a bank") ++at;
    ASSERT_LT(at, guide.size());
    const std::vector<std::string> rest(guide.begin() + static_cast<std::ptrdiff_t>(at), guide.end());
    const std::vector<std::string> edits = CodeBlockAfter(rest, rest[0]);
    ASSERT_GE(edits.size(), 6u);
    // Every file a command writes is one the check is run on.
    std::vector<std::string> written;
    std::string checked;
    for (const std::string& line : edits) {
        if (line.rfind("$ velmidor --check ", 0) == 0) checked = line;
        if (line.rfind("$ ", 0) != 0 || line.rfind("$ velmidor --diff", 0) == 0) continue;
        for (std::size_t end = line.find(".fff"); end != std::string::npos; end = line.find(".fff", end + 1)) {
            std::size_t begin = line.find_last_of(" \"", end);
            const std::string name = line.substr(begin + 1, end + 4 - begin - 1);
            if (name.rfind("examples/", 0) != 0 && name.find('$') == std::string::npos) written.push_back(name);
        }
    }
    written.emplace_back("program-1.fff");
    written.emplace_back("program-2.fff");
    for (const std::string& name : written) EXPECT_NE(checked.find(" " + name), std::string::npos) << name << " is not checked";
    EXPECT_NE(std::find(edits.begin(), edits.end(), "0 of 8 files have errors"), edits.end());
    ExpectShellExampleHolds(edits);
    std::size_t stale = 0;
    while (stale < rest.size() && rest[stale].rfind("Where an edit keeps a size", 0) != 0) ++stale;
    ASSERT_LT(stale, rest.size());
    ExpectShellExampleHolds(CodeBlockAfter(rest, rest[stale]));
}

// docs/json.md's split, as it stands, of a bank of twelve programs between its other chunks: twelve
// files, in the order of the programs, each the other chunks in their places and one program;
// the first, whose program is the example's, the example byte for byte.
TEST(Documents, JsonGuideSplitTakesAnyNumberOfPrograms) {
    const std::vector<std::string> guide = Lines(SourceFile("docs/json.md"));
    std::size_t at = 0;
    while (at < guide.size() && guide[at] != "### Editing a bank") ++at;
    ASSERT_LT(at, guide.size());
    const std::vector<std::string> edits = CodeBlockAfter(std::vector<std::string>(guide.begin() + static_cast<std::ptrdiff_t>(at), guide.end()), guide[at]);
    const auto split = std::find_if(edits.begin(), edits.end(), [](const std::string& line) { return line.find("program-$n.fff") != std::string::npos; });
    ASSERT_NE(split, edits.end());
    std::string command = *split;
    const std::size_t twice = command.find(" twice.fff ");
    ASSERT_NE(twice, std::string::npos);
    command.replace(twice, 11, " many.fff ");
    std::vector<std::string> block{
        R"($ velmidor --json examples/demo.fff | jq -c '.chunks = .chunks[0:3] + [range(1; 13) as $i | .chunks[3] | .program.id.minor = $i] + .chunks[4:]' | velmidor --build --fit - many.fff)",
        command,
        "$ ls program-*.fff | wc -l",
        "12",
        "$ velmidor --check program-*.fff | tail -n 1",
        "0 of 12 files have errors",
        "$ cmp program-1.fff examples/demo.fff && echo same",
        "same",
        R"($ for n in $(seq 12); do velmidor --json program-$n.fff | jq -c '[.chunks[] | .program.id.minor // .chunk]'; done)"};
    for (int n = 1; n <= 12; ++n) block.push_back(R"(["CPRT","DATA","ENVP",)" + std::to_string(n) + R"(,"INFO"])");
    ExpectShellExampleHolds(block);
}

}  // namespace
