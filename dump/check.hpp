// The check: whether a file is what it claims, and where not, from the same walk as the dump.
#pragma once

#include <cstdio>

// Tells fffHandle as TellFFF does, as the check's findings; returns 0 when it found no error,
// 1 when it did, 2 when the file could not be opened or read.
int CheckFFF(std::FILE* fffHandle, const char* fileName, int openError, std::FILE* diagnostics);
