// The modes that write a file, OUT: --build, from a document, and --repair, from a damaged file
// (--set, from a file and its edits, is set.cpp).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "../system/diagnostics.hpp"
#include "../system/platform.hpp"
#include "run.hpp"
#include "write.hpp"

namespace {

// A failure to write OUT: named as typed, or as standard output.
void TellWriteFailure(std::FILE* diagnostics, const OutFile& out, const std::string& outName, int error,
                      const char* problem = nullptr) {
    const std::string reason = problem != nullptr ? problem : std::strerror(error);
    if (out.kind == OutKind::kStandardOutput) {
        WriteDiagnostic(diagnostics, "velmidor: cannot write the FFF file to standard output: " + reason + "\n");
        return;
    }
    std::string told = "velmidor: cannot write '";
    AppendSafely(told, outName);
    told += "': " + reason + "\n";
    WriteDiagnostic(diagnostics, told);
}

// Where memory runs out while OUT is written, there may be none for an exception either, nor
// for a line: the failure is told a piece at a time, OUT left as it was, the new file removed,
// and the run ended, all without asking for memory.
int outArgument = 0;
OutFile* outWritten = nullptr;
std::FILE* outDiagnostics = nullptr;

[[noreturn]] void EndOutOfMemory() {
    const char* name = ArgumentText(outArgument);
    if (std::strcmp(name, "-") == 0) {
        WriteDiagnostic(outDiagnostics, "velmidor: cannot write the FFF file to standard output: ");
    } else {
        WriteDiagnostic(outDiagnostics, "velmidor: cannot write '");
        EscapeControls(name, [](std::string_view piece) { WriteDiagnostic(outDiagnostics, piece); });
        WriteDiagnostic(outDiagnostics, "': ");
    }
    WriteDiagnostic(outDiagnostics, std::strerror(ENOMEM));
    WriteDiagnostic(outDiagnostics, "\n");
    if (outWritten != nullptr && !AbandonOut(*outWritten)) {
        const char* reason = std::strerror(errno);
        WriteDiagnostic(outDiagnostics, "velmidor: cannot remove '");
        EscapeControls(NewFileName(), [](std::string_view piece) { WriteDiagnostic(outDiagnostics, piece); });
        WriteDiagnostic(outDiagnostics, "': ");
        WriteDiagnostic(outDiagnostics, reason);
        WriteDiagnostic(outDiagnostics, "\n");
    }
    std::_Exit(2);
}

}  // namespace

int WriteOUT(const Call& call, Writing write) {
    const int docIndex = call.first;
    const int outIndex = call.first + 1;
    // Running out of memory is a failure like any other: told, and OUT left as it was.
    outArgument = outIndex;
    outDiagnostics = call.streams.err;
    const std::new_handler before = std::set_new_handler(EndOutOfMemory);
    const std::string docName = ArgumentText(docIndex);
    const std::string outName = ArgumentText(outIndex);
    std::FILE* diagnostics = call.streams.err;
    const bool fromInput = docName == "-";
    // Standard input closed is no empty document; and no file of the run may take its number,
    // or standard output's, and be read or written as them.
    if (fromInput && !StandardStreamWasOpen(0)) {
        TellSystemFailure(diagnostics, "read", docName.c_str(), EBADF);
        std::set_new_handler(before);
        return 2;
    }
    OccupyClosedStandardStreams();
    std::FILE* doc = fromInput ? StandardInputOf(call.streams) : OpenArgument(docIndex);
    if (doc == nullptr) {
        TellSystemFailure(diagnostics, "open", docName.c_str(), errno);
        std::set_new_handler(before);
        return 2;
    }
    // The input is read whole before OUT takes its place; closed then, as Windows renames no
    // file over one that is open, so that IN may be OUT there too.
    const auto closeInput = [&] {
        if (!fromInput && doc != nullptr) (void)std::fclose(doc);
        doc = nullptr;
    };
    RemoveNewFileOnSignals(true);
    OutFile out;
    outWritten = &out;
    const char* problem = nullptr;
    int status = 2;
    if (!OpenOut(out, outIndex, problem)) {
        TellWriteFailure(diagnostics, out, outName, errno, problem);
    } else {
        const velmidor::WrittenTo written = write(velmidor::FromFile(doc, docName), out.fd, diagnostics, call);
        status = written.status;
        if (status == 2 && written.writeError != 0) TellWriteFailure(diagnostics, out, outName, written.writeError);
        // A repair that changes nothing of a file written in place leaves it untouched.
        const bool untouched = status == 0 && written.unchanged && OutIsFile(out, doc);
        closeInput();
        if (status == 0 && !untouched && !CommitOut(out, written.length)) {
            TellWriteFailure(diagnostics, out, outName, errno);
            status = 2;
        }
    }
    if (!AbandonOut(out)) {
        TellSystemFailure(diagnostics, "remove", NewFileName(), errno);
        status = 2;
    }
    outWritten = nullptr;
    RemoveNewFileOnSignals(false);
    closeInput();
    std::set_new_handler(before);
    // Standard output is used only where it is OUT, and was written then, or its failure told,
    // by the writing itself.
    if (outName != "-" || status != 0) return status;
    return FinishOutput(call.streams, "the FFF file", 2, status, true);
}

int RunBuild(const Call& call) {
    return WriteOUT(call, [](const velmidor::Source& in, int fd, std::FILE* diagnostics, const Call& given) {
        return velmidor::BuildTo(in, fd, velmidor::ToFile(diagnostics), given.Has(kBuildFit));
    });
}

int RunRepair(const Call& call) {
    return WriteOUT(call, [](const velmidor::Source& in, int fd, std::FILE* diagnostics, const Call&) {
        return velmidor::RepairTo(in, fd, velmidor::ToFile(diagnostics));
    });
}
