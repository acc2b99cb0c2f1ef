// The program's text dump as a function node can call again and again in one process, for
// bench/run to time the module's walk and formatting apart from node's own start.
#include <emscripten.h>

#include <cerrno>
#include <cstdio>

#include "../dump/dump.hpp"
#include "../system/output.hpp"

extern "C" EMSCRIPTEN_KEEPALIVE int velmidor_dump_file(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    const int error = file == nullptr ? errno : 0;
    SetOutputSink(stdout);
    PrintBanner();
    const int status = TellFFF(Telling::kText, file, path, error, stderr);
    const bool written = FlushOutput();
    SetOutputSink(nullptr);
    (void)std::fflush(stdout);
    if (file != nullptr) (void)std::fclose(file);
    return written ? status : -1;
}
