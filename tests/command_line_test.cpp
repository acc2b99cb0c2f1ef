// The command line: a table of command lines, each with everything it prints on standard output
// and standard error and its status. Every row runs in this process, as the program runs it, and
// all in one test, since under qemu and wine each test is a program started; a few run again as
// the program itself, for what its start does (its arguments, its standard streams, Windows'
// among them).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "examples/fff_builder.hpp"
#include "in_process.hpp"
#include "run_program.hpp"

using namespace fffbuild;

namespace {

const Bytes kA = File(Chunk("ABCD", {}));
const Bytes kBad = FileClaiming(100, {});  // claims 100 bytes and holds none
const std::string kAText(kA.begin(), kA.end());
const std::string kBadText(kBad.begin(), kBad.end());
std::string DocOfA(const std::string& name) {
    return R"({"format":"velmidor","version":2,"path":")" + name +
           R"(","reported_size":8,"chunks":[{"offset":8,"chunk":"ABCD","size":0}],"end":{"offset":16},"status":0})" "\n";
}
const std::string kDocOfA = DocOfA("a.fff");
// A's document with its chunk's size and the reported size wrong.
const std::string kStaleDocOfA = R"({"format":"velmidor","version":2,"reported_size":3,"chunks":[{"chunk":"ABCD","size":5}]})";

// The folder every row runs in.
void MakeFiles(const std::string& dir) {
    for (const char* name : {"a.fff", "-x.fff", "-", "--help"}) WriteBytes(dir + "/" + name, kA);
    WriteBytes(dir + "/bad.fff", kBad);
    WriteBytes(dir + "/d.json", Bytes(kDocOfA.begin(), kDocOfA.end()));
    std::filesystem::create_directory(PathOf(dir + "/sub"));
}

std::string DumpOfA(const std::string& name) {
    return kBanner + "Dump of file '" + name + "' reported size = 8\nUnknown item ID:44434241.\n.\n";
}
std::string Unknown(const std::string& name) {
    return name + ":8: warning: unknown chunk 'ABCD' (44434241) of 0 bytes, passed over\n";
}
const std::string kBadLine = "bad.fff:8: error: the file is cut short: its reported size (100) ends at byte 108, the file at byte 8 (100 bytes missing)\n";
const std::string kVersion = "velmidor 1.0.0\n";
const std::string kNoSuchFile = std::strerror(ENOENT);
const std::string kIsAFolder = std::strerror(EISDIR);
std::string CannotOpen(const std::string& name) { return "velmidor: cannot open '" + name + "': " + kNoSuchFile + "\n"; }
const std::string kCannotReadSub = "velmidor: cannot read 'sub': " + kIsAFolder + "\n";
const std::string kDumpUsage = kBanner + kUsage;

struct Line {
    std::string name;
    std::vector<std::string> args;
    std::string input;  // standard input
    std::string out;
    std::string err;
    int status;
    bool posixFolder = false;  // a folder opens as a file (Windows refuses to open one)
    std::string outPath = {};  // standard output, where not a file read back
};

