// velmidor FILE.fff: prints the contents and structure of one FFF file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "dump.hpp"
#include "output.hpp"

int main(int argc, char* argv[]) {
#ifdef _WIN32
    // The dump is the same bytes on every system; no "\r\n" translation.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    SetOutputSink(stdout);
    PrintBanner();

    int status = -1;
    if (argc != 2) {
        PrintUsage();
    } else if (std::FILE* fffHandle = std::fopen(argv[1], "rb"); fffHandle == nullptr) {
        const int error = errno;
        Print<"ERROR: Cannot open '%s'.\n">(std::string_view(argv[1]));
        std::fprintf(stderr, "velmidor: cannot open '%s': %s\n", argv[1], std::strerror(error));
    } else {
        status = DumpFFF(fffHandle, argv[1], stderr);
        std::fclose(fffHandle);
    }

    // A dump that did not reach its reader must not end as a success. A read failure, told
    // above, comes first on standard error.
    if (!FlushOutput()) {
        std::fprintf(stderr, "velmidor: cannot write the dump to standard output: %s\n", std::strerror(dumpOutput.error));
        return -1;
    }
    return status;
}
