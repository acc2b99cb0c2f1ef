// The program's tellers run in this process, on bytes in a scratch file, for tests that run
// them on hundreds of files: the check's lines and the JSON document, the repair's status, lines
// and bytes, and the file the builder writes from a document; and the whole command line, for
// tests of what it does with its arguments rather than of the program's start.
#pragma once

#include <string>
#include <vector>

#include "dump/diff.hpp"
#include "examples/fff_builder.hpp"
#include "writer/build.hpp"
#include "run_program.hpp"

// The check of bytes named name, as main tells it.
std::string CheckInProcess(const fffbuild::Bytes& bytes, const std::string& name = "t.fff");

// The same as --check --json and --check --list tell it.
std::string CheckJsonInProcess(const fffbuild::Bytes& bytes, const std::string& name = "t.fff");
std::string CheckListInProcess(const fffbuild::Bytes& bytes, const std::string& name = "t.fff");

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

struct InProcess {
    std::string dir = ".";       // the folder it runs in
    std::string input = {};      // what standard input holds
    std::string outPath = {};    // standard output, an existing file or device; empty: a fresh
                                 // file that is read back
};

// The command line run with args in this process, as the program runs it, with standard input,
// output and error of its own: what it printed and its status, as RunVelmidor gives them. It
// may not write OUT to standard output, which is the process's own.
RunResult RunInProcess(const std::vector<std::string>& args, const InProcess& options = {});
