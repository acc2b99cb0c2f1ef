// The JSON form of the dump: one document on one line for each file, written as the walk goes.
#pragma once

#include <cstdio>

// Tells fffHandle as TellFFF does, as a JSON document; returns the dump's status.
int DumpJSON(std::FILE* fffHandle, const char* fileName, int openError, std::FILE* diagnostics);
