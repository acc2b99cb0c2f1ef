// velmidor FILE.fff           prints the contents and structure of one FFF file
// velmidor --json FILE...     the same, as one JSON document on a line for each file
// velmidor --check FILE...    says whether each file is what it claims, and where not
//
// One argument is always the file to dump, whatever it looks like. With two or more, the first
// names the mode and the files follow it, behind "--" if one of them might look like an
// option; in a mode, "-" is standard input.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "diagnostics.hpp"
#include "dump.hpp"
#include "output.hpp"
#include "system.hpp"

namespace {

struct CommandLine {
    bool usable;          // false: print the usage text
    const char* problem;  // what was wrong, for standard error; nullptr for none to tell
    Telling how;
    int first;            // the argument that names the first file, or the one at fault
};

CommandLine ReadCommandLine(int argc) {
    if (argc == 2) return {true, nullptr, Telling::kText, 1};
    if (argc < 2) return {false, nullptr, Telling::kText, 0};
    const std::string_view mode = ArgumentText(1);
    Telling how = Telling::kText;
    if (mode == "--json") how = Telling::kJson;
    else if (mode == "--check") how = Telling::kCheck;
    else return {false, "is not a mode: with two or more arguments the first is --json or --check", Telling::kText, 1};
    const int first = std::string_view(ArgumentText(2)) == "--" ? 3 : 2;
    if (first == argc) return {false, "no file is named behind --", how, 0};
    return {true, nullptr, how, first};
}

// One file of the run, named by argument index, opened, told and closed.
int TellArgument(Telling how, int index) {
    const char* path = ArgumentText(index);
    const bool standardInput = how != Telling::kText && std::strcmp(path, "-") == 0;
    std::FILE* fffHandle = standardInput ? BinaryStandardInput() : OpenArgument(index);
    const int openError = fffHandle == nullptr ? errno : 0;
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

int Run(int argc) {
    SetOutputSink(stdout);
    const CommandLine line = ReadCommandLine(argc);
    int status = 0;
    if (!line.usable) {
        PrintBanner();
        PrintUsage();
        // The lines on standard error are the last word: a failure to write them leaves
        // nothing to tell it on, and the status already says the run failed.
        if (line.problem != nullptr) {
            std::string told = "velmidor: ";
            if (line.first != 0) {
                told += '\'';
                AppendSafely(told, ArgumentText(line.first));
                told += "' ";
            }
            told += line.problem;
            told += '\n';
            WriteDiagnostic(stderr, told);
        }
        status = -1;
    } else if (line.how == Telling::kText) {
        PrintBanner();
        status = TellArgument(Telling::kText, line.first);
    } else {
        std::int32_t withErrors = 0;
        // Once standard output has failed, nothing more can be told: the files left are not read.
        for (int index = line.first; index < argc && !dumpOutput.failed; ++index) {
            const int next = TellArgument(line.how, index);
            status = Worse(line.how, status, next);
            if (next != 0) ++withErrors;
        }
        if (line.how == Telling::kCheck && argc - line.first >= 2)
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
        (void)std::fprintf(stderr, "velmidor: cannot write the dump to standard output: %s\n", std::strerror(error));
        return line.usable && line.how == Telling::kCheck ? 2 : -1;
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
