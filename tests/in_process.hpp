// The program's tellers run in this process, on bytes in a scratch file, for tests that run
// them on hundreds of files: the check's lines and the JSON document, the repair's status, lines
// and bytes, and the file the builder writes from a document.
#pragma once

#include <string>

#include "examples/fff_builder.hpp"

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
Built BuildInProcess(const std::string& document);
