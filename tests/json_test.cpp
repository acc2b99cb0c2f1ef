// The JSON form. Every whole-dump case of the suite is told again with --json: the output is
// one document on one line, read by a real parser, and the renderer written from docs/json.md
// turns it back into the text dump, which must be the text mode's byte for byte. That proves
// the document complete; the rest are the edges of the form and the command line of the modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dump/dump.hpp"
#include "system/output.hpp"
#include "dump_case.hpp"
#include "examples/seeds.hpp"
#include "json_render.hpp"

using namespace fffbuild;
using jsonrender::json;

namespace {

// The exit status of a run as its document gives it: 255 and 254 are -1 and -2.
int SignedStatus(int status) { return status > 127 ? status - 256 : status; }

// The documents of a run's standard output, one a line, each checked to be one whole document.
std::vector<json> Documents(const std::string& out) {
    std::vector<json> documents;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the output does not end with a line break";
            break;
        }
        // Every key once in its object: a parser would keep only one value of a repeated key.
        std::vector<std::vector<std::string>> keys;
        const json document = json::parse(out.substr(at, end - at), [&](int, json::parse_event_t event, json& parsed) {
            if (event == json::parse_event_t::object_start) keys.emplace_back();
            if (event == json::parse_event_t::object_end) keys.pop_back();
            if (event == json::parse_event_t::key) {
                const std::string key = parsed.get<std::string>();
                EXPECT_EQ(std::count(keys.back().begin(), keys.back().end(), key), 0) << "the key " << key << " twice";
                keys.back().push_back(key);
            }
            return true;
        });
        EXPECT_EQ(document.at("format"), "velmidor");
        EXPECT_EQ(document.at("version"), 2);
        EXPECT_EQ(document.begin().key(), "format");
        EXPECT_EQ((--document.end()).key(), "status");
        documents.push_back(document);
        at = end + 1;
    }
    return documents;
}

// The keys docs/json.md describes: those in backquotes in the first column of its tables.
const std::set<std::string>& DocumentedKeys() {
    static const std::set<std::string> keys = [] {
        std::set<std::string> found;
        const std::string guide = ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/docs/json.md");
        std::size_t at = 0;
        while ((at = guide.find("\n| `", at)) != std::string::npos) {
            const std::size_t end = guide.find(" |", at + 3);
            const std::string cell = guide.substr(at + 3, end - at - 3);
            for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
                const std::size_t close = cell.find('`', open + 1);
                found.insert(cell.substr(open + 1, close - open - 1));
                open = close;
            }
            at = end;
        }
        return found;
    }();
    return keys;
}

void ExpectKeysDocumented(const json& value) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            EXPECT_TRUE(DocumentedKeys().count(key) != 0) << "docs/json.md does not describe the key " << key;
            ExpectKeysDocumented(member);
        }
    } else if (value.is_array()) {
        for (const json& element : value) ExpectKeysDocumented(element);
    }
}

}  // namespace

TEST_P(DumpCases, JsonRebuildsTheTextDump) {
    const DumpCase& c = GetParam();
    const RunResult r = DumpBytes(c.file, "--json");
    const std::vector<json> documents = Documents(r.out);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(jsonrender::RenderText(documents[0]), c.expected);
    ExpectKeysDocumented(documents[0]);
    EXPECT_EQ(documents[0].at("path"), "t.fff");
    EXPECT_EQ(documents[0].at("status"), SignedStatus(c.status));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
}

