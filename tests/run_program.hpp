// Runs the velmidor program as a user would and collects what it printed and its status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../examples/fff_builder.hpp"

struct RunResult {
    std::string out;  // standard output, whole
    std::string err;  // standard error, whole
    int status;       // exit status 0..255 (on Windows its low 8 bits, as a shell there shows
                      // them), or 1000 + signal number if it was killed
};

struct RunOptions {
    std::string dir = ".";         // the folder it runs in
    std::string stdinPath = {};    // standard input; empty: the null device
    std::string stdinPipe = {};    // if not empty: standard input is a pipe that brings these
                                   // bytes (at most 64 KiB), then its end
    std::string stdoutPath = {};   // standard output, an existing file or device; empty: a
                                   // fresh file that is read back
    std::size_t stackLimit = 0;    // the child's stack limit in bytes (not on Windows); 0: none
    int openFilesLimit = 0;        // how many files the child may have open at once, as
                                   // ulimit -n (not on Windows); 0: no limit of the test's own
    bool stderrToStdout = false;   // standard error goes where standard output goes, as 2>&1
    bool closeStdin = false;       // standard input is closed (not on Windows)
    bool closeStdout = false;      // standard output is closed (not on Windows)
    bool closeStderr = false;      // standard error is closed (not on Windows)
    std::uint64_t fileSizeLimit = 0;  // the largest file the child may write, as ulimit -f (not on
                                      // Windows); 0: no limit of the test's own
    bool faultShim = false;        // the fault library is preloaded (tests/fault_shim.cpp; not on
                                   // Windows), with environment choosing its faults
    std::vector<std::string> environment = {};  // NAME=value added to the program's environment
};

// Whether the fault library can be preloaded into the program here.
bool HaveFaultShim();

// Arguments and paths are UTF-8, on every system.
RunResult RunVelmidor(const std::vector<std::string>& args, const RunOptions& options = {});

// The command line that starts the program with args: through the emulator of a cross build.
std::vector<std::string> ProgramCommand(const std::vector<std::string>& args);

// A fresh empty folder, removed with everything in it when the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
};

// Writes bytes to a file named t.fff in a fresh folder and dumps it from there, so the
// "Dump of file" line reads 't.fff'; mode, if given, is the argument before the file name.
RunResult DumpBytes(const fffbuild::Bytes& bytes, const std::string& mode = {});

// The file system's path for a UTF-8 path.
std::filesystem::path PathOf(const std::string& utf8);

void WriteBytes(const std::string& path, const fffbuild::Bytes& bytes);

// A new empty file, open for writing and reading, that is gone once it is closed. (Windows'
// tmpfile makes its names in the root of the drive, where test programs running side by side
// take the same ones.)
std::FILE* ScratchFile();
std::string ReadWholeFile(const std::string& path);

// Whether the tests run under wine, which passes Linux device names such as /dev/full through
// to Linux.
bool RunningUnderWine();

// The banner line every run of the text dump starts with.
inline const std::string kBanner = "Velmidor  version 1.0 Copyright (c) 2026 the Velmidor developers\n";
// The usage text: on standard output for --help, on standard error wherever the command line is
// refused.
inline const std::string kUsageText =
    "usage: velmidor FILE              dump one FFF file as text\n"
    "       velmidor --json FILE...    tell each file as a JSON document, a line each\n"
    "       velmidor --check [OPTION] FILE...\n"
    "                                  say whether each file is what it claims, and where not\n"
    "           -l, --list             only the names of the files with errors, one a line\n"
    "               --json             each finding, and each file's status, as a line of JSON\n"
    "       velmidor --build [OPTION] DOC OUT\n"
    "                                  write the FFF file the JSON document DOC describes\n"
    "               --fit              every size and count computed from what DOC holds\n"
    "       velmidor --repair IN OUT   write the sound file that holds what the damaged file IN holds whole\n"
    "       velmidor --set IN OUT PATH=VALUE...\n"
    "                                  write IN with the value of each path set, every other byte kept\n"
    "       velmidor --diff [OPTION] A B\n"
    "                                  tell how the FFF files A and B differ, record by record\n"
    "               --json             each difference as a line of JSON\n"
    "       velmidor --help, -h        this text, on standard output\n"
    "       velmidor --version         the version\n"
    "       Options stand behind the mode and before its files; -- ends them. As FILE, DOC or IN,\n"
    "       - is standard input; as OUT, standard output. A file named like an option is given\n"
    "       as ./NAME. See man velmidor.\n";
// The dump's own usage text, on standard output behind the banner where no mode is named.
inline const std::string kUsage =
    "Usage: Velmidor fffFile.fff\nThis program will print information about contents and structure\n"
    "of FFF file. Supported is FFF version 1.0 from GIPC 1.11\n";
