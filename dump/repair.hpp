// The repair: the fourth teller of the walk, which writes the sound file that holds what the
// walk read of a damaged one.
#pragma once

#include <cstdio>

#include "../writer/file.hpp"

// Reads the FFF file in, named inName in messages, and writes through out the sound file that
// holds every record the walk reads whole, at the level it belongs to: every size, count and
// the reported size made true; what the end of the file cuts (a header, a record, a point)
// dropped, never padded, with a chunk that holds nothing whole; the bytes behind the reported
// size dropped; unknown chunks and the bytes chunks hold behind their records kept. Each change
// is one line on diagnostics, "<in>:<offset>: repaired: <what>", in the order of the file. A
// file with nothing to change comes back byte for byte, and no line.
//
// Returns 0 when the file is whole in out; 1 when in is not an FFF file at all, told on
// diagnostics; 2 when in cannot be read, told on diagnostics as by the dump, or when out could
// not be written (out.failed, told by the caller).
int RepairFFF(std::FILE* in, const char* inName, FileWriter& out, std::FILE* diagnostics);

// The same, telling through changedNothing whether what was written is in as it stands, no line
// told.
int RepairFFF(std::FILE* in, const char* inName, FileWriter& out, std::FILE* diagnostics, bool& changedNothing);