const std::vector<Line>& Lines() {
    static const std::vector<Line> lines{
        // --help and --version, before anything else or as an option of any mode.
        {"Help", {"--help"}, "", kUsageText, "", 0},
        {"HelpByItsLetter", {"-h"}, "", kUsageText, "", 0},
        {"HelpBeforeAnythingElse", {"--help", "a.fff", "--frob"}, "", kUsageText, "", 0},
        {"Version", {"--version"}, "", kVersion, "", 0},
        {"HelpOfJson", {"--json", "--help", "a.fff"}, "", kUsageText, "", 0},
        {"HelpOfCheckBehindAnOption", {"--check", "-l", "-h"}, "", kUsageText, "", 0},
        {"HelpOfBuild", {"--build", "--help"}, "", kUsageText, "", 0},
        {"VersionOfRepair", {"--repair", "--version", "a.fff"}, "", kVersion, "", 0},
        {"HelpBehindDashDashIsAFile", {"--check", "--", "--help"}, "", Unknown("--help"), "", 0},
        {"HelpThatCannotBeWritten", {"--help"}, "", "",
         "velmidor: cannot write the usage text to standard output: " + std::string(std::strerror(ENOSPC)) + "\n", 2, false,
         "/dev/full"},

        // No mode: the dump's usage text on standard output, as it always was, and the usage on
        // standard error.
        {"NoArgument", {}, "", kDumpUsage, kUsageText, 255},
        {"TwoFilesWithoutAMode", {"a.fff", "bad.fff"}, "", kDumpUsage,
         "velmidor: 'a.fff' is taken for a file, but one run dumps one file: to tell several, name a mode first "
         "(velmidor --check FILE...), or run velmidor once for each\n" + kUsageText, 255},
        {"UnknownMode", {"--jsn", "a.fff"}, "", kDumpUsage,
         "velmidor: '--jsn' is not a mode: with two or more arguments the first is --json, --check, --build, --repair, --set or --diff\n" + kUsageText, 255},
        {"DashDashIsNoMode", {"--", "a.fff"}, "", kDumpUsage,
         "velmidor: '--' is not a mode: with two or more arguments the first is --json, --check, --build, --repair, --set or --diff\n" + kUsageText, 255},

        // The dump of one file: - is standard input; any other name is a file.
        {"DumpOfStandardInput", {"-"}, kAText, DumpOfA("-"), "", 0},
        {"DumpOfAFileNamedDash", {"./-"}, "", DumpOfA("./-"), "", 0},
        {"DumpOfAFileNamedHelp", {"./--help"}, "", DumpOfA("./--help"), "", 0},
        {"DumpOfAMissingFileNamedLikeAnOption", {"--frob"}, "", kBanner + "ERROR: Cannot open '--frob'.\n",
         CannotOpen("--frob") + "velmidor: '--frob' is taken for the file to dump: one argument is always a file, and the "
                                "modes take two or more (--json FILE..., --check FILE..., --build DOC OUT, --repair IN OUT, "
                                "--set IN OUT PATH=VALUE..., --diff A B; see velmidor --help)\n", 255},
        {"DumpOfAMissingFile", {"missing.fff"}, "", kBanner + "ERROR: Cannot open 'missing.fff'.\n", CannotOpen("missing.fff"), 255},
        {"DumpOfAFolder", {"sub"}, "", kBanner + "ERROR: Not a FFF file, invalid header ID!\n", kCannotReadSub, 255, true},

        // Options behind the mode, before its files; -- ends them.
        {"FileBehindDashDash", {"--check", "--", "-x.fff"}, "", Unknown("-x.fff"), "", 0},
        {"FileNamedLikeAnOption", {"--json", "-x.fff"}, "", "", "velmidor: '-x.fff' is not an option of --json\n" + kUsageText, 2},
        {"UnknownOptionOfCheck", {"--check", "--quiet", "a.fff"}, "", "", "velmidor: '--quiet' is not an option of --check\n" + kUsageText, 2},
        {"UnknownOptionOfRepair", {"--repair", "--force", "a.fff", "out.fff"}, "", "",
         "velmidor: '--force' is not an option of --repair\n" + kUsageText, 2},
        {"FitIsNoOptionOfRepair", {"--repair", "--fit", "a.fff", "out.fff"}, "", "",
         "velmidor: '--fit' is not an option of --repair\n" + kUsageText, 2},
        {"JsonOfDiffIsNoOptionOfSet", {"--set", "--json", "a.fff", "out.fff", "reported_size=8"}, "", "",
         "velmidor: '--json' is not an option of --set\n" + kUsageText, 2},
        {"OptionsOneAtATime", {"--check", "-l", "--json", "a.fff"}, "", "",
         "velmidor: --check takes one of its options at a time, not --list and --json\n" + kUsageText, 2},

        // Too few files, and too many.
        {"CheckOfNoFile", {"--check", "--list"}, "", "", "velmidor: --check takes one file or more\n" + kUsageText, 2},
        {"JsonOfNoFileBehindDashDash", {"--json", "--"}, "", "", "velmidor: --json takes one file or more\n" + kUsageText, 2},
        {"BuildOfOneFile", {"--build", "d.json"}, "", "",
         "velmidor: --build takes two files, the document DOC and the file OUT to write\n" + kUsageText, 2},
        {"BuildOfThreeFiles", {"--build", "d.json", "a.fff", "b.fff"}, "", "",
         "velmidor: --build takes two files, the document DOC and the file OUT to write\n" + kUsageText, 2},
        {"RepairOfOneFile", {"--repair", "a.fff"}, "", "",
         "velmidor: --repair takes two files, the damaged file IN and the file OUT to write\n" + kUsageText, 2},
        {"RepairOfOneFileBehindDashDash", {"--repair", "--", "a.fff"}, "", "",
         "velmidor: --repair takes two files, the damaged file IN and the file OUT to write\n" + kUsageText, 2},
        {"SetOfNoEdit", {"--set", "a.fff", "out.fff"}, "", "",
         "velmidor: --set takes the file IN, the file OUT to write, and one or more PATH=VALUE\n" + kUsageText, 2},
        {"DiffOfThreeFiles", {"--diff", "--json", "a.fff", "a.fff", "a.fff"}, "", "", "velmidor: --diff takes two files, A and B\n" + kUsageText, 2},

        // Every mode on standard input, a missing file and a folder.
        {"JsonOfStandardInput", {"--json", "-"}, kAText, DocOfA("-"), "", 0},
        {"JsonOfAMissingFileAndAFolder", {"--json", "missing.fff", "sub"}, "",
         R"({"format":"velmidor","version":2,"path":"missing.fff","error":{"text":"ERROR: Cannot open 'missing.fff'."},)"
         R"("failure":{"what":"open","reason":")" + kNoSuchFile + R"("},"status":-1})" "\n"
         R"({"format":"velmidor","version":2,"path":"sub","error":{"offset":0,"text":"ERROR: Not a FFF file, invalid header ID!"},)"
         R"("failure":{"what":"read","offset":0,"reason":")" + kIsAFolder + R"("},"status":-1})" "\n",
         CannotOpen("missing.fff") + kCannotReadSub, 255, true},
        {"CheckOfStandardInput", {"--check", "-"}, kAText, Unknown("-"), "", 0},
        {"CheckOfTwoFiles", {"--check", "a.fff", "bad.fff"}, "", Unknown("a.fff") + kBadLine + "1 of 2 files have errors\n", "", 1},
        {"CheckOfAMissingFile", {"--check", "missing.fff"}, "", "missing.fff: error: cannot be opened: " + kNoSuchFile + "\n",
         CannotOpen("missing.fff"), 2},
        {"CheckOfAFolder", {"--check", "sub"}, "", "sub:0: error: the file cannot be read past this byte: " + kIsAFolder + "\n",
         kCannotReadSub, 2, true},
        {"BuildFromStandardInput", {"--build", "-", "out.fff"}, kDocOfA, "", "", 0},
        {"BuildFromAMissingFile", {"--build", "missing.json", "out.fff"}, "", "", CannotOpen("missing.json"), 2},
        {"RepairOfAFileBehindDashDash", {"--repair", "--", "-x.fff", "out.fff"}, "", "", "", 0},
        {"RepairOfAFolder", {"--repair", "sub", "out.fff"}, "", "", kCannotReadSub, 2, true},
        {"BuildFittedFromStandardInput", {"--build", "--fit", "-", "out.fff"}, kStaleDocOfA, "", "", 0},
        {"SetOfAPathThatNamesNothing", {"--set", "a.fff", "out.fff", "chunks[1].size=0"}, "", "",
         "velmidor: chunks[1].size: names nothing: chunks holds 1 chunk, chunks[0]\n", 1},
        {"SetOfAMissingFile", {"--set", "missing.fff", "out.fff", "reported_size=8"}, "", "", CannotOpen("missing.fff"), 2},
        {"DiffOfAFileAndStandardInput", {"--diff", "a.fff", "-"}, kAText, "", "", 0},
        {"DiffJsonBehindDashDash", {"--diff", "--json", "--", "-x.fff", "bad.fff"}, "",
         R"({"diff":"value","a":{"path":"reported_size","offset":4,"value":8},"b":{"path":"reported_size","offset":4,"value":100}})" "\n"
         R"({"diff":"only","a":{"path":"chunks[0]","offset":8,"what":"chunk","chunk":"ABCD"}})" "\n"
         R"({"diff":"only","b":{"path":"error","offset":8,"what":"error","text":"ERROR: Cannot read block identifier."}})" "\n",
         "", 1},
        {"DiffOfAFolder", {"--diff", "a.fff", "sub"}, "", "", kCannotReadSub, 2, true},
        {"RepairIntoAFolder", {"--repair", "a.fff", "sub"}, "", "", "velmidor: cannot write 'sub': " + kIsAFolder + "\n", 2},

        // The check for scripts: the names of the files with errors alone, or lines of JSON.
        {"CheckList", {"--check", "--list", "a.fff", "bad.fff", "missing.fff"}, "", "bad.fff\nmissing.fff\n",
         CannotOpen("missing.fff"), 2},
        {"CheckListByItsLetter", {"--check", "-l", "--", "-", "a.fff", "-x.fff"}, kBadText, "-\n", "", 1},
        {"CheckListOfSoundFiles", {"--check", "--list", "a.fff", "-x.fff"}, "", "", "", 0},
        {"CheckJson", {"--check", "--json", "a.fff", "bad.fff", "missing.fff"}, "",
         R"({"path":"a.fff","offset":8,"level":"warning","row":22,"text":"unknown chunk 'ABCD' (44434241) of 0 bytes, passed over"})" "\n"
         R"({"path":"a.fff","status":0,"errors":0,"warnings":1})" "\n"
         R"j({"path":"bad.fff","offset":8,"level":"error","row":5,"text":"the file is cut short: its reported size (100) ends at byte 108, the file at byte 8 (100 bytes missing)"})j" "\n"
         R"({"path":"bad.fff","status":1,"errors":1,"warnings":0})" "\n"
         R"({"path":"missing.fff","status":2,"errors":0,"warnings":0,"failure":{"what":"open","reason":")" + kNoSuchFile + "\"}}\n",
         CannotOpen("missing.fff"), 2},
        {"CheckJsonOfAFolder", {"--check", "--json", "sub"}, "",
         R"({"path":"sub","offset":0,"level":"error","row":17,"text":"the file cannot be read past this byte: )" + kIsAFolder + "\"}\n" +
         R"({"path":"sub","status":2,"errors":1,"warnings":0,"failure":{"what":"read","offset":0,"reason":")" + kIsAFolder + "\"}}\n",
         kCannotReadSub, 2, true},
    };
    return lines;
}

