// The builder: the FFF file that a JSON document of velmidor --json describes, the inverse of
// the JSON teller. Every value of the document is written as it stands; a chunk's size, the
// reported size and the counts the lists carry are computed where the document leaves them out.
#pragma once

#include <cstdio>

// Reads one document from doc, named docName in messages, and writes the file it describes to
// out, which stays open. Returns 0 when the file is whole in out (written out and flushed); 1
// when the document is refused, with one line on diagnostics saying where and why,
// "velmidor: DOC:LINE:COLUMN: <path in the document>: <what is wrong>"; 2 when doc cannot be
// read or out cannot be written, told on diagnostics as by the dump, outName naming out. After
// a refusal or a failure out holds nothing to be kept.
int BuildFFF(std::FILE* doc, const char* docName, std::FILE* out, const char* outName, std::FILE* diagnostics);
