// File names that are not plain ASCII, through the program in every mode. A name stands in the
// text dump byte for byte; on standard error and in the check's lines it is escaped where a byte
// would break the line or drive a terminal (the C0 and C1 controls, and the bytes 0x80 to 0x9F
// that are no part of a UTF-8 character); in a JSON document it is UTF-8, each byte that is no
// part of a character there made U+FFFD.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "json_render.hpp"
#include "run_program.hpp"

using namespace fffbuild;
using jsonrender::json;

namespace {

#ifdef _WIN32
TEST(Names, EveryModeWritesThemAsItsOwnFormSays) {
    GTEST_SKIP() << "a Windows file name is UTF-16: it cannot hold bytes that are not UTF-8, nor control characters";
}
#else
struct Name {
    const char* what;
    std::string bytes;    // the name
    std::string escaped;  // as standard error and the check write it
    std::string utf8;     // as a document's path
};

const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

std::vector<Name> Names() {
    return {
        // Not UTF-8: overlong forms, surrogates, above U+10FFFF, a lead byte that never is one.
        {"overlong two-byte C0", "n\xC0\xAF", "n\xC0\xAF", "n" + kBad + kBad},
        {"overlong two-byte C1", "n\xC1\xBF", "n\xC1\xBF", "n" + kBad + kBad},
        {"overlong three-byte", "n\xE0\x9F\xBF", "n\xE0\\x9F\xBF", "n" + kBad + kBad + kBad},
        {"overlong four-byte", "n\xF0\x8F\xBF\xBF", "n\xF0\\x8F\xBF\xBF", "n" + kBad + kBad + kBad + kBad},
        {"first surrogate", "n\xED\xA0\x80", "n\xED\xA0\\x80", "n" + kBad + kBad + kBad},
        {"last surrogate", "n\xED\xBF\xBF", "n\xED\xBF\xBF", "n" + kBad + kBad + kBad},
        {"above U+10FFFF", "n\xF4\x90\x80\x80", "n\xF4\\x90\\x80\\x80", "n" + kBad + kBad + kBad + kBad},
        {"lead byte F5", "n\xF5\x80\x80\x80", "n\xF5\\x80\\x80\\x80", "n" + kBad + kBad + kBad + kBad},
        // Cut short by the end of the name, or by a byte that is not a continuation.
        {"two-byte cut at the end", "n\xC3", "n\xC3", "n" + kBad},
        {"three-byte cut at the end", "n\xE2\x82", "n\xE2\\x82", "n" + kBad + kBad},
        {"four-byte cut at the end", "n\xF0\x9F\x98", "n\xF0\\x9F\\x98", "n" + kBad + kBad + kBad},
        {"bad second byte", "n\xE2(\xA1", "n\xE2(\xA1", "n" + kBad + "(" + kBad},
        {"second byte a lead", "n\xC3\xC3\xA9", "n\xC3\xC3\xA9", "n" + kBad + "\xC3\xA9"},
        {"bad third byte", "n\xE2\x82(", "n\xE2\\x82(", "n" + kBad + kBad + "("},
        {"bad fourth byte", "n\xF0\x9F\x98(", "n\xF0\\x9F\\x98(", "n" + kBad + kBad + kBad + "("},
        {"lone C0 at the end", "n\xC0", "n\xC0", "n" + kBad},
        {"DEL behind a sequence it cuts", "n\xC3\x7F", "n\xC3\\x7F", "n" + kBad + "\x7F"},
        {"lone continuation bytes", "n\x80\x9F\xA0\xBF\xFF", "n\\x80\\x9F\xA0\xBF\xFF", "n" + kBad + kBad + kBad + kBad + kBad},
        // The edges of UTF-8, which stand as they are.
        {"U+0080 to U+07FF", "n\xC2\xA0\xDF\xBF", "n\xC2\xA0\xDF\xBF", "n\xC2\xA0\xDF\xBF"},
        {"U+0800 and U+D7FF", "n\xE0\xA0\x80\xED\x9F\xBF", "n\xE0\xA0\x80\xED\x9F\xBF", "n\xE0\xA0\x80\xED\x9F\xBF"},
        {"U+E000 and U+FFFF", "n\xEE\x80\x80\xEF\xBF\xBF", "n\xEE\x80\x80\xEF\xBF\xBF", "n\xEE\x80\x80\xEF\xBF\xBF"},
        {"U+10000 and U+10FFFF", "n\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "n\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "n\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"copyright sign, A with macron, Cyrillic", "\xC2\xA9-\xC4\x80-\xD0\x94\xD0\xB5\xD0\xBC\xD0\xBE",
         "\xC2\xA9-\xC4\x80-\xD0\x94\xD0\xB5\xD0\xBC\xD0\xBE", "\xC2\xA9-\xC4\x80-\xD0\x94\xD0\xB5\xD0\xBC\xD0\xBE"},
        // The controls: C1 as characters, C0 and DEL as bytes.
        {"C1 controls", "n\xC2\x80\xC2\x9B\xC2\x9F", "n\\xC2\\x80\\xC2\\x9B\\xC2\\x9F", "n\xC2\x80\xC2\x9B\xC2\x9F"},
        {"C0 controls and DEL", "n\x01\x1B\x1F\x7F", "n\\x01\\x1B\\x1F\\x7F", "n\x01\x1B\x1F\x7F"},
        {"line break, tab, carriage return", "n\n\t\r", "n\\n\\t\\r", "n\n\t\r"},
        {"quote, backslash, apostrophe", "n\"\\'", "n\"\\'", "n\"\\'"},
    };
}

// One file of each name holding an unknown chunk, and beside it one of the same name that is not
// there (in folder no/), told in each mode; and a document of that name that --build refuses.
TEST(Names, EveryModeWritesThemAsItsOwnFormSays) {
    const TempDir dir;
    std::filesystem::create_directory(dir.path + "/docs");
    const std::string noFile = std::strerror(ENOENT);
    for (const Name& n : Names()) {
        SCOPED_TRACE(n.what);
        const std::string missing = "no/" + n.bytes;
        WriteBytes(dir.path + "/" + n.bytes, File(Chunk("ABCD", {})));

        const RunResult text = RunVelmidor({n.bytes}, {.dir = dir.path});
        EXPECT_EQ(text.out, kBanner + "Dump of file '" + n.bytes + "' reported size = 8\nUnknown item ID:44434241.\n.\n");
        EXPECT_EQ(text.err, "");
        const RunResult absent = RunVelmidor({missing}, {.dir = dir.path});
        EXPECT_EQ(absent.out, kBanner + "ERROR: Cannot open '" + missing + "'.\n");
        EXPECT_EQ(absent.err, "velmidor: cannot open 'no/" + n.escaped + "': " + noFile + "\n");

        const RunResult check = RunVelmidor({"--check", n.bytes, missing}, {.dir = dir.path});
        EXPECT_EQ(check.out, n.escaped + ":8: warning: unknown chunk 'ABCD' (44434241) of 0 bytes, passed over\n" +
                                 "no/" + n.escaped + ": error: cannot be opened: " + noFile + "\n" + "1 of 2 files have errors\n");
        EXPECT_EQ(check.err, absent.err);

        const RunResult told = RunVelmidor({"--json", n.bytes, missing}, {.dir = dir.path});
        std::istringstream lines(told.out);
        std::string first;
        std::string second;
        ASSERT_TRUE(std::getline(lines, first) && std::getline(lines, second)) << told.out;
        EXPECT_EQ(json::parse(first).at("path"), n.utf8);
        const json failed = json::parse(second);
        EXPECT_EQ(failed.at("path"), "no/" + n.utf8);
        EXPECT_EQ(failed.at("error").at("text"), "ERROR: Cannot open 'no/" + n.utf8 + "'.");
        EXPECT_EQ(told.err, absent.err);

        const RunResult unread = RunVelmidor({"--build", missing, "out.fff"}, {.dir = dir.path});
        EXPECT_EQ(unread.err, absent.err);
        WriteBytes(dir.path + "/docs/" + n.bytes, Text("{}"));
        const RunResult refused = RunVelmidor({"--build", "docs/" + n.bytes, "out.fff"}, {.dir = dir.path});
        EXPECT_EQ(refused.err, "velmidor: docs/" + n.escaped +
                                   ":1:2: the document: format is missing: this is not a document of velmidor --json\n");
        EXPECT_EQ(refused.status, 1);
    }
}
#endif

}  // namespace
