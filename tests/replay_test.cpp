// Every kept input (the fuzzer's seeds and every input that ever crashed or hung the
// program) is dumped by the program on every build: it must end with one of the program's
// own statuses, say nothing on standard error, and end its text the way that status says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.hpp"

namespace {

TEST(Replay, KeptInputsEndCleanly) {
    int replayed = 0;
    for (const char* folder : {"fuzz/seeds", "fuzz/regressions"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(VELMIDOR_SOURCE_DIR) + "/" + folder)) {
            if (entry.path().extension() != ".fff") continue;
            SCOPED_TRACE(entry.path().string());
            const RunResult r = RunVelmidor({entry.path().string()});
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out.rfind(kBanner, 0), 0u);
            if (r.status == 0) {
                EXPECT_TRUE(r.out.size() >= 2 && r.out.compare(r.out.size() - 2, 2, ".\n") == 0);
            } else {
                EXPECT_TRUE(r.status == 255 || r.status == 254) << "status " << r.status;
                EXPECT_NE(r.out.rfind("ERROR: "), std::string::npos);
            }
            ++replayed;
        }
    }
    EXPECT_GE(replayed, 10);
}

}  // namespace
