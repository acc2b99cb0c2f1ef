// The memory of a run of the walk, the builder or the repair: every buffer they write through,
// made once for the run, outside the walk, which allocates nothing itself. Each thread runs in
// the workspace it has been given, so runs in two threads share nothing; code that gives none
// (the tests, the fuzzers) runs in the program's one default workspace.
#pragma once

#include <cstddef>

#include "output.hpp"
#include "stream.hpp"

// The file being written (writer/file.cpp), the repair's lines for standard error and the
// document the builder reads (one byte more for the NUL behind its last byte).
constexpr std::size_t kFileBufferSize = std::size_t{1} << 18;
constexpr std::size_t kLinesBufferSize = std::size_t{1} << 16;
constexpr std::size_t kDocBufferSize = std::size_t{1} << 16;
// A piece of a file that cannot be read twice, on its way into a scratch file (dump/held.hpp).
constexpr std::size_t kCopyBufferSize = std::size_t{1} << 16;

struct Workspace {
    DumpOutput output;
    unsigned char input[kStreamBufferSize];
    unsigned char file[kFileBufferSize];
    char lines[kLinesBufferSize];
    char doc[kDocBufferSize + 1];
    char copy[kCopyBufferSize];
    bool checkLinesInJson;  // the check's lines are JSON's, whose texts are escaped again
};

// The workspace of this thread's run.
Workspace& Work();

// Makes workspace this thread's until the scope ends, then gives back the one before.
struct WorkspaceScope {
    explicit WorkspaceScope(Workspace& workspace);
    ~WorkspaceScope();
    WorkspaceScope(const WorkspaceScope&) = delete;
    WorkspaceScope& operator=(const WorkspaceScope&) = delete;

    Workspace* before;
};
