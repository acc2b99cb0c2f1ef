// The JSON form of the dump: one document on one line for each file, written as the walk goes.
#pragma once

#include <cstdio>
#include <string_view>

// Tells fffHandle as TellFFF does, as a JSON document; returns the dump's status.
int DumpJSON(std::FILE* fffHandle, const char* fileName, int openError, std::FILE* diagnostics);

// Writes text, UTF-8, as the characters of a JSON string without its quotes, as the path of a
// document is written: a byte that is no part of a UTF-8 character becomes U+FFFD.
void PutJsonText(std::string_view text);
