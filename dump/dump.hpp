// The entry of the dump: what main and the fuzzer call.
#pragma once

#include <cstdint>
#include <cstdio>

// The ways of telling a file: the text dump, a JSON document, the check; the check as the
// name of a file with errors alone, and as lines of JSON.
enum class Telling : std::uint8_t { kText, kJson, kCheck, kCheckList, kCheckJson };

// Tells the already opened fffHandle in one way, naming it fileName; fffHandle is nullptr if
// the file could not be opened, openError saying why. The text goes to the current output
// sink; opening, closing and the banner are the caller's. A read of the file that fails ends
// the file where it failed, and one line saying why goes to diagnostics (nowhere if it is
// nullptr), as does one for a file that could not be opened.
//
// The text dump and the JSON return the dump's status: 0 when the walk completed, -1 for a file
// that cannot be opened or read and for an unreadable header or chunk header, -2 for an
// oversized CPRT or DATA chunk. The check, in each of its forms, returns 0 when it found no
// error, 1 when it did, 2 when the file could not be opened or read.
int TellFFF(Telling how, std::FILE* fffHandle, const char* fileName, int openError, std::FILE* diagnostics);

// The text dump of fffHandle, as TellFFF tells it.
int DumpFFF(std::FILE* fffHandle, const char* fileName, std::FILE* diagnostics);

// The banner line and the usage text, printed by main.
void PrintBanner();
void PrintUsage();
