// A table row for whole-dump tests: a file built in memory, everything the program prints
// behind its banner, and the exit status. Every suite instantiates DumpCases with its rows.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "system/stream.hpp"
#include "run_program.hpp"

struct DumpCase {
    std::string name;
    fffbuild::Bytes file;
    std::string expected;
    int status;
};

inline void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class DumpCases : public ::testing::TestWithParam<DumpCase> {};

inline std::string CaseName(const ::testing::TestParamInfo<DumpCase>& info) { return info.param.name; }

// The "Dump of file" line of t.fff.
inline std::string Head(long reported) {
    return "Dump of file 't.fff' reported size = " + std::to_string(reported) + "\n";
}

// An unknown chunk that fills a file from behind its header up to offset end, so that what
// follows starts there (at the end of the input buffer, say); and the text it makes.
inline fffbuild::Bytes FillerUpTo(std::size_t end) { return fffbuild::Chunk("ABCD", fffbuild::Filled(end - 16)); }
inline std::string FillerText(std::size_t end) {
    return "Unknown item ID:44434241.\n... skipping " + std::to_string(end - 16) + " bytes.";
}