namespace {

struct Told {
    std::string out;
    std::string err;
    int status;
};

std::string ReadBack(std::FILE* file) {
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    if (std::fread(text.data(), 1, text.size(), file) != text.size()) ADD_FAILURE() << "cannot read back";
    std::fclose(file);
    return text;
}

// Tells bytes, named name, in one way, in this process, as main would; with leadIn already in
// the output buffer, and a file that cannot be opened where bytes is nullptr.
Told TellBytes(Telling how, const Bytes* bytes, const std::string& name, std::string_view leadIn) {
    std::FILE* in = nullptr;
    if (bytes != nullptr) {
        in = ScratchFile();
        EXPECT_EQ(std::fwrite(bytes->data(), 1, bytes->size(), in), bytes->size());
        std::rewind(in);
    }
    std::FILE* out = ScratchFile();
    std::FILE* err = ScratchFile();
    SetOutputSink(out);
    Print<"%s">(leadIn);
    const int status = TellFFF(how, in, name.c_str(), in == nullptr ? ENOENT : 0, err);
    const bool within = dumpOutput.used <= kOutputBufferSize;
    EXPECT_TRUE(FlushOutput());
    SetOutputSink(nullptr);
    if (in != nullptr) std::fclose(in);
    Told told{ReadBack(out), ReadBack(err), status};
    if (!within) told.out = "the output buffer was overrun";
    return told;
}

// Tells bytes, named t.fff, in one way, in this process, as main would.
Told TellBytes(Telling how, const Bytes& bytes) { return TellBytes(how, &bytes, "t.fff", {}); }

// A program of a thousand patches, each with a layer and a wave: a document of many output
// buffers, written a chunk's head at a time, that tells the text dump of the same bytes.
TEST(Json, ALargeProgramIsOneWholeDocument) {
    Bytes patches;
    for (int i = 0; i < 1000; ++i) {
        const Bytes patch = Chunk("PTCH", Join({Patch({.id = {2, static_cast<std::int16_t>(i)}, .nlayers = 1}),
                                                Chunk("LAYR", Join({Layer({.nwaves = 1}), Chunk("WAVE", Wave({.size = static_cast<std::uint32_t>(i)}))}))}));
        patches.insert(patches.end(), patch.begin(), patch.end());
    }
    const Bytes file = File(Chunk("PROG", Join({Program({.id = {1, 1}, .version = {1, 0}}), patches})));
    const Told told = TellBytes(Telling::kJson, file);
    ASSERT_GT(told.out.size(), 8 * kOutputBufferSize);
    const std::vector<json> documents = Documents(told.out);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].at("chunks").at(0).at("patches").size(), 1000u);
    const std::string text = TellBytes(Telling::kText, file).out;
    const std::string rendered = jsonrender::RenderText(documents[0]);
    EXPECT_TRUE(rendered == text) << "the text the document tells differs from the dump, from byte "
                                  << std::mismatch(rendered.begin(), rendered.end(), text.begin(), text.end()).first - rendered.begin();
}

// The example cut short at every byte: each is one valid document, and the text it tells is the
// text dump of the same bytes.
TEST(Json, ExampleCutAtEveryByteIsOneWholeDocument) {
    const Bytes demo = DemoFile();
    for (std::size_t length = 0; length <= demo.size(); ++length) {
        SCOPED_TRACE(length);
        const Bytes cut(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(length));
        const Told text = TellBytes(Telling::kText, cut);
        const Told told = TellBytes(Telling::kJson, cut);
        const std::vector<json> documents = Documents(told.out);
        ASSERT_EQ(documents.size(), 1u);
        ASSERT_EQ(jsonrender::RenderText(documents[0]), text.out);
        ASSERT_EQ(documents[0].at("status"), text.status);
        ASSERT_EQ(told.status, text.status);
    }
}

// Texts from the file come through byte for byte, whatever the bytes; the path is UTF-8, and a
// byte of it that is not becomes U+FFFD.
TEST(Json, TextsKeepEveryByteAndThePathIsUtf8) {
    // The control characters, the quote and the backslash, NUL, and bytes above 0x7F, among
    // them the two of a UTF-8 character, which stay two characters.
    std::string every;
    for (int b = 1; b < 0x20; ++b) every += static_cast<char>(b);
    every += std::string("\"\\/A\x7F\0\x80\x9B\xFF\xC3\xA9", 11);
    const Told told = TellBytes(Telling::kJson, File(Join({Chunk("CPRT", Text(every)), Chunk("\"\\\n\xE9", {})})));
    const std::vector<json> documents = Documents(told.out);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(jsonrender::BytesOf(documents[0].at("chunks").at(0).at("text")), every);
    EXPECT_EQ(jsonrender::BytesOf(documents[0].at("chunks").at(1).at("chunk")), "\"\\\n\xE9");
    // And each is written as the documents say, character for character.
    EXPECT_NE(told.out.find(R"("text":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000B\f\r\u000E\u000F\u0010)"
                            R"(\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001A\u001B\u001C\u001D\u001E\u001F\"\\/A)"
                            "\x7F\\u0000\xC2\x80\xC2\x9B\xC3\xBF\xC3\x83\xC2\xA9\""),
              std::string::npos)
        << told.out;

#ifndef _WIN32  // a Windows file name is UTF-16, so it cannot hold a byte that is not UTF-8
    const TempDir dir;
    const std::string name = "d\xC3\xA9mo-\xFF.fff";
    WriteBytes(dir.path + "/" + name, File({}));
    const RunResult r = RunVelmidor({"--json", name}, {.dir = dir.path});
    const std::vector<json> named = Documents(r.out);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].at("path"), "d\xC3\xA9mo-\xEF\xBF\xBD.fff");
    EXPECT_EQ(r.status, 0);
