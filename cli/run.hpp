// A run of the command line: its arguments read, its mode run, its status decided.
#pragma once

#include <string_view>

#include "modes.hpp"

// Runs the command line StartSystem was given, of argc arguments, on streams; returns the exit
// status.
int RunCommandLine(int argc, const Streams& streams);

// Ends a run that wrote what to standard output: the output written out and standard output
// closed, so that an error a file system reports only when the file is closed (written behind,
// over a network) fails the run as a failed write does. Returns status, or where standard
// output could not be written, failed, having told so on standard error. Where every byte is
// out before the close (an FFF file written whole), a close that a signal interrupts
// (wholeBeforeClose) has closed standard output all the same, as for OUT's new file.
int FinishOutput(const Streams& streams, std::string_view what, int failed, int status, bool wholeBeforeClose = false);

// The file a call names "-" is standard input: the stream of the run's.
std::FILE* StandardInputOf(const Streams& streams);
