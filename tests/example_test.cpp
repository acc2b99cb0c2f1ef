// The bundled example dumps exactly as its committed dump, read and checked once by eye.
#include <gtest/gtest.h>

#include "run_program.hpp"

namespace {

TEST(Example, DumpOfTheDemoFileIsTheCommittedOne) {
    const RunResult r = RunVelmidor({"examples/demo.fff"}, {.dir = VELMIDOR_SOURCE_DIR});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/examples/demo.txt"));
}

}  // namespace