#endif
}

// Every text a document holds, with the widest of its characters, started at each of the last
// places of the 64 KiB output buffer: the room checked before each character must hold all of
// it (\u001F, U+FFFD for a byte of the path, two bytes for one of the file). And texts that
// make more than the whole buffer: a path of 20,000 escaped characters.
TEST(Json, EveryTextAtTheEndOfTheBufferIsWhole) {
    const std::string path = "\x1F\xF0\x9F\x98\x80\xFF\"\\-\xC3\xA9";
    std::string escapes;
    for (int b = 0; b < 0x20; ++b) escapes += static_cast<char>(b);
    escapes += "\"\\\x7F\x80\xFF";
    const Bytes demo = DemoFile();
    Bytes file = File(Join({Chunk("CPRT", Text(escapes)), Chunk("DATA", Join({Bytes{1, 0, 2, 0}, Text(escapes)})),
                            Chunk("\"\\\x01\xE9", Bytes{0xAB, 0xCD, 0xEF}), Bytes(demo.begin() + 8, demo.end())}));
    file.resize(file.size() - 3);  // the last chunk cut short: the error and the rest are told too
    const std::string filler(kOutputBufferSize, '.');
    for (const Bytes* bytes : {static_cast<const Bytes*>(&file), static_cast<const Bytes*>(nullptr)}) {
        const Told whole = TellBytes(Telling::kJson, bytes, path, {});
        const std::vector<json> documents = Documents(whole.out);
        ASSERT_EQ(documents.size(), 1u);
        EXPECT_EQ(documents[0].at("path"), "\x1F\xF0\x9F\x98\x80\xEF\xBF\xBD\"\\-\xC3\xA9");
        for (std::size_t left = 0; left <= whole.out.size() + 1; ++left) {
            const std::string_view before(filler.data(), kOutputBufferSize - left);
            const Told told = TellBytes(Telling::kJson, bytes, path, before);
            if (told.out != std::string(before) + whole.out) {
                ADD_FAILURE() << "the document of " << (bytes == nullptr ? "a file not opened" : "the file") << " started " << left
                              << " bytes before the end of the buffer differs";
                break;
            }
        }
    }

    std::string longPath;
    for (int i = 0; i < 10000; ++i) longPath += "\x01\xFF";
    std::string longUtf8;
    for (int i = 0; i < 10000; ++i) longUtf8 += "\x01\xEF\xBF\xBD";
    const Told told = TellBytes(Telling::kJson, nullptr, longPath, {});
    const std::vector<json> documents = Documents(told.out);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].at("path"), longUtf8);
    EXPECT_EQ(documents[0].at("error").at("text"), "ERROR: Cannot open '" + longUtf8 + "'.");
}

