// The program's text dump as a function node can call again and again in one process, for
// bench/run to time the module's walk and formatting apart from node's own start.
#include <emscripten.h>

#include <cerrno>
#include <cstdio>

#include "../core/velmidor.hpp"

extern "C" EMSCRIPTEN_KEEPALIVE int velmidor_dump_file(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    const int error = file == nullptr ? errno : 0;
    velmidor::Source source = velmidor::FromFile(file, path);
    source.openError = error;
    (void)std::fflush(stdout);
    const velmidor::Told told = velmidor::Dump(source, velmidor::ToFile(stdout), velmidor::ToFile(stderr));
    if (file != nullptr) (void)std::fclose(file);
    return told.written ? told.status : -1;
}
