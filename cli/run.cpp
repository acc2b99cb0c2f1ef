#include "run.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "../dump/dump.hpp"
#include "../system/diagnostics.hpp"
#include "../system/output.hpp"
#include "../system/platform.hpp"
#include "arguments.hpp"
#include "usage.hpp"

int FinishOutput(const Streams& streams, std::string_view what, int failed, int status, bool wholeBeforeClose) {
    bool written = FlushOutput();
    int error = dumpOutput.error;
    if (std::fclose(streams.out) != 0 && written && !(wholeBeforeClose && errno == EINTR)) {
        written = false;
        error = errno;
    }
    if (written) return status;
    std::string told = "velmidor: cannot write ";
    told += what;
    told += " to standard output: ";
    told += std::strerror(error);
    told += '\n';
    WriteDiagnostic(streams.err, told);
    return failed;
}

std::FILE* StandardInputOf(const Streams& streams) { return streams.in != nullptr ? streams.in : BinaryStandardInput(); }

int RunCommandLine(int argc, const Streams& streams) {
    SetOutputSink(streams.out);
    const Reading reading = ReadCommandLine(argc, streams);
    // The lines on standard error are the last word: a failure to write them leaves nothing to
    // tell it on, and the status already says the run failed.
    const std::string problem = reading.problem.empty() ? std::string() : "velmidor: " + reading.problem + "\n";
    switch (reading.kind) {
        case Reading::kCall: return reading.call.mode->run(reading.call);
        case Reading::kHelp:
            Print<"%s">(std::string_view(UsageText()));
            return FinishOutput(streams, "the usage text", 2, 0);
        case Reading::kVersion:
            Print<"%s">(std::string_view(VersionText()));
            return FinishOutput(streams, "the version", 2, 0);
        case Reading::kUsage:
            // The dump's own usage text stays where it has always been, on standard output.
            PrintBanner();
            PrintUsage();
            WriteDiagnostic(streams.err, problem + UsageText());
            return FinishOutput(streams, "the dump", -1, -1);
        case Reading::kRefused: break;
    }
    WriteDiagnostic(streams.err, problem + UsageText());
    return 2;
}
