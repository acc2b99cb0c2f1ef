// The program's tellers run in this process, on bytes in a scratch file, for tests that run
// them on hundreds of files: the check's lines and the JSON document, the repair's status, lines
// and bytes, and the file the builder writes from a document.
#pragma once

#include <string>
#include <vector>

#include "dump/diff.hpp"
#include "examples/fff_builder.hpp"
#include "writer/build.hpp"

// The check of bytes named name, as main tells it.
std::string CheckInProcess(const fffbuild::Bytes& bytes, const std::string& name = "t.fff");

// The JSON document of bytes named name, as --json tells it.
std::string JsonInProcess(const fffbuild::Bytes& bytes, const std::string& name = "t.fff");

struct Repaired {
    int status;
    std::string lines;  // standard error
    std::string bytes;  // OUT
};

// The repair of bytes named name, its file written into memory.
Repaired RepairInProcess(const fffbuild::Bytes& bytes, const std::string& name = "t.fff");

struct Built {
    int status;
    std::string lines;  // standard error
    std::string bytes;  // OUT
};

// The file the builder writes from document, named d.json, its file written into memory.
Built BuildInProcess(const std::string& document, Sizes sizes = Sizes::kAsGiven);

// The file --set writes from the bytes named name with edits made, written into memory.
Built SetInProcess(const fffbuild::Bytes& bytes, const std::vector<std::string>& edits, const std::string& name = "t.fff");

struct Compared {
    int status;
    std::string lines;  // standard output
    std::string told;   // standard error
};

// The differences --diff tells of the bytes a and b, named a.fff and b.fff.
Compared DiffInProcess(const fffbuild::Bytes& a, const fffbuild::Bytes& b, DiffForm form = DiffForm::kText);
