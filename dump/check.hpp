// The check: whether a file is what it claims, and where not, from the same walk as the dump.
#pragma once

#include <cstdint>
#include <cstdio>

// How the check tells a file:
// - kLines: a line for each finding, "<path>:<offset>: error: <message>" or "... warning: ...",
//   or "<path>: ok"; a file that cannot be opened, "<path>: error: cannot be opened: <reason>".
// - kList: the path alone, on a line, where the status is not 0; nothing where it is.
// - kJson: a line of JSON for each finding, {"path","offset","level","row","text"}, row being
//   its message's row in docs/format.md's table, then one for the file, {"path","status",
//   "errors","warnings"} with "failure" where it could not be opened or read.
// The path stands escaped as on standard error in the first two, as a JSON string in the last.
enum class CheckForm : std::uint8_t { kLines, kList, kJson };

// Tells fffHandle as TellFFF does, as the check's findings in form; returns 0 when it found no
// error, 1 when it did, 2 when the file could not be opened or read.
int CheckFFF(std::FILE* fffHandle, const char* fileName, int openError, std::FILE* diagnostics,
             CheckForm form = CheckForm::kLines);
