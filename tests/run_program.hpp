// Runs the velmidor program as a user would and collects what it printed and its status.
#pragma once

#include <string>
#include <vector>

#include "../examples/fff_builder.hpp"

struct RunResult {
    std::string out;  // standard output, whole
    std::string err;  // standard error, whole
    int status;       // exit status 0..255, or 1000 + signal number if it was killed
};

// Runs velmidor with args in directory dir, with standard input from stdinPath (or
// /dev/null) and standard output into stdoutPath (or a file that is read back).
RunResult RunVelmidor(const std::vector<std::string>& args, const std::string& dir = ".",
                      const std::string& stdinPath = "/dev/null", const std::string& stdoutPath = "");

// Writes bytes to a file named t.fff in a fresh folder and dumps it from there, so the
// "Dump of file" line reads 't.fff'.
RunResult DumpBytes(const fffbuild::Bytes& bytes);

// A fresh empty folder for one test.
std::string MakeTempDir();

void WriteBytes(const std::string& path, const fffbuild::Bytes& bytes);
std::string ReadWholeFile(const std::string& path);

// The banner line every run starts with.
inline const std::string kBanner = "Velmidor  version 1.0 Copyright (c) 2026 the Velmidor developers\n";
