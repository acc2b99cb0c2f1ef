// Every kept input (the fuzzer's seeds and every input that ever crashed or hung the program)
// is dumped by the program on every build and compared, byte for byte, with the expected dump,
// status and document kept beside it (NAME.txt, NAME.status and NAME.json, written by the
// examples target). Its JSON document tells the same dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "json_render.hpp"
#include "run_program.hpp"

namespace {

TEST(Replay, KeptInputsDumpAsTheirExpectedDumps) {
    int replayed = 0;
    for (const char* folder : {"fuzz/seeds", "fuzz/regressions"}) {
        const std::string dir = std::string(VELMIDOR_SOURCE_DIR) + "/" + folder;
        for (const auto& entry : std::filesystem::directory_iterator(PathOf(dir))) {
            if (entry.path().extension() != ".fff") continue;
            const std::string stem = entry.path().stem().string();
            SCOPED_TRACE(std::string(folder) + "/" + stem + ".fff");
            const std::string expected = ReadWholeFile(dir + "/" + stem + ".txt");
            const std::string status = ReadWholeFile(dir + "/" + stem + ".status");
            ASSERT_FALSE(expected.empty() || status.empty())
                << "no expected dump beside it: cmake --build build --target examples writes them";
            const RunResult r = RunVelmidor({stem + ".fff"}, {.dir = dir});
            EXPECT_EQ(r.out, expected);
            EXPECT_EQ(r.status, std::atoi(status.c_str()));
            EXPECT_EQ(r.err, "");

            const RunResult j = RunVelmidor({"--json", stem + ".fff"}, {.dir = dir});
            EXPECT_TRUE(j.out == ReadWholeFile(dir + "/" + stem + ".json")) << "not the document kept beside it";
            ASSERT_FALSE(j.out.empty());
            EXPECT_EQ(j.out.find('\n'), j.out.size() - 1);
            EXPECT_EQ(kBanner + jsonrender::RenderText(jsonrender::json::parse(j.out)), expected);
            EXPECT_EQ(j.status, r.status);
            ++replayed;
        }
    }
    EXPECT_GE(replayed, 13);
}

}  // namespace