// What a row cannot show here, or "" where it runs.
std::string WhyNot(const Line& line) {
#ifdef _WIN32
    if (line.posixFolder) return "Windows does not open a folder as a file";
    if (!line.outPath.empty() && !RunningUnderWine()) return "needs /dev/full, which only wine passes through to Linux";
#else
    (void)line;
#endif
    return "";
}

TEST(CommandLine, EveryLinePrintsAndEndsAsItShould) {
    std::size_t ran = 0;
    for (const Line& line : Lines()) {
        SCOPED_TRACE(line.name);
        if (const std::string why = WhyNot(line); !why.empty()) {
            std::cout << "not here: " << line.name << " (" << why << ")\n";
            continue;
        }
        const TempDir dir;
        MakeFiles(dir.path);
        const RunResult r = RunInProcess(line.args, {.dir = dir.path, .input = line.input, .outPath = line.outPath});
        EXPECT_EQ(r.out, line.out);
        EXPECT_EQ(r.err, line.err);
        EXPECT_EQ(r.status, line.status);
        ++ran;
    }
    EXPECT_GE(ran, Lines().size() - 6);
}

// A few rows as the program runs them when it is started: its arguments as the system hands them
// over, and standard input a pipe.
TEST(CommandLine, TheProgramStartedPrintsAndEndsAsInProcess) {
    const TempDir dir;
    MakeFiles(dir.path);
    std::size_t ran = 0;
    for (const Line& line : Lines()) {
        if (line.name != "Help" && line.name != "NoArgument" && line.name != "DumpOfStandardInput" &&
            line.name != "DumpOfAFileNamedHelp" && line.name != "UnknownOptionOfCheck" && line.name != "CheckListByItsLetter")
            continue;
        SCOPED_TRACE(line.name);
        const RunResult r = RunVelmidor(line.args, {.dir = dir.path, .stdinPipe = line.input});
        EXPECT_EQ(r.out, line.out);
        EXPECT_EQ(r.err, line.err);
        EXPECT_EQ(r.status, line.status);
        ++ran;
    }
    EXPECT_EQ(ran, 6u);
}

}  // namespace
