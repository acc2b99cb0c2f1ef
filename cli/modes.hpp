// The modes of the command line: what each is called, the options and files it takes, and the
// function that runs it. A mode is one line of the table in modes.cpp and a function of this
// room that opens its files and hands them to the room that does the work (dump/ or writer/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

// The standard streams of a run. in is nullptr for the process's own standard input, made
// binary only when a file named "-" is read from it.
struct Streams {
    std::FILE* in;
    std::FILE* out;
    std::FILE* err;
};

// An option of a mode, given behind the mode and before its files.
struct Option {
    std::string_view name;     // "--list"
    std::string_view letter;   // "-l", or empty
    std::string_view summary;  // its line in the usage text
};

struct Mode;

// A command line read: the mode, the options given, and the arguments that name its files.
struct Call {
    const Mode* mode;
    std::uint32_t options;  // bit i: the mode's option i was given
    int first;              // the argument index of the first file
    int count;              // how many files
    Streams streams;

    bool Has(std::size_t option) const { return (options >> option & 1u) != 0; }
};

// Runs a call and returns the exit status, every line on standard error told.
using RunMode = int (*)(const Call& call);

struct Mode {
    std::string_view name;      // its first argument, "--check"; empty for the dump of one file
    std::string_view operands;  // its files, as the usage text names them: "FILE...", "DOC OUT"
    std::string_view summary;   // its line in the usage text
    int least;                  // the files it takes: at least least,
    int most;                   // and at most most (-1: no limit)
    std::string_view count;     // the files it takes, in the words of a refusal
    std::span<const Option> options;
    bool oneOption;             // at most one of its options in a run
    RunMode run;
};

// Every mode, the dump of one file first.
extern const std::span<const Mode> kModes;

// The modes' runs, each in the file of this room that tells or writes what it does.
int RunDump(const Call& call);    // tell.cpp
int RunJson(const Call& call);    // tell.cpp
int RunCheck(const Call& call);   // tell.cpp
int RunBuild(const Call& call);   // write.cpp
int RunRepair(const Call& call);  // write.cpp
int RunSet(const Call& call);     // set.cpp
int RunDiff(const Call& call);    // diff.cpp

// The options of --check, by their place in its table.
enum CheckOption : std::uint8_t { kCheckList, kCheckJson };

// The option of --build, and of --diff.
enum BuildOption : std::uint8_t { kBuildFit };
enum DiffOption : std::uint8_t { kDiffJson };
