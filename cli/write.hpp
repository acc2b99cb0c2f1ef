// Writing OUT, the file a mode writes, whole or not at all.
#pragma once

#include <cstdio>

#include "../writer/file.hpp"
#include "modes.hpp"

// What writes OUT from the file the call names first (its second being OUT): the builder, from
// a document; the repair, from an FFF file; call gives the rest of the command line. Returns 0,
// 1 or 2, as --build and --repair end.
using Writing = int (*)(std::FILE* in, const char* inName, FileWriter& out, std::FILE* diagnostics, const Call& call);

// Writes OUT with write: into a new file beside OUT, which takes OUT's place only once it is
// whole and on its disk; whatever goes wrong before, OUT stays as it was and the new file is
// removed. OUT as "-" is standard output, and OUT that is no regular file a device, each
// written only once the input has been read whole, from a scratch file. Returns the status.
int WriteOUT(const Call& call, Writing write);
