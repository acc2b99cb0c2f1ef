// The builder: the FFF file that a JSON document of velmidor --json describes, the inverse of
// the JSON teller. Every value of the document is written as it stands; a chunk's size, the
// reported size and the counts the lists carry are computed where the document leaves them out.
#pragma once

#include <cstdint>
#include <cstdio>

#include "file.hpp"

// What the builder makes of the sizes, the reported size and the counts a document gives: each
// written as given (told where it is not what the document holds behind it), or each computed
// from what the document holds, as if it were left out (--build --fit).
enum class Sizes : std::uint8_t { kAsGiven, kFitted };

// Reads one document from doc, named docName in messages, and writes the file it describes
// through out. Returns 0 when the file is whole in out (its last bytes written out); 1 when the
// document is refused, with one line on diagnostics saying where and why,
// "velmidor: DOC:LINE:COLUMN: <path in the document>: <what is wrong>"; 2 when doc cannot be
// read, told on diagnostics as by the dump, or when out could not be written (out.failed, told
// by the caller, who knows what out stands for). A size or count the document gives that is not
// what it holds behind it is written as given and told in a line of the same form. After a
// refusal or a failure out holds nothing to be kept. With Sizes::kFitted every size and count
// the document gives is read as any value is, and then computed all the same.
int BuildFFF(std::FILE* doc, const char* docName, FileWriter& out, std::FILE* diagnostics, Sizes sizes = Sizes::kAsGiven);
