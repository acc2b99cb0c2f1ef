// velmidor FILE.fff           prints the contents and structure of one FFF file
// velmidor --json FILE...     the same, as one JSON document on a line for each file
// velmidor --check FILE...    says whether each file is what it claims, and where not
// velmidor --build DOC OUT    writes the FFF file a JSON document describes
//
// One argument is always the file to dump, whatever it looks like. With two or more, the first
// names the mode and the files follow it, behind "--" if one of them might look like an
// option; in a mode, "-" is standard input (for OUT, standard output).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "../writer/build.hpp"
#include "../system/diagnostics.hpp"
#include "dump.hpp"
#include "../system/output.hpp"
#include "../system/platform.hpp"

namespace {

enum class Mode : std::uint8_t { kText, kJson, kCheck, kBuild };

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
    else if (name.empty() || name[0] != '-')
        return {false, "is taken for a file, but one run dumps one file: to tell several, name a mode first "
                       "(velmidor --check FILE...), or run velmidor once for each", Mode::kText, 1};
    else return {false, "is not a mode: with two or more arguments the first is --json, --check or --build", Mode::kText, 1};
    const int first = std::string_view(ArgumentText(2)) == "--" ? 3 : 2;
    if (first == argc) return {false, "no file is named behind --", mode, 0};
    if (mode == Mode::kBuild && argc - first != 2)
        return {false, "--build takes two files, the document DOC and the file OUT to write", mode, 0};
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

// Copies the whole of file, from its start, to standard output.
void CopyToOutput(std::FILE* file) {
    std::rewind(file);
    static char piece[1 << 16];
    for (std::size_t n = 0; (n = std::fread(piece, 1, sizeof piece, file)) != 0;) Print<"%s">(std::string_view(piece, n));
}

// velmidor --build DOC OUT: the file is written whole into a new file beside OUT, which takes
// OUT's place only once it is whole and on its disk; whatever goes wrong before, OUT stays as
// it was and the new file is removed. OUT as "-" is standard output, written only once the
// document has been read whole, from a scratch file.
int Build(int docIndex, int outIndex) {
    const std::string docName = ArgumentText(docIndex);
    const std::string outName = ArgumentText(outIndex);
    const bool toOutput = outName == "-";
    if (toOutput && StandardOutputIsTerminal()) {
        WriteDiagnostic(stderr, "velmidor: cannot write the FFF file to standard output: it is a terminal\n");
        return 2;
    }
    const bool fromInput = docName == "-";
    std::FILE* doc = fromInput ? BinaryStandardInput() : OpenArgument(docIndex);
    if (doc == nullptr) {
        TellSystemFailure(stderr, "open", docName.c_str(), errno);
        return 2;
    }
    if (!toOutput) RemoveNewFileOnSignals(true);
    std::FILE* out = toOutput ? CreateScratchFile() : CreateNewFile(outIndex);
    int status = 2;
    if (out == nullptr) {
        TellSystemFailure(stderr, "write", outName.c_str(), errno);
    } else {
        status = BuildFFF(doc, docName.c_str(), out, outName.c_str(), stderr);
        if (toOutput) {
            if (status == 0) CopyToOutput(out);
            (void)std::fclose(out);
        } else if (status != 0) {
            RemoveNewFile(out);
        } else if (!ReplaceWithNewFile(out, outIndex)) {
            TellSystemFailure(stderr, "write", outName.c_str(), errno);
            status = 2;
        }
    }
    if (!toOutput) RemoveNewFileOnSignals(false);
    if (!fromInput) (void)std::fclose(doc);
    return status;
}

// What a run in each mode writes to standard output, for the line that tells it could not.
const char* WrittenBy(Mode mode) {
    switch (mode) {
        case Mode::kJson: return "the documents";
        case Mode::kCheck: return "the findings";
        case Mode::kBuild: return "the FFF file";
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
    } else if (line.mode == Mode::kBuild) {
        status = Build(line.first, line.first + 1);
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
        return line.usable && (line.mode == Mode::kCheck || line.mode == Mode::kBuild) ? 2 : -1;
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
