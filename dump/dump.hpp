// The entry of the dump: what main and the fuzzer call.
#pragma once

#include <cstdio>

// Dumps the already opened fffHandle, naming it fileName in the "Dump of file" line, and
// returns the exit status: 0 when the walk completed, -1 for an unreadable header or chunk
// header, -2 for an oversized CPRT or DATA chunk. A read of the file that fails ends the file
// where it failed; the status is then -1 whatever the walk came to, and one line saying why
// goes to diagnostics (nowhere if it is nullptr). The text goes to the current output sink;
// opening, closing and the banner are the caller's.
int DumpFFF(std::FILE* fffHandle, const char* fileName, std::FILE* diagnostics);

// The banner line and the usage text, printed by main.
void PrintBanner();
void PrintUsage();
