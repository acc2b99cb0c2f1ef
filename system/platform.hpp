// What differs between the systems the program runs on: how its arguments arrive, how a file
// is opened by one, standard input as a binary file, and how a file is written new and made to
// stand in place of another in one step.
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

// A scratch file, open for writing and reading, gone once it is closed; nullptr, with errno.
std::FILE* CreateScratchFile();

// Whether standard output is a terminal.
bool StandardOutputIsTerminal();

// A new file in the folder of the file that argument index names, open for writing: it becomes
// that file once it is whole (ReplaceWithNewFile), or is removed (RemoveNewFile). Its mode is
// that file's, or what a new file gets. nullptr, with errno, if it cannot be made. One new file
// at a time.
std::FILE* CreateNewFile(int index);

// Flushes the new file to its disk, closes it and renames it over the file argument index
// names, in one step; false, with errno, if any of that fails, the new file then removed.
bool ReplaceWithNewFile(std::FILE* file, int index);

// Closes the new file if file is not nullptr, and removes it.
void RemoveNewFile(std::FILE* file);

// While the new file exists, a SIGINT, SIGTERM or SIGPIPE removes it before it ends the run
// as the signal would.
void RemoveNewFileOnSignals(bool on);
