// The document of --json as items (velmidor::Document), from the walk.
#pragma once

#include <cstdio>

#include "velmidor.hpp"

namespace velmidor {

// Appends to doc the document of file, named name, as TellFFF tells it as JSON; returns its status.
int ReadInto(Document& doc, std::FILE* file, const char* name, int openError, std::FILE* diagnostics);

}  // namespace velmidor
