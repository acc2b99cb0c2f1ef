// The edit of --set: values of a bank set by the paths of its document, every other byte kept.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../writer/file.hpp"

// Writes through out the FFF file in (named inName in messages) with each edit made, an edit
// being "PATH=VALUE": PATH as the refusals of --build name a value of the document of --json
// (chunks[3].patches[0].layers[0].waves[0].wave.sample_ratio, chunks[0].text), VALUE that value
// in JSON, read and refused as --build reads and refuses it. A value of a record, a header, the
// reported size, a text, points or bytes may be set. Every byte of in that no edit names is
// written as it stands, but for the sizes and counts around a value whose length the edit
// changes (a text, a list of points, bytes), which are made what their chunk or list holds then.
// A size or count set as given that is not what it holds is written all the same, and told.
//
// in is read twice; one that cannot be read again from where it began (a pipe) is copied into a
// scratch file first. Returns 0 when the file is whole in out; 1 when an edit is refused (a path
// that names nothing, or nothing that can be set; a value refused), each told in one line on
// diagnostics, "velmidor: <path>: <what is wrong>", and nothing kept in out; 2 when in cannot be
// read, told as by the dump, or when out could not be written (out.failed, told by the caller).
int SetFFF(std::FILE* in, const char* inName, const std::vector<std::string>& edits, FileWriter& out, std::FILE* diagnostics);
