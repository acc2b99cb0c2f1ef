// The modes that tell files on standard output, each file a call of the core: the dump of one
// file, --json and --check.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "../core/velmidor.hpp"
#include "../dump/dump.hpp"
#include "../system/diagnostics.hpp"
#include "../system/output.hpp"
#include "../system/platform.hpp"
#include "run.hpp"
#include "usage.hpp"

namespace {

// How a mode tells one file onto out, its lines for standard error onto err.
using Teller = velmidor::Told (*)(const velmidor::Source& source, std::FILE* out, std::FILE* err);

// One file of the run, named by argument index ("-" standard input), opened, told and closed;
// openFailed says whether it could not be opened. A failure to write standard output stays the
// run's, for FinishOutput to tell.
int TellArgument(const Call& call, Teller tell, int index, bool& openFailed) {
    const bool standardInput = std::string_view(ArgumentText(index)) == "-";
    std::FILE* fffHandle = standardInput ? StandardInputOf(call.streams) : OpenArgument(index);
    const int openError = fffHandle == nullptr ? errno : 0;
    // On Windows the text of the last argument asked for, again.
    velmidor::Source source = velmidor::FromFile(fffHandle, ArgumentText(index));
    source.openError = openError;
    openFailed = fffHandle == nullptr;
    (void)WriteOutPending();  // what the run has told before goes first
    const velmidor::Told told = tell(source, call.streams.out, call.streams.err);
    if (!told.written) FailOutput(told.writeError);
    const int status = told.status;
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
int TellEach(const Call& call, Teller how, bool check, std::int32_t& notSound) {
    int status = 0;
    // Once standard output has failed, nothing more can be told: the files left are not read.
    for (int index = call.first; index < call.first + call.count && !currentOutput->failed; ++index) {
        bool openFailed = false;
        const int next = TellArgument(call, how, index, openFailed);
        status = Worse(check, status, next);
        if (next != 0) ++notSound;
    }
    return status;
}

velmidor::Told TellText(const velmidor::Source& source, std::FILE* out, std::FILE* err) {
    return velmidor::Dump(source, velmidor::ToFile(out), velmidor::ToFile(err));
}

velmidor::Told TellJson(const velmidor::Source& source, std::FILE* out, std::FILE* err) {
    return velmidor::Json(source, velmidor::ToFile(out), velmidor::ToFile(err));
}

template <velmidor::CheckForm Form>
velmidor::Told TellCheck(const velmidor::Source& source, std::FILE* out, std::FILE* err) {
    return velmidor::Check(source, Form, velmidor::ToFile(out), velmidor::ToFile(err));
}

}  // namespace

int RunDump(const Call& call) {
    bool openFailed = false;
    const int status = TellArgument(call, TellText, call.first, openFailed);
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
    const int status = TellEach(call, TellJson, false, notSound);
    return FinishOutput(call.streams, "the documents", -1, status);
}

int RunCheck(const Call& call) {
    const bool lines = !call.Has(kCheckList) && !call.Has(kCheckJson);
    const Teller how = call.Has(kCheckList) ? TellCheck<velmidor::CheckForm::kList>
                       : call.Has(kCheckJson) ? TellCheck<velmidor::CheckForm::kJson>
                                              : TellCheck<velmidor::CheckForm::kLines>;
    std::int32_t withErrors = 0;
    const int status = TellEach(call, how, true, withErrors);
    if (lines && call.count >= 2)
        Print<"%ld of %ld files have errors\n">(withErrors, static_cast<std::int32_t>(call.count));
    return FinishOutput(call.streams, "the findings", 2, status);
}
