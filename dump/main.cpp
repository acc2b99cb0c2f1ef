// velmidor FILE.fff           prints the contents and structure of one FFF file
// velmidor --json FILE...     the same, as one JSON document on a line for each file
// velmidor --check FILE...    says whether each file is what it claims, and where not
// velmidor --build DOC OUT    writes the FFF file a JSON document describes
// velmidor --repair IN OUT    writes the sound file that holds what a damaged file's walk reads
//
// One argument is always the file to dump, whatever it looks like. With two or more, the first
// names the mode and the files follow it, behind "--" if one of them might look like an
// option; in a mode, "-" is standard input (for OUT, standard output).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "../system/diagnostics.hpp"
#include "../system/output.hpp"
#include "../system/platform.hpp"
#include "../writer/build.hpp"
#include "dump.hpp"
#include "repair.hpp"

namespace {

enum class Mode : std::uint8_t { kText, kJson, kCheck, kBuild, kRepair };

struct CommandLine {
    bool usable;          // false: print the usage text
    const char* problem;  // what was wrong, for standard error; nullptr for none to tell
    Mode mode;
    int first;            // the argument that names the first file, or the one at fault
};

// The modes, told on standard error wherever the usage text is printed, which stays as it has
// always been on standard output.
constexpr char kSynopsis[] =
    "usage: velmidor FILE              dump one FFF file as text\n"
    "       velmidor --json FILE...    tell each file as a JSON document, a line each\n"
    "       velmidor --check FILE...   say whether each file is what it claims, and where not\n"
    "       velmidor --build DOC OUT   write the FFF file the JSON document DOC describes\n"
    "       velmidor --repair IN OUT   write the sound file that holds what the damaged file IN holds whole\n"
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
    else if (name.empty() || name[0] != '-')
        return {false, "is taken for a file, but one run dumps one file: to tell several, name a mode first "
                       "(velmidor --check FILE...), or run velmidor once for each", Mode::kText, 1};
    else return {false, "is not a mode: with two or more arguments the first is --json, --check, --build or --repair", Mode::kText, 1};
    const int first = std::string_view(ArgumentText(2)) == "--" ? 3 : 2;
    if (first == argc) return {false, "no file is named behind --", mode, 0};
    if (mode == Mode::kBuild && argc - first != 2)
        return {false, "--build takes two files, the document DOC and the file OUT to write", mode, 0};
    if (mode == Mode::kRepair && argc - first != 2)
        return {false, "--repair takes two files, the damaged file IN and the file OUT to write", mode, 0};
    return {true, nullptr, mode, first};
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
// FFF file. Each returns 0, 1 or 2, as --build and --repair end.
using Writing = int (*)(std::FILE* in, const char* inName, FileWriter& out, std::FILE* diagnostics);

// The repair, noting whether it changed nothing: OUT that is IN is then left as it is.
bool repairChangedNothing = false;
int RepairNoting(std::FILE* in, const char* inName, FileWriter& out, std::FILE* diagnostics) {
    return RepairFFF(in, inName, out, diagnostics, repairChangedNothing);
}

// velmidor --build DOC OUT and --repair IN OUT: the file is written whole into a new file beside
// OUT, which takes OUT's place only once it is whole and on its disk; whatever goes wrong
// before, OUT stays as it was and the new file is removed. OUT as "-" is standard output, and
// OUT that is no regular file a device, each written only once the input has been read whole,
// from a scratch file.
int WriteOUT(int docIndex, int outIndex, Writing write) {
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
        // A repair that changes nothing of a file written in place leaves it untouched.
        const bool untouched = status == 0 && write == RepairNoting && repairChangedNothing && OutIsFile(out, doc);
        // Read whole, the input is closed before the new file takes OUT's place: Windows moves
        // no file over one that is open, and OUT may be it.
        if (!fromInput) (void)std::fclose(doc);
        doc = nullptr;
        if (status == 0 && !untouched && !CommitOut(out, Position(file))) {
            TellWriteFailure(out, outName, errno);
            status = 2;
        }
    }
    if (!AbandonOut(out)) {
        TellSystemFailure(stderr, "remove", NewFileName(), errno);
        status = 2;
    }
    RemoveNewFileOnSignals(false);
    if (!fromInput && doc != nullptr) (void)std::fclose(doc);
    return status;
}

// What a run in each mode writes to standard output, for the line that tells it could not.
const char* WrittenBy(Mode mode) {
    switch (mode) {
        case Mode::kJson: return "the documents";
        case Mode::kCheck: return "the findings";
        case Mode::kBuild:
        case Mode::kRepair: return "the FFF file";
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
    } else if (line.mode == Mode::kBuild || line.mode == Mode::kRepair) {
        status = WriteOUT(line.first, line.first + 1, line.mode == Mode::kBuild ? BuildFFF : RepairNoting);
        // Standard output is used only where it is OUT, and was written then, or its failure
        // told, by the build itself.
        if (std::string_view(ArgumentText(line.first + 1)) != "-" || status != 0) return status;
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
        return line.usable && (line.mode == Mode::kCheck || line.mode == Mode::kBuild || line.mode == Mode::kRepair) ? 2 : -1;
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
