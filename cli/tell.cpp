// The modes that tell files on standard output: the dump of one file, --json and --check.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "../dump/dump.hpp"
#include "../system/diagnostics.hpp"
#include "../system/output.hpp"
#include "../system/platform.hpp"
#include "run.hpp"
#include "usage.hpp"

namespace {

// One file of the run, named by argument index ("-" standard input), opened, told and closed;
// openFailed says whether it could not be opened.
int TellArgument(const Call& call, Telling how, int index, bool& openFailed) {
    const bool standardInput = std::string_view(ArgumentText(index)) == "-";
    std::FILE* fffHandle = standardInput ? StandardInputOf(call.streams) : OpenArgument(index);
    const int openError = fffHandle == nullptr ? errno : 0;
    openFailed = fffHandle == nullptr;
    const char* path = ArgumentText(index);  // on Windows the text of the last argument asked for, again
    const int status = TellFFF(how, fffHandle, path, openError, call.streams.err);
    // Closing a file that was only read loses nothing, whatever it returns.
    if (fffHandle != nullptr && !standardInput) (void)std::fclose(fffHandle);
    return status;
}

// The status of a run of several files. The dump's: 0 when every walk completed, else -1 when
// a file met a failure of its own, else -2. The check's: the worst of them.
int Worse(bool check, int status, int next) {
    if (check) return next > status ? next : status;
    if (status == -1 || next == -1) return -1;
    return status != 0 ? status : next;
}

// Tells every file of the call; returns the run's status and counts the files not told as sound
// (of a status other than 0).
int TellEach(const Call& call, Telling how, bool check, std::int32_t& notSound) {
    int status = 0;
    // Once standard output has failed, nothing more can be told: the files left are not read.
    for (int index = call.first; index < call.first + call.count && !dumpOutput.failed; ++index) {
        bool openFailed = false;
        const int next = TellArgument(call, how, index, openFailed);
        status = Worse(check, status, next);
        if (next != 0) ++notSound;
    }
    return status;
}

}  // namespace

int RunDump(const Call& call) {
    PrintBanner();
    bool openFailed = false;
    const int status = TellArgument(call, Telling::kText, call.first, openFailed);
    // One argument is the file to dump, even one named like an option; where no such file
    // opens, the run says so.
    const std::string name = ArgumentText(call.first);
    if (status == -1 && openFailed && !name.empty() && name[0] == '-') {
        std::string told = "velmidor: '";
        AppendSafely(told, name);
        told += "' is taken for the file to dump: one argument is always a file, and the modes take two or more (" +
                ModesWithTheirFiles() + "; see velmidor --help)\n";
        WriteDiagnostic(call.streams.err, told);
    }
    return FinishOutput(call.streams, "the dump", -1, status);
}

int RunJson(const Call& call) {
    std::int32_t notSound = 0;
    const int status = TellEach(call, Telling::kJson, false, notSound);
    return FinishOutput(call.streams, "the documents", -1, status);
}

int RunCheck(const Call& call) {
    const Telling how = call.Has(kCheckList) ? Telling::kCheckList : call.Has(kCheckJson) ? Telling::kCheckJson : Telling::kCheck;
    std::int32_t withErrors = 0;
    const int status = TellEach(call, how, true, withErrors);
    if (how == Telling::kCheck && call.count >= 2)
        Print<"%ld of %ld files have errors\n">(withErrors, static_cast<std::int32_t>(call.count));
    return FinishOutput(call.streams, "the findings", 2, status);
}
