// --diff [--json] A B: how two files differ, record by record, on standard output.
#include <cerrno>
#include <cstdio>
#include <string>

#include "../dump/diff.hpp"
#include "../system/diagnostics.hpp"
#include "../system/platform.hpp"
#include "run.hpp"

int RunDiff(const Call& call) {
    std::FILE* files[2] = {nullptr, nullptr};
    std::string names[2];
    int status = 0;
    for (int side = 0; side < 2 && status == 0; ++side) {
        const int index = call.first + side;
        names[side] = ArgumentText(index);
        const bool standardInput = names[side] == "-";
        // Standard input closed is no empty file; and no file of the run may take the number of
        // a standard stream and be read or written as it.
        if (standardInput && !StandardStreamWasOpen(0)) {
            TellSystemFailure(call.streams.err, "read", names[side].c_str(), EBADF);
            status = 2;
            break;
        }
        if (side == 0) OccupyClosedStandardStreams();
        files[side] = standardInput ? StandardInputOf(call.streams) : OpenArgument(index);
        if (files[side] == nullptr) {
            TellSystemFailure(call.streams.err, "open", names[side].c_str(), errno);
            status = 2;
        }
    }
    if (status == 0)
        status = DiffFFF(files[0], names[0].c_str(), files[1], names[1].c_str(), call.Has(kDiffJson) ? DiffForm::kJson : DiffForm::kText,
                         call.streams.err);
    // Closing a file that was only read loses nothing, whatever it returns.
    for (int side = 0; side < 2; ++side)
        if (files[side] != nullptr && names[side] != "-") (void)std::fclose(files[side]);
    return FinishOutput(call.streams, "the differences", 2, status);
}