// A chunk identifier of bytes to escape where a document names it besides a chunk's own (in
// the test above): the chunk whose header the file cuts short, and the chunk found where a
// nested one was expected.
TEST(Json, IdentifiersToEscapeInEveryPlace) {
    const Bytes odd = Text("\"\\\x01\xE9");
    struct Row {
        Bytes file;
        std::string document;
    };
    const std::vector<Row> rows = {
        {FileClaiming(100, Join({odd, Bytes{5, 0}})),
         R"({"format":"velmidor","version":2,"path":"t.fff","reported_size":100,"chunks":[],"error":{"offset":8,"chunk":"\"\\\u0001)" "\xC3\xA9"
         R"(","text":"ERROR: Cannot read block size identifier."},"rest":{"offset":12,"bytes":["0500"]},"status":-1})"},
        {File(Chunk("PROG", Join({Program({}), Chunk(std::string(odd.begin(), odd.end()), {})}))),
         R"({"format":"velmidor","version":2,"path":"t.fff","reported_size":24,"chunks":[{"offset":8,"chunk":"PROG","size":16,)"
         R"("program":{"offset":16,"id":{"major":0,"minor":0},"version":{"major":0,"minor":0}},"patches":[{"offset":24,)"
         R"("chunk":"\"\\\u0001)" "\xC3\xA9" R"(","size":0,"expected":"PTCH"}]}],"end":{"offset":32},"status":0})"},
    };
    for (const Row& row : rows) {
        const RunResult r = DumpBytes(row.file, "--json");
        EXPECT_EQ(r.out, row.document + "\n");
    }
    // A chunk of the top level whose identifier is four quotes, or four backslashes.
    for (const std::string& name : {std::string("\"\"\"\""), std::string("\\\\\\\\")}) {
        const RunResult r = DumpBytes(File(Chunk(name, {})), "--json");
        std::string escaped;
        for (const char c : name) escaped += std::string("\\") + c;
        EXPECT_NE(r.out.find(R"("chunk":")" + escaped + R"(","size":0})"), std::string::npos) << r.out;
        EXPECT_TRUE(json::accept(r.out)) << "not JSON";
    }
}

// A skip of a few hundred kilobytes: texts of at most 65,536 bytes, each but the last whole,
// that together are its bytes, however they fall on the output buffer's end.
TEST(Json, LongSkipsAreTextsOfAtMost65536Bytes) {
    Bytes payload(300000);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 % 251);
    for (const std::size_t lead : {std::size_t{0}, std::size_t{65530}, std::size_t{70001}}) {
        SCOPED_TRACE(lead);
        const Bytes file = File(Join({Chunk("ABCD", Filled(lead)), Chunk("WXYZ", payload)}));
        const RunResult r = DumpBytes(file, "--json");
        const json document = json::parse(r.out);
        const json& texts = document["chunks"][1]["skip"]["bytes"];
        ASSERT_EQ(texts.size(), 5u);
        std::string hex;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string text = texts[i].get<std::string>();
            EXPECT_EQ(text.size(), i + 1 < texts.size() ? std::size_t{131072} : 2 * (300000 - 4 * 65536)) << i;
            hex += text;
        }
        std::string expected;
        for (const std::uint8_t b : payload) expected += jsonrender::Format("%02X", b);
        EXPECT_TRUE(hex == expected);
    }
}

// Numbers are integers of their field's type: an int of the bits FFFF is -1, a dword up to
// 4294967295, an offset past 4 GiB would be one number too.
TEST(Json, NumbersHaveTheirFieldsTypes) {
    const Bytes wave = Chunk("WAVE", Wave({.id = {-1, 0x7FFF}, .size = 0xFFFFFFFF, .format = 0xFF}));
    const Bytes file = File(Chunk("PROG", Join({Program({}), Chunk("PTCH", Join({Patch({.nlayers = 1, .exclusion_group = -2}),
                                                                                  Chunk("LAYR", Join({Layer({.nwaves = 1}), wave}))}))})));
    const std::vector<json> documents = Documents(TellBytes(Telling::kJson, file).out);
    ASSERT_EQ(documents.size(), 1u);
    const json& patch = documents[0].at("chunks").at(0).at("patches").at(0);
    EXPECT_EQ(patch.at("patch").at("exclusion_group"), -2);
    const json& w = patch.at("layers").at(0).at("waves").at(0).at("wave");
    EXPECT_EQ(w.at("id"), json::parse(R"({"major":-1,"minor":32767})"));
    EXPECT_EQ(w.at("size"), 4294967295u);
    EXPECT_TRUE(w.at("size").is_number_integer());
    EXPECT_EQ(w.at("format"), 255);
}

