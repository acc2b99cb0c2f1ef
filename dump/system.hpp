// What differs between the systems the program runs on: how its arguments arrive, how a file
// is opened by one, and standard input as a binary file.
#pragma once

#include <cstdio>

#ifdef _WIN32
using ArgumentChar = wchar_t;  // Windows hands the arguments over as UTF-16
#else
using ArgumentChar = char;
#endif

// Keeps the arguments main was given, for what follows, and readies the standard streams.
void StartSystem(int argc, ArgumentChar** argv);

// Argument index as UTF-8 text, the bytes that were typed; valid until the next call.
const char* ArgumentText(int index);

// Opens the file that argument index names for binary reading; nullptr, with errno, if that
// fails.
std::FILE* OpenArgument(int index);

// Standard input, read as bytes.
std::FILE* BinaryStandardInput();
