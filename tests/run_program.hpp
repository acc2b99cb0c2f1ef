// Runs the velmidor program as a user would and collects what it printed and its status.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "../examples/fff_builder.hpp"

struct RunResult {
    std::string out;  // standard output, whole
    std::string err;  // standard error, whole
    int status;       // exit status 0..255, or 1000 + signal number if it was killed
};

struct RunOptions {
    std::string dir = ".";         // the folder it runs in
    std::string stdinPath = {};    // standard input; empty: the null device
    std::string stdoutPath = {};   // standard output; empty: a file that is read back
    std::size_t stackLimit = 0;    // the child's stack limit in bytes; 0: as the tests run
};

RunResult RunVelmidor(const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh empty folder, removed with everything in it when the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
};

// Writes bytes to a file named t.fff in a fresh folder and dumps it from there, so the
// "Dump of file" line reads 't.fff'.
RunResult DumpBytes(const fffbuild::Bytes& bytes);

void WriteBytes(const std::string& path, const fffbuild::Bytes& bytes);
std::string ReadWholeFile(const std::string& path);

// The banner line every run starts with.
inline const std::string kBanner = "Velmidor  version 1.0 Copyright (c) 2026 the Velmidor developers\n";
