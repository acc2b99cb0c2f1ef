// velmidor FILE.fff           prints the contents and structure of one FFF file
// velmidor --json FILE...     the same, as one JSON document on a line for each file
// velmidor --check FILE...    says whether each file is what it claims, and where not
// velmidor --build DOC OUT    writes the FFF file a JSON document describes
// velmidor --repair IN OUT    writes the sound file that holds what a damaged file's walk reads
// velmidor --set IN OUT PATH=VALUE...   writes IN with the values the paths name set
// velmidor --diff A B          tells the differences of two files, record by record
//
// One argument is always the file to dump, whatever it looks like. With two or more, the first
// names the mode, its options follow it (--build --fit, --diff --json), and then the files,
// behind "--" if one of them might look like an option; in a mode, "-" is standard input (for
// OUT, standard output).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "../system/diagnostics.hpp"
#include "../system/output.hpp"
#include "../system/platform.hpp"
#include "../writer/build.hpp"
#include "diff.hpp"
#include "dump.hpp"
#include "repair.hpp"
#include "set.hpp"

namespace {

enum class Mode : std::uint8_t { kText, kJson, kCheck, kBuild, kRepair, kSet, kDiff };

struct CommandLine {
    bool usable;          // false: print the usage text
    const char* problem;  // what was wrong, for standard error; nullptr for none to tell
    Mode mode;
    int first;            // the argument that names the first file, or the one at fault
    bool fit = false;     // --build --fit
    bool json = false;    // --diff --json
};

// The modes, told on standard error wherever the usage text is printed, which stays as it has
// always been on standard output.
constexpr char kSynopsis[] =
    "usage: velmidor FILE              dump one FFF file as text\n"
    "       velmidor --json FILE...    tell each file as a JSON document, a line each\n"
    "       velmidor --check FILE...   say whether each file is what it claims, and where not\n"
    "       velmidor --build DOC OUT   write the FFF file the JSON document DOC describes\n"
    "       velmidor --build --fit DOC OUT   the same, every size and count computed from what DOC holds\n"
    "       velmidor --repair IN OUT   write the sound file that holds what the damaged file IN holds whole\n"
    "       velmidor --set IN OUT PATH=VALUE...   write IN with the value of each path set, every other byte kept\n"
    "       velmidor --diff [--json] A B   tell how the FFF files A and B differ, record by record\n"
    "       In a mode, - is standard input (as OUT, standard output), and -- ends the options.\n"
    "       See man velmidor.\n";

CommandLine ReadCommandLine(int argc) {
    if (argc == 2) return {true, nullptr, Mode::kText, 1};
    if (argc < 2) return {false, nullptr, Mode::kText, 0};
    const std::string_view name = ArgumentText(1);
    Mode mode = Mode::kText;
    if (name == "--json") mode = Mode::kJson;
    else if (name == "--check") mode = Mode::kCheck;
    else if (name == "--build") mode = Mode::kBuild;
    else if (name == "--repair") mode = Mode::kRepair;
    else if (name == "--set") mode = Mode::kSet;
    else if (name == "--diff") mode = Mode::kDiff;
    else if (name.empty() || name[0] != '-')
        return {false, "is taken for a file, but one run dumps one file: to tell several, name a mode first "
                       "(velmidor --check FILE...), or run velmidor once for each", Mode::kText, 1};
    else return {false, "is not a mode: with two or more arguments the first is --json, --check, --build, --repair, --set or --diff",
                 Mode::kText, 1};
    // The options of the mode, then the files.
    CommandLine line{true, nullptr, mode, 2};
    for (; line.first < argc; ++line.first) {
        const std::string_view option = ArgumentText(line.first);
        if (mode == Mode::kBuild && option == "--fit") line.fit = true;
        else if (mode == Mode::kDiff && option == "--json") line.json = true;
        else break;
    }
    const int first = line.first < argc && std::string_view(ArgumentText(line.first)) == "--" ? line.first + 1 : line.first;
    line.first = first;
    if (first == argc) return {false, first > 2 && std::string_view(ArgumentText(first - 1)) == "--" ? "no file is named behind --" : "no file is named behind the options", mode, 0};
    if (mode == Mode::kBuild && argc - first != 2)
        return {false, "--build takes two files, the document DOC and the file OUT to write", mode, 0};
    if (mode == Mode::kRepair && argc - first != 2)
        return {false, "--repair takes two files, the damaged file IN and the file OUT to write", mode, 0};
    if (mode == Mode::kSet && argc - first < 3)
        return {false, "--set takes the file IN, the file OUT to write, and one or more PATH=VALUE", mode, 0};
    if (mode == Mode::kDiff && argc - first != 2) return {false, "--diff takes two files, A and B", mode, 0};
    return line;
}

Telling TellingOf(Mode mode) {
    switch (mode) {
        case Mode::kJson: return Telling::kJson;
        case Mode::kCheck: return Telling::kCheck;
        default: return Telling::kText;
    }
}

// Whether the last file told could not be opened.
bool openFailed = false;

// One file of the run, named by argument index, opened, told and closed.
int TellArgument(Telling how, int index) {
    const char* path = ArgumentText(index);
    const bool standardInput = how != Telling::kText && std::strcmp(path, "-") == 0;
    std::FILE* fffHandle = standardInput ? BinaryStandardInput() : OpenArgument(index);
    const int openError = fffHandle == nullptr ? errno : 0;
    openFailed = fffHandle == nullptr;
    path = ArgumentText(index);  // on Windows the text of the last argument asked for, again
    const int status = TellFFF(how, fffHandle, path, openError, stderr);
    // Closing a file that was only read loses nothing, whatever it returns.
    if (fffHandle != nullptr && !standardInput) (void)std::fclose(fffHandle);
    return status;
}

// The status of a run of several files. The dump's: 0 when every walk completed, else -1 when
// a file met a failure of its own, else -2. The check's: the worst of them.
int Worse(Telling how, int status, int next) {
    if (how == Telling::kCheck) return next > status ? next : status;
    if (status == -1 || next == -1) return -1;
    return status != 0 ? status : next;
}

// A failure to write OUT: named as typed, or as standard output.
void TellWriteFailure(const OutFile& out, const std::string& outName, int error, const char* problem = nullptr) {
    const std::string reason = problem != nullptr ? problem : std::strerror(error);
    if (out.kind == OutKind::kStandardOutput) {
        WriteDiagnostic(stderr, "velmidor: cannot write the FFF file to standard output: " + reason + "\n");
        return;
    }
    std::string told = "velmidor: cannot write '";
    AppendSafely(told, outName);
    told += "': " + reason + "\n";
    WriteDiagnostic(stderr, told);
}

// What writes OUT from the file named first: the builder, from a document; the repair, from an
// FFF file; the edit, from one. Each returns 0, 1 or 2, as --build, --repair and --set end.
using Writing = std::function<int(std::FILE* in, const char* inName, FileWriter& out, std::FILE* diagnostics)>;

// velmidor --build DOC OUT and --repair IN OUT: the file is written whole into a new file beside
// OUT, which takes OUT's place only once it is whole and on its disk; whatever goes wrong
// before, OUT stays as it was and the new file is removed. OUT as "-" is standard output, and
// OUT that is no regular file a device, each written only once the input has been read whole,
// from a scratch file.
int WriteOUT(int docIndex, int outIndex, const Writing& write) {
    const std::string docName = ArgumentText(docIndex);
    const std::string outName = ArgumentText(outIndex);
    const bool fromInput = docName == "-";
    // Standard input closed is no empty document; and no file of the run may take its number,
    // or standard output's, and be read or written as them.
    if (fromInput && !StandardStreamWasOpen(0)) {
        TellSystemFailure(stderr, "read", docName.c_str(), EBADF);
        return 2;
    }
    OccupyClosedStandardStreams();
    std::FILE* doc = fromInput ? BinaryStandardInput() : OpenArgument(docIndex);
    if (doc == nullptr) {
        TellSystemFailure(stderr, "open", docName.c_str(), errno);
        return 2;
    }
    RemoveNewFileOnSignals(true);
    OutFile out;
    const char* problem = nullptr;
    int status = 2;
    // The input is read whole before OUT takes its place; closed then, as Windows renames no
    // file over one that is open, so that IN may be OUT there too.
    const auto closeInput = [&] {
        if (!fromInput && doc != nullptr) (void)std::fclose(doc);
        doc = nullptr;
    };
    if (!OpenOut(out, outIndex, problem)) {
        TellWriteFailure(out, outName, errno, problem);
    } else {
        FileWriter file;
        StartWriter(file, out.fd);
        try {
            status = write(doc, docName.c_str(), file, stderr);
        } catch (const std::bad_alloc&) {
            // Running out of memory is a failure like any other: told, and OUT left as it was.
            status = 2;
            file.failed = true;
            file.error = ENOMEM;
        }
        if (status == 2 && file.failed) TellWriteFailure(out, outName, file.error);
        closeInput();
        if (status == 0 && !CommitOut(out, Position(file))) {
            TellWriteFailure(out, outName, errno);
            status = 2;
        }
    }
    if (!AbandonOut(out)) {
        TellSystemFailure(stderr, "remove", NewFileName(), errno);
        status = 2;
    }
    RemoveNewFileOnSignals(false);
    closeInput();
    return status;
}

// velmidor --diff A B: the two files, opened as the other modes open theirs; "-" as one of them
// is standard input.
int DiffArguments(int aIndex, DiffForm form) {
    std::FILE* files[2] = {nullptr, nullptr};
    std::string names[2];
    int status = 0;
    for (int side = 0; side < 2 && status == 0; ++side) {
        names[side] = ArgumentText(aIndex + side);
        const bool fromInput = names[side] == "-";
        if (fromInput && !StandardStreamWasOpen(0)) {
            TellSystemFailure(stderr, "read", names[side].c_str(), EBADF);
            status = 2;
            break;
        }
        if (side == 0) OccupyClosedStandardStreams();
        files[side] = fromInput ? BinaryStandardInput() : OpenArgument(aIndex + side);
        if (files[side] == nullptr) {
            TellSystemFailure(stderr, "open", names[side].c_str(), errno);
            status = 2;
        }
    }
    if (status == 0) status = DiffFFF(files[0], names[0].c_str(), files[1], names[1].c_str(), form, stderr);
    for (int side = 0; side < 2; ++side)
        if (files[side] != nullptr && names[side] != "-") (void)std::fclose(files[side]);
    return status;
}

// What a run in each mode writes to standard output, for the line that tells it could not.
const char* WrittenBy(Mode mode) {
    switch (mode) {
        case Mode::kJson: return "the documents";
        case Mode::kCheck: return "the findings";
        case Mode::kBuild:
        case Mode::kRepair:
        case Mode::kSet: return "the FFF file";
        case Mode::kDiff: return "the differences";
        default: return "the dump";
    }
}

int Run(int argc) {
    SetOutputSink(stdout);
    const CommandLine line = ReadCommandLine(argc);
    int status = 0;
    if (!line.usable) {
        PrintBanner();
        PrintUsage();
        // The lines on standard error are the last word: a failure to write them leaves
        // nothing to tell it on, and the status already says the run failed.
        std::string told;
        if (line.problem != nullptr) {
            told = "velmidor: ";
            if (line.first != 0) {
                told += '\'';
                AppendSafely(told, ArgumentText(line.first));
                told += "' ";
            }
            told += line.problem;
            told += '\n';
        }
        told += kSynopsis;
        WriteDiagnostic(stderr, told);
        status = -1;
    } else if (line.mode == Mode::kText) {
        PrintBanner();
        status = TellArgument(Telling::kText, line.first);
        // One argument is the file to dump, even one named like an option; where no such file
        // opens, the run says so.
        const std::string_view name = ArgumentText(line.first);
        if (status == -1 && !name.empty() && name[0] == '-' && openFailed) {
            std::string told = "velmidor: '";
            AppendSafely(told, name);
            told += "' is taken for the file to dump: one argument is always a file, and the modes take two or more "
                    "(--json FILE..., --check FILE..., --build DOC OUT; see man velmidor)\n";
            WriteDiagnostic(stderr, told);
        }
    } else if (line.mode == Mode::kBuild || line.mode == Mode::kRepair || line.mode == Mode::kSet) {
        Writing write = RepairFFF;
        std::vector<std::string> edits;
        if (line.mode == Mode::kBuild) {
            const Sizes sizes = line.fit ? Sizes::kFitted : Sizes::kAsGiven;
            write = [sizes](std::FILE* in, const char* inName, FileWriter& out, std::FILE* diagnostics) {
                return BuildFFF(in, inName, out, diagnostics, sizes);
            };
        } else if (line.mode == Mode::kSet) {
            for (int index = line.first + 2; index < argc; ++index) edits.emplace_back(ArgumentText(index));
            write = [&edits](std::FILE* in, const char* inName, FileWriter& out, std::FILE* diagnostics) {
                return SetFFF(in, inName, edits, out, diagnostics);
            };
        }
        status = WriteOUT(line.first, line.first + 1, write);
        // Standard output is used only where it is OUT, and was written then, or its failure
        // told, by the build itself.
        if (std::string_view(ArgumentText(line.first + 1)) != "-" || status != 0) return status;
    } else if (line.mode == Mode::kDiff) {
        status = DiffArguments(line.first, line.json ? DiffForm::kJson : DiffForm::kText);
    } else {
        const Telling how = TellingOf(line.mode);
        std::int32_t withErrors = 0;
        // Once standard output has failed, nothing more can be told: the files left are not read.
        for (int index = line.first; index < argc && !dumpOutput.failed; ++index) {
            const int next = TellArgument(how, index);
            status = Worse(how, status, next);
            if (next != 0) ++withErrors;
        }
        if (how == Telling::kCheck && argc - line.first >= 2)
            Print<"%ld of %ld files have errors\n">(withErrors, static_cast<std::int32_t>(argc - line.first));
    }

    // A dump that did not reach its reader must not end as a success. Standard output is closed
    // here rather than at the exit, so that an error a file system reports only when the file is
    // closed (written behind, over a network) fails the run as a failed write does.
    bool written = FlushOutput();
    int error = dumpOutput.error;
    if (std::fclose(stdout) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::string told = "velmidor: cannot write ";
        told += line.usable ? WrittenBy(line.mode) : "the dump";
        told += " to standard output: ";
        told += std::strerror(error);
        told += '\n';
        WriteDiagnostic(stderr, told);
        return line.usable && line.mode != Mode::kText && line.mode != Mode::kJson ? 2 : -1;
    }
    return status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    StartSystem(argc, argv);
    return Run(argc);
}
#else
int main(int argc, char* argv[]) {
    StartSystem(argc, argv);
    return Run(argc);
}
#endif