struct ModeCase {
    std::string name;
    std::vector<std::string> args;
    std::string stdinBytes;  // standard input, through a pipe
    bool json;               // whether stdout is JSON documents
    std::string out;         // stdout whole, or the text the documents tell, one after the other
    std::string err;
    int status;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class Modes : public ::testing::TestWithParam<ModeCase> {};

// Files in the folder every row runs in.
const std::vector<std::pair<std::string, Bytes>>& ModeFiles() {
    static const std::vector<std::pair<std::string, Bytes>> files = {
        {"a.fff", File(Chunk("ABCD", {}))}, {"-x.fff", File(Chunk("ABCD", {}))}, {"--json", File(Chunk("ABCD", {}))},
        {"-", File(Chunk("ABCD", {}))},     {"--", File(Chunk("ABCD", {}))},     {"big.fff", File(Chunk("CPRT", Filled(129)))},
        {"+plus", File(Chunk("ABCD", {}))},
    };
    return files;
}

std::string DumpOfA(const std::string& name) {
    return "Dump of file '" + name + "' reported size = 8\nUnknown item ID:44434241.\n.\n";
}
const std::string kBig = "Dump of file 'big.fff' reported size = 137\nERROR: CPRT size > 128!\n";
const std::string kMissing = "velmidor: cannot open 'missing.fff': " + std::string(std::strerror(ENOENT)) + "\n";

TEST_P(Modes, OutputAndStatus) {
    const ModeCase& c = GetParam();
    const TempDir dir;
    for (const auto& [name, bytes] : ModeFiles()) WriteBytes(dir.path + "/" + name, bytes);
    const RunResult r = RunVelmidor(c.args, {.dir = dir.path, .stdinPipe = c.stdinBytes});
    if (c.json) {
        std::string told;
        for (const json& document : Documents(r.out)) told += jsonrender::RenderText(document);
        EXPECT_EQ(told, c.out);
    } else {
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

const Bytes kPipedFile = File(Chunk("CPRT", Text("piped")));
const std::string kPiped(kPipedFile.begin(), kPipedFile.end());
const std::string kPipedText = "Dump of file '-' reported size = 13\n\nCPRT: Copyright 'piped'.\n.\n";

INSTANTIATE_TEST_SUITE_P(
    Json, Modes,
    ::testing::Values(
        // One argument is always the file, whatever it looks like (but for --help, -h, --version
        // and -, which tests/command_line_test.cpp shows).
        ModeCase{"OneArgumentNamedLikeTheMode", {"--json"}, "", false, kBanner + DumpOfA("--json"), "", 0},
        ModeCase{"OneArgumentNamedDashDash", {"--"}, "", false, kBanner + DumpOfA("--"), "", 0},
        ModeCase{"TwoFiles", {"--json", "a.fff", "big.fff"}, "", true, DumpOfA("a.fff") + kBig, "", 254},
        ModeCase{"OversizedFileFirst", {"--json", "big.fff", "a.fff"}, "", true, kBig + DumpOfA("a.fff"), "", 254},
        // Behind the mode a name that starts with + is a file like any other.
        ModeCase{"FileNamedWithAPlus", {"--json", "+plus"}, "", true, DumpOfA("+plus"), "", 0},
        ModeCase{"CheckOfAFileNamedWithAPlus", {"--check", "+plus", "a.fff"}, "", false,
                 "+plus:8: warning: unknown chunk 'ABCD' (44434241) of 0 bytes, passed over\n"
                 "a.fff:8: warning: unknown chunk 'ABCD' (44434241) of 0 bytes, passed over\n0 of 2 files have errors\n", "", 0},
        ModeCase{"FileBehindDashDash", {"--json", "--", "-x.fff"}, "", true, DumpOfA("-x.fff"), "", 0},
        ModeCase{"DashIsStandardInput", {"--json", "-"}, kPiped, true, kPipedText, "", 0},
        ModeCase{"UnknownMode", {"--jsn", "a.fff"}, "", false, kBanner + kUsage,
                 "velmidor: '--jsn' is not a mode: with two or more arguments the first is --json, --check, --build, --repair, --set or --diff\n" + kUsageText, 255},
        // A failure of its own counts over an oversized chunk, whatever the order.
        ModeCase{"MissingFileAmongGoodOnes", {"--json", "big.fff", "missing.fff", "a.fff"}, "", true,
                 kBig + "ERROR: Cannot open 'missing.fff'.\n" + DumpOfA("a.fff"), kMissing, 255},
        ModeCase{"MissingFileFirst", {"--json", "missing.fff", "big.fff"}, "", true, "ERROR: Cannot open 'missing.fff'.\n" + kBig,
                 kMissing, 255}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

}  // namespace
