// velmidor --build, through the program: every file of the suite written back from its document
// byte for byte, the document's byte ranges tiling the file; documents refused, each rule once,
// with OUT left as it was; sizes and counts computed where left out; OUT never half-written,
// whatever fails and whatever signal comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "dump_case.hpp"
#include "examples/seeds.hpp"
#include "in_process.hpp"
#include "json_render.hpp"

using namespace fffbuild;
using jsonrender::json;

namespace {

void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, Bytes(text.begin(), text.end())); }

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The names in a folder.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(dir))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether every line of err is one that tells a size or count given that is not what the
// document holds: the lines a round trip of a file whose sizes or counts lie gives.
bool OnlyStaleLines(const std::string& err) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("velmidor: -:1:", 0) != 0 || line.find(" written as given; ") == std::string::npos ||
            !line.ends_with(" (leave it out to have it computed)"))
            return false;
    return true;
}

// The document of the file in dir/name, built back into dir/back.fff: the same bytes, and the
// document's ranges tile them. A file that the check finds sound has no size or count to tell.
void ExpectBuiltBack(const std::string& dir, const std::string& name, const std::string& document, bool sound) {
    SCOPED_TRACE(name);
    const std::string original = ReadWholeFile(dir + "/" + name);
    const RunResult built = RunVelmidor({"--build", "-", "back.fff"}, {.dir = dir, .stdinPipe = document});
    if (sound) {
        EXPECT_EQ(built.err, "");
    } else {
        EXPECT_TRUE(OnlyStaleLines(built.err)) << built.err;
    }
    EXPECT_EQ(built.out, "");
    ASSERT_EQ(built.status, 0);
    EXPECT_TRUE(ReadWholeFile(dir + "/back.fff") == original) << "the file built back differs";
    EXPECT_EQ(jsonrender::TilingFault(jsonrender::ByteRanges(json::parse(document)), original.size()), "");
}

}  // namespace

TEST_P(DumpCases, BuildWritesTheFileBackFromItsDocument) {
    const DumpCase& c = GetParam();
    const TempDir dir;
    WriteBytes(dir.path + "/t.fff", c.file);
    const RunResult told = RunVelmidor({"--json", "t.fff"}, {.dir = dir.path});
    const bool sound = RunVelmidor({"--check", "t.fff"}, {.dir = dir.path}).status == 0;
    // Files too large for a pipe are built from a document on disk.
    if (told.out.size() > 65536) {
        WriteText(dir.path + "/t.json", told.out);
        const RunResult built = RunVelmidor({"--build", "t.json", "back.fff"}, {.dir = dir.path});
        EXPECT_EQ(built.status, 0) << built.err;
        if (sound) {
            EXPECT_EQ(built.err, "");
        }
        EXPECT_TRUE(ReadWholeFile(dir.path + "/back.fff") == AsText(c.file));
        EXPECT_EQ(jsonrender::TilingFault(jsonrender::ByteRanges(json::parse(told.out)), c.file.size()), "");
        return;
    }
    ExpectBuiltBack(dir.path, "t.fff", told.out, sound);
}

namespace {

// The example cut short at every byte, and every kept input: each told by one run of --json, and
// each document built back by a run of its own.
TEST(Build, EveryCutOfTheExampleAndEveryKeptInputComesBack) {
    const TempDir dir;
    const Bytes demo = DemoFile();
    std::vector<std::string> args{"--json"};
    for (std::size_t length = 0; length <= demo.size(); ++length) {
        const std::string name = "cut-" + std::to_string(length) + ".fff";
        WriteBytes(dir.path + "/" + name, Bytes(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(length)));
        args.push_back(name);
    }
    for (const char* folder : {"fuzz/seeds", "fuzz/regressions"}) {
        const std::string from = std::string(VELMIDOR_SOURCE_DIR) + "/" + folder;
        for (const auto& entry : std::filesystem::directory_iterator(PathOf(from))) {
            if (entry.path().extension() != ".fff") continue;
            const std::string name = std::string(folder == std::string("fuzz/seeds") ? "seed-" : "kept-") + entry.path().filename().string();
            std::filesystem::copy_file(entry.path(), PathOf(dir.path + "/" + name));
            args.push_back(name);
        }
    }
    const RunResult told = RunVelmidor(args, {.dir = dir.path});
    // The files the check finds an error in, by one run over them all.
    std::vector<std::string> checkArgs = args;
    checkArgs[0] = "--check";
    const std::string findings = RunVelmidor(checkArgs, {.dir = dir.path}).out;
    std::set<std::string> withErrors;
    std::istringstream lines(findings);
    for (std::string line; std::getline(lines, line);)
        if (line.find(": error: ") != std::string::npos) withErrors.insert(line.substr(0, line.find(':')));
    const auto sound = [&](const std::string& name) { return withErrors.count(name) == 0; };
    std::istringstream documents(told.out);
    std::size_t built = 0;
    for (std::string document; std::getline(documents, document); ++built) {
        ASSERT_LT(built + 1, args.size());
        ExpectBuiltBack(dir.path, args[built + 1], document, sound(args[built + 1]));
    }
    EXPECT_EQ(built + 1, args.size());
}

// A document written by hand, of records alone: every size and count is computed, and the file
// is the one the builder of the tests makes, which the check finds sound.
json IdOf(int major, int minor) { return json{{"major", major}, {"minor", minor}}; }

json PatchRecord() {
    return json{{"id", IdOf(2, 1)}, {"layer_mode", 1}, {"exclusion_mode", 0}, {"exclusion_group", 3}, {"effect1", 0},
                {"effect1_depth", 0}, {"effect2", 0}, {"effect2_depth", 0}, {"bank", 0}, {"program", 5}, {"layers", 0}};
}

json Lfo() { return json{{"freq", 0}, {"depth", 0}, {"sweep", 0}, {"shape", 0}, {"delay", 0}}; }

json LayerRecord() {
    return json{{"id", IdOf(3, 1)}, {"flags", 0}, {"high_range", 127}, {"low_range", 0}, {"pan", 64}, {"pan_freq_scale", 0},
                {"tremolo", Lfo()}, {"vibrato", Lfo()}, {"velocity_mode", 0}, {"attenuation", 0}, {"freq_scale", 1024},
                {"freq_center", 60}, {"layer_event", 0}, {"penv", IdOf(16, 1)}, {"venv", IdOf(16, 1)}, {"waves", 0}};
}

json WaveRecord(int minor) {
    return json{{"id", IdOf(4, minor)}, {"size", 8192}, {"start", 4096}, {"loopstart", 0}, {"loopend", 8191}, {"m_start", 0},
                {"sample_ratio", 44100}, {"attenuation", 0}, {"low_note", 0}, {"high_note", 127}, {"format", 33},
                {"m_format", 0}, {"data_id", IdOf(1, 2)}};
}

json Document(const json& chunks) { return json{{"format", "velmidor"}, {"version", 2}, {"chunks", chunks}}; }

const std::string kHead = R"({"format":"velmidor","version":2,)";

// A document of an ENVP chunk of one envelope whose attack points are the list given, its counts
// left out.
std::string EnvelopeOfPoints(const std::string& points) {
    return kHead + R"("chunks":[{"chunk":"ENVP","envp":{"id":{"major":1,"minor":2},"h":{"flags":0,"mode":0,"index_type":0}},)"
                   R"("envelopes":[{"sustain_offset":0,"sustain_rate":0,"release_rate":0,"hirange":0,"pad":0,"attack":{"points":)" +
           points + "}}]}]}";
}

// A list of count points, each [1,2].
std::string PointsList(std::size_t count) {
    std::string list = "[";
    for (std::size_t i = 0; i < count; ++i) list += i == 0 ? "[1,2]" : ",[1,2]";
    return list + "]";
}

// The document is kept as its text, made once when the rows are: the suite's every test starts
// by making the rows, and a parse of the longest would cost each of them.
struct Computed {
    Computed(std::string n, std::string d, Bytes f) : name(std::move(n)), document(std::move(d)), file(std::move(f)) {}
    Computed(std::string n, const json& d, Bytes f) : Computed(std::move(n), d.dump(), std::move(f)) {}
    std::string name;
    std::string document;
    Bytes file;
};

void PrintTo(const Computed& c, std::ostream* os) { *os << c.name; }

class ComputedSizes : public ::testing::TestWithParam<Computed> {};

TEST_P(ComputedSizes, AreTrueAndTheCheckFindsTheFileSound) {
    const Computed& c = GetParam();
    const TempDir dir;
    WriteText(dir.path + "/d.json", c.document);
    const RunResult built = RunVelmidor({"--build", "d.json", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(built.err, "");
    ASSERT_EQ(built.status, 0);
    EXPECT_TRUE(ReadWholeFile(dir.path + "/out.fff") == AsText(c.file)) << "not the file the document describes";
    const RunResult checked = RunVelmidor({"--check", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(checked.out, "out.fff: ok\n");
}

const WaveFields kWave1{.id = {4, 1}, .size = 8192, .start = 4096, .loopend = 8191, .sample_ratio = 44100,
                        .high_note = 127, .format = 33, .data_id = {1, 2}};
WaveFields Wave2() {
    WaveFields w = kWave1;
    w.id.minor_id = 2;
    return w;
}
const LayerFields kLayer{.id = {3, 1}, .high_range = 127, .pan = 64, .freq_scale = 1024, .freq_center = 60, .penv = {16, 1}, .venv = {16, 1}};
const PatchFields kPatch{.id = {2, 1}, .layer_mode = 1, .exclusion_group = 3, .program = 5};

// The bytes of a skip, count bytes of value, in texts of the most bytes a text holds.
json SkipOf(std::size_t count, std::uint8_t value) {
    char hex[3];
    (void)std::snprintf(hex, sizeof hex, "%02X", value);
    json texts = json::array();
    for (std::size_t left = count; left != 0;) {
        const std::size_t n = std::min<std::size_t>(left, 65536);
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += hex;
        texts.push_back(text);
        left -= n;
    }
    return json{{"bytes", texts}};
}

INSTANTIATE_TEST_SUITE_P(
    Build, ComputedSizes,
    ::testing::Values(
        // The most points an int counts.
        Computed{"MostPointsAListCounts", EnvelopeOfPoints(PointsList(32767)),
                 File(Chunk("ENVP", Join({Envp({.id = {1, 2}, .num_envelopes = 1}), Envelope({}, std::vector<Point>(32767, Point{1, 2}), {})})))},
        Computed{"Copyright", Document(json::array({json{{"chunk", "CPRT"}, {"text", std::string("(c) x\0", 6)}}})),
                 File(Chunk("CPRT", Text(std::string_view("(c) x\0", 6))))},
        Computed{"DataFileName",
                 Document(json::array({json{{"chunk", "DATA"}, {"disk_id", IdOf(1, 2)}, {"name", std::string("B.DAT\0", 6)}}})),
                 File(Chunk("DATA", Join({Bytes{1, 0, 2, 0}, Text(std::string_view("B.DAT\0", 6))})))},
        Computed{"EnvelopesAndTheirPoints",
                 Document(json::array({json{
                     {"chunk", "ENVP"},
                     {"envp", json{{"id", IdOf(16, 1)}, {"h", json{{"flags", 0}, {"mode", 1}, {"index_type", 0}}}}},
                     {"envelopes", json::array({json{{"sustain_offset", 2}, {"sustain_rate", 64}, {"release_rate", 128}, {"hirange", 127},
                                                     {"pad", 0}, {"attack", json{{"points", json::array({json::array({1023, 16}), json::array({768, 32})})}}},
                                                     {"release", json{{"points", json::array({json::array({0, 256})})}}}}})}}})),
                 File(Chunk("ENVP", Join({Envp({.id = {16, 1}, .num_envelopes = 1, .mode = 1}),
                                          Envelope({.sustain_offset = 2, .sustain_rate = 64, .release_rate = 128, .hirange = 127},
                                                   {{1023, 16}, {768, 32}}, {{0, 256}})})))},
        Computed{"ProgramOfAPatchALayerAndTwoWaves",
                 Document(json::array({json{
                     {"chunk", "PROG"},
                     {"program", json{{"id", IdOf(1, 1)}, {"version", IdOf(1, 0)}}},
                     {"patches", json::array({json{
                                     {"chunk", "PTCH"},
                                     {"patch", PatchRecord()},
                                     {"layers", json::array({json{{"chunk", "LAYR"},
                                                                  {"layer", LayerRecord()},
                                                                  {"waves", json::array({json{{"chunk", "WAVE"}, {"wave", WaveRecord(1)}},
                                                                                         json{{"chunk", "WAVE"}, {"wave", WaveRecord(2)}}})}}})}}})}}})),
                 File(Chunk("PROG", Join({Program({.id = {1, 1}, .version = {1, 0}}),
                                          Chunk("PTCH", Join({Patch([] {
                                                                  PatchFields p = kPatch;
                                                                  p.nlayers = 1;
                                                                  return p;
                                                              }()),
                                                              Chunk("LAYR", Join({Layer([] {
                                                                                      LayerFields l = kLayer;
                                                                                      l.nwaves = 2;
                                                                                      return l;
                                                                                  }()),
                                                                                  Chunk("WAVE", Wave(kWave1)), Chunk("WAVE", Wave(Wave2()))}))}))})))}),
    [](const ::testing::TestParamInfo<Computed>& info) { return info.param.name; });

// What the builder reads as it stands, though --json never writes it: an empty partial, which
// writes nothing; an envelope's offset, which is not written, behind its points; and the bytes
// of version 2 in a document of version 1, written as version 2 writes them.
TEST(Build, DocumentsReadAsTheyStand) {
    struct Case {
        const char* name;
        std::string document;
        Bytes file;
    };
    const std::vector<Case> cases{
        {"EmptyPartial", EnvelopeOfPoints(R"([],"partial":"")"),
         File(Chunk("ENVP", Join({Envp({.id = {1, 2}, .num_envelopes = 1}), Envelope({}, {}, {})})))},
        {"AnOffsetBehindThePoints",
         kHead + R"("chunks":[{"chunk":"ENVP","envp":{"id":{"major":1,"minor":2},"h":{"flags":0,"mode":0,"index_type":0}},)"
                 R"("envelopes":[{"sustain_offset":0,"sustain_rate":0,"release_rate":0,"hirange":0,"pad":0,"attack":{"points":[]},"offset":5}]}]})",
         File(Chunk("ENVP", Join({Envp({.id = {1, 2}, .num_envelopes = 1}), Envelope({}, {}, {})})))},
        {"VersionOneWithTheBytes",
         R"({"format":"velmidor","version":1,"chunks":[{"chunk":"ABCD","skip":{"bytes":["00"]}}],"rest":{"bytes":["01"]}})",
         Join({File(Chunk("ABCD", Bytes{0})), Bytes{1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        WriteText(dir.path + "/d.json", c.document);
        const RunResult built = RunVelmidor({"--build", "d.json", "out.fff"}, {.dir = dir.path});
        EXPECT_EQ(built.err, "");
        EXPECT_EQ(built.status, 0);
        EXPECT_TRUE(ReadWholeFile(dir.path + "/out.fff") == AsText(c.file)) << "not the file the document describes";
    }
}

// OUT is written out a buffer at a time: the sizes computed lie in bytes written out already (the
// reported size, the first chunk's), across the end of the first buffer (EFGH's, at 262143, its
// first byte written out and its second, not 0, in the buffer) and in the buffer behind it (IJKL's).
TEST(Build, SizesBeforeAcrossAndBehindTheFirstBufferWrittenOut) {
    const TempDir dir;
    WriteText(dir.path + "/d.json", Document(json::array({json{{"chunk", "ABCD"}, {"skip", SkipOf(262123, 0xA5)}},
                                                          json{{"chunk", "EFGH"}, {"skip", SkipOf(300, 1)}},
                                                          json{{"chunk", "IJKL"}, {"skip", SkipOf(100, 2)}}}))
                                         .dump());
    const RunResult built = RunVelmidor({"--build", "d.json", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(built.err, "");
    ASSERT_EQ(built.status, 0);
    EXPECT_TRUE(ReadWholeFile(dir.path + "/out.fff") ==
                AsText(File(Join({Chunk("ABCD", Filled(262123, 0xA5)), Chunk("EFGH", Filled(300, 1)), Chunk("IJKL", Filled(100, 2))}))));
}

// A document refused: everything on standard error, and OUT as it was.
struct Refusal {
    std::string name;
    std::string document;
    std::string err;
    // A document of many megabytes, made only by its own test: the rows are made by every test
    // the suite runs.
    std::string (*large)() = nullptr;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, TellWhereAndWhyAndLeaveOutAsItWas) {
    const Refusal& r = GetParam();
    const TempDir dir;
    WriteText(dir.path + "/d.json", r.large != nullptr ? r.large() : r.document);
    WriteText(dir.path + "/out.fff", "as it was");
    const RunResult built = RunVelmidor({"--build", "d.json", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(built.err, "velmidor: d.json:" + r.err + "\n");
    EXPECT_EQ(built.out, "");
    EXPECT_EQ(built.status, 1);
    EXPECT_TRUE(ReadWholeFile(dir.path + "/out.fff") == "as it was");
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"d.json", "out.fff"})) << "a file left behind";
}


// 256 WAVE chunks in a layer whose nwaves, a char, is to be counted.
std::string TooManyWaves() {
    json waves = json::array();
    for (int i = 0; i < 256; ++i) waves.push_back(json{{"chunk", "WAVE"}, {"wave", WaveRecord(i)}});
    const json document = Document(json::array({json{
        {"chunk", "PROG"},
        {"program", json{{"id", IdOf(1, 1)}, {"version", IdOf(1, 0)}}},
        {"patches", json::array({json{{"chunk", "PTCH"}, {"patch", PatchRecord()},
                                      {"layers", json::array({json{{"chunk", "LAYR"}, {"layer", LayerRecord()}, {"waves", waves}}})}}})}}}));
    return document.dump();
}

// A refusal of a document of one line, told at the column just behind the first occurrence of
// behind in it: where the reader has got to when it finds the fault, behind the value or key at
// fault, or at the brace of the object or list that opens or closes.
Refusal At(const std::string& name, const std::string& document, const std::string& behind, const std::string& what) {
    const std::size_t at = document.find(behind);
    if (at == std::string::npos) throw std::runtime_error(name + ": the document does not hold " + behind);
    return Refusal{name, document, "1:" + std::to_string(at + behind.size() + 1) + ": " + what};
}

std::string LayerOfPan(int pan) {
    json layer = LayerRecord();
    layer["pan"] = pan;
    return Document(json::array({json{{"chunk", "PROG"}, {"program", json{{"id", IdOf(1, 1)}, {"version", IdOf(1, 0)}}},
                                      {"patches", json::array({json{{"chunk", "PTCH"}, {"patch", PatchRecord()},
                                                                    {"layers", json::array({json{{"chunk", "LAYR"}, {"layer", layer},
                                                                                                 {"waves", json::array()}}})}}})}}}))
        .dump();
}

// A layer whose key "pan" holds an escape that is none: the reader stops at its backslash.
std::string FaultInAKey() {
    std::string document = LayerOfPan(64);
    document.replace(document.find("\"pan\""), 5, "\"p\\qn\"");
    return document;
}

std::string PatchWithout(const std::string& field) {
    json patch = PatchRecord();
    patch.erase(field);
    return Document(json::array({json{{"chunk", "PROG"}, {"program", json{{"id", IdOf(1, 1)}, {"version", IdOf(1, 0)}}},
                                      {"patches", json::array({json{{"chunk", "PTCH"}, {"patch", patch}, {"layers", json::array()}}})}}}))
        .dump();
}

// A PTCH chunk whose patch's layers field is the number given, with no list of layers.
std::string PatchOfLayers(const std::string& layers) {
    return R"({"chunk":"PTCH","patch":{"id":{"major":2,"minor":1},"layer_mode":1,"exclusion_mode":0,"exclusion_group":3,)"
           R"("effect1":0,"effect1_depth":0,"effect2":0,"effect2_depth":0,"bank":0,"program":5,"layers":)" +
           layers + "}}";
}

const std::string kEnvelopeOfThreeWords =
    kHead + R"("chunks":[{"chunk":"ENVP","envp":{"id":{"major":1,"minor":2},"h":{"flags":0,"mode":0,"index_type":0}},)"
            R"("envelopes":[{"sustain_offset":0,"sustain_rate":0,"release_rate":0,"hirange":0,"pad":0,"attack":{"points":[[1,2,3]]}}]}]})";
const std::string kPatchWithoutItsRecord =
    kHead + R"("chunks":[{"chunk":"WAVE"},{"chunk":"PROG","program":{"id":{"major":1,"minor":1},"version":{"major":1,"minor":0}},)"
            R"("patches":[{"chunk":"PTCH","layers":[]}]}]})";

INSTANTIATE_TEST_SUITE_P(
    Build, Refusals,
    ::testing::Values(
        At("NotJson", R"({"format":)", R"({"format":)", "format: not JSON: Invalid value."),
        Refusal{"Empty", "", "1:1: the document: not JSON: The document is empty."},
        Refusal{"NotAnObject", "[]", "1:1: the document: expected an object, found a list"},
        Refusal{"Null", "null", "1:5: the document: expected an object, found null"},
        At("AnOffsetThatIsNoNumber", kHead + R"("end":{"offset":"x"}})", R"("offset":"x")", "end.offset: expected an integer, found a string"),
        At("ASizeBelowALong", kHead + R"("chunks":[{"chunk":"CPRT","size":-2147483649}]})", R"(-2147483649)",
           "chunks[0].size: -2147483649 is outside a long (-2147483648 to 2147483647)"),
        At("AnErrorsSizeWithoutItsChunk", kHead + R"("error":{"size":4}})", R"("size":4)",
           "error: size stands without chunk: a header's size follows its identifier"),
        At("ReleaseBeforeAttack",
           kHead + R"("chunks":[{"chunk":"ENVP","envp":{"id":{"major":1,"minor":2},"h":{"flags":0,"mode":0,"index_type":0}},)"
                   R"("envelopes":[{"sustain_offset":0,"sustain_rate":0,"release_rate":0,"hirange":0,"pad":0,"release":{"points":[]},"attack")",
           R"("attack")", "chunks[0].envelopes[0].attack: stands behind release: the attack points come first"),
        At("HexOfOneDigit", kHead + R"("rest":{"bytes":["0"]}})", R"(["0")", "rest.bytes[0]: an odd number of hexadecimal digits: two stand for each byte"),
        At("VersionMinusZero", R"({"format":"velmidor","version":-0})", R"(-0)", "version: version -0 is no version of the document"),
        At("APointOfOneWord", EnvelopeOfPoints("[[1]]"), "[[1", "chunks[0].envelopes[0].attack.points[0]: a point is two words, not 1"),
        At("RecordPresentNegative", kHead + R"("chunks":[{"chunk":"DATA","disk_id":{"major":1,"minor":2,"present":-1},"name":""}]})", R"(-1)",
           "chunks[0].disk_id.present: -1 is not a count of bytes"),
        At("DataNameLongerThanTheDumpTakes", kHead + R"("chunks":[{"chunk":"DATA","disk_id":{"major":1,"minor":2},"name":")" + std::string(129, 'n') + R"("}]})",
           std::string(129, 'n') + "\"", "chunks[0].name: a name of 129 bytes: a DATA chunk holds at most 132, its disk id and 128 bytes of name"),
        // 32,768 points in a list whose nattack, an int, is left out.
        [] {
            const std::string document = EnvelopeOfPoints(PointsList(32768));
            return Refusal{"ComputedPointCountTooLarge", document,
                           "1:" + std::to_string(document.find("]}}]}]}") + 1) +
                               ": chunks[0].envelopes[0].attack.points: the computed nattack, 32768, does not fit an int (-32768 to 32767)"};
        }(),
        // The bytes of a point the file ends inside are three at most; a fourth is a whole point.
        At("PartialOfFourBytes", EnvelopeOfPoints(R"([],"partial":"00112233")"), R"("0011223)",
           "chunks[0].envelopes[0].attack.partial: more than the 3 bytes of a point: partial holds the bytes of a point the file ends inside"),
        At("PartialThatIsNoText", EnvelopeOfPoints(R"([],"partial":12)"), R"("partial":12)",
           "chunks[0].envelopes[0].attack.partial: expected a string, found a number"),
        At("PointsBehindPartial", kHead + R"("chunks":[{"chunk":"ENVP","envp":{"id":{"major":1,"minor":2},"h":{"flags":0,"mode":0,"index_type":0}},)"
                                          R"("envelopes":[{"sustain_offset":0,"sustain_rate":0,"release_rate":0,"hirange":0,"pad":0,"attack":{"partial":"00","points")",
           R"("partial":"00","points")", "chunks[0].envelopes[0].attack.points: stands behind partial: the points come first"),
        // An envelope's record is written when its points begin: a field not given before them is
        // missing where the envelope closes, and out of the file's order where it comes behind them.
        At("EnvelopeWithoutAFieldBeforeItsPoints",
           kHead + R"("chunks":[{"chunk":"ENVP","envp":{"id":{"major":1,"minor":2},"h":{"flags":0,"mode":0,"index_type":0}},)"
                   R"("envelopes":[{"sustain_offset":0,"sustain_rate":0,"release_rate":0,"hirange":0,"attack":{"points":[]}}]}]})",
           R"("attack":{"points":[]})", "chunks[0].envelopes[0]: pad is missing"),
        At("EnvelopeFieldBehindItsPoints",
           kHead + R"("chunks":[{"chunk":"ENVP","envp":{"id":{"major":1,"minor":2},"h":{"flags":0,"mode":0,"index_type":0}},)"
                   R"("envelopes":[{"sustain_offset":0,"sustain_rate":0,"release_rate":0,"hirange":0,"attack":{"points":[]},"pad":0}]}]})",
           R"("pad")", "chunks[0].envelopes[0].pad: stands behind the points: the record's fields come first"),
        At("AnOverlongFirstKeyOfAnObject", kHead + R"("chunks":[{")" + std::string(200, 'k') + R"(":1}]})", R"([{")" + std::string(91, 'k'),
           "chunks[0]: a key longer than any that docs/json.md names"),
        At("AnOffsetThatIsAFraction", kHead + R"("end":{"offset":1.5}})", R"(1.5)", "end.offset: 1.5 is not a whole number"),
        At("AnOffsetTooLargeToBeRead", kHead + R"("end":{"offset":1e400}})", R"("offset":)", "end.offset: a number too large to be read"),
        At("AStatusTooLargeToBeRead", kHead + R"("status":1E400})", R"("status":)", "status: a number too large to be read"),
        // JSON's escapes spell a character outside U+0000 to U+00FF too, but a lone surrogate none.
        At("ALoneSurrogate", kHead + R"("error":{"text":"\uD800"}})", R"("text":")",
           "error.text: not JSON: The surrogate pair in string is invalid."),
        // A nested chunk's expected stands with what the chunk holds.
        At("ExpectedBeforeTheSize",
           kHead + R"("chunks":[{"chunk":"PROG","program":{"id":{"major":1,"minor":1},"version":{"major":1,"minor":0}},)"
                   R"("patches":[{"chunk":"ABCD","expected":"PTCH","size":0}]}]})",
           R"("PTCH","size")", "chunks[0].patches[0].size: stands behind the chunk's payload: a chunk's header keys come first"),
        At("AFaultAtTheFirstKeyOfAnObject", kHead + R"("chunks":[{x}]})", R"([{)", "chunks[0]: not JSON: Missing a name for object member."),
        At("UnknownKey", kHead + R"("colour":1})", R"("colour")", "colour: a key that docs/json.md does not name"),
        At("KeyTwice", kHead + R"("chunks":[{"chunk":"CPRT","chunk":"CPRT"}]})", R"("CPRT","chunk")", "chunks[0].chunk: given twice"),
        At("WrongType", kHead + R"("chunks":[{"chunk":"CPRT","size":{}}]})", R"("size":)", "chunks[0].size: expected a long, found an object"),
        At("NotAnInteger", kHead + R"("chunks":[{"chunk":"CPRT","size":1.5}]})", R"("size":1.5)",
           "chunks[0].size: 1.5 is not a whole number: a long holds the whole numbers -2147483648 to 2147483647"),
        At("OutsideItsFieldsType", LayerOfPan(300), R"("pan":300)", "chunks[0].patches[0].layers[0].layer.pan: 300 is outside a char (0 to 255)"),
        At("CharacterAboveU00FF", kHead + R"("chunks":[{"chunk":"CPRT","text":"\u0100"}]})", R"("text":"\u0100")",
           "chunks[0].text: the character U+0100 is not a byte: a text from the file holds the characters U+0000 to U+00FF, one for each byte"),
        At("NotFourCharacters", kHead + R"("chunks":[{"chunk":"AB","text":"x"}]})", R"("chunk":"AB")",
           "chunks[0].chunk: a chunk identifier is four characters, not 2"),
        At("RecordFieldMissing", PatchWithout("bank"), R"("layers":0)", "chunks[0].patches[0].patch: bank is missing"),
        At("RecordMissing", kPatchWithoutItsRecord, R"("layers":[])", "chunks[1].patches[0]: patch is missing: a PTCH chunk holds it"),
        At("PayloadOfAnotherChunk", kHead + R"("chunks":[{"chunk":"CPRT","patch":{}}]})", R"("patch")", "chunks[0].patch: a CPRT chunk holds no patch"),
        At("PayloadBeforeTheIdentifier", kHead + R"("chunks":[{"text":"x","chunk":"CPRT"}]})", R"({"text")",
           "chunks[0].text: stands before chunk: a chunk's identifier comes first, then its size and present, then what it holds"),
        At("HeaderBehindThePayload", kHead + R"("chunks":[{"chunk":"CPRT","text":"x","size":1}]})", R"("x","size")",
           "chunks[0].size: stands behind the chunk's payload: a chunk's header keys come first"),
        At("PayloadOutOfTheFilesOrder", kHead + R"("chunks":[{"chunk":"ENVP","skip":{"bytes":[]},"envp":{}}]})", R"("envp")",
           "chunks[0].envp: stands behind skip: a chunk's keys stand in the order of the file"),
        At("DocumentOutOfTheFilesOrder", kHead + R"("chunks":[],"reported_size":0})", R"("reported_size")",
           "reported_size: stands behind chunks: the keys that make bytes stand in the order of the file"),
        At("NotHexadecimal", kHead + R"("chunks":[{"chunk":"ABCD","skip":{"bytes":["0G"]}}]})", R"(["0G")",
           "chunks[0].skip.bytes[0]: 'G' is not a hexadecimal digit"),
        At("OddHexadecimal", kHead + R"("rest":{"bytes":["ABC"]}})", R"(["ABC")",
           "rest.bytes[0]: an odd number of hexadecimal digits: two stand for each byte"),
        At("PointOfThreeWords", kEnvelopeOfThreeWords, "[[1,2,3", "chunks[0].envelopes[0].attack.points[0][2]: a point is two words"),
        At("HeaderPresentPastItsBytes", kHead + R"("chunks":[{"chunk":"CPRT","present":9}]})", R"("present":9)",
           "chunks[0].present: 9 is more than a chunk header's 8 bytes"),
        // At the bracket that closes the list of waves, the first of the eight that end the document.
        [] {
            const std::string document = TooManyWaves();
            return Refusal{"ComputedCountTooLarge", document,
                           "1:" + std::to_string(document.size() - 7) +
                               ": chunks[0].patches[0].layers[0].waves: the computed nwaves, 256, does not fit a char (0 to 255)"};
        }(),
        At("NewerVersion", R"({"format":"velmidor","version":3})", R"("version":3)", "version: version 3 is newer than this velmidor reads (2)"),
        At("VersionMissing", R"({"format":"velmidor"})", R"("velmidor")", "the document: version is missing"),
        At("AnotherFormat", R"({"format":"x","version":2})", R"("format":"x")", "format: expected \"velmidor\": this is not a document of velmidor --json"),
        At("AFileThatCouldNotBeRead", kHead + R"("failure":{}})", R"("failure")",
           "failure: the document tells a file that could not be read whole, so it cannot be built"),
        At("SecondDocument", kHead + R"("chunks":[]}{})", R"("chunks":[]})", "a second document begins here: DOC holds one document, of one file"),
        Refusal{"SecondDocumentOnItsLine", kHead + "\"chunks\":[]}\n{}", "2:1: a second document begins here: DOC holds one document, of one file"},
        At("SomethingElseBehindTheDocument", kHead + R"("chunks":[]}x)", R"("chunks":[]})",
           "'x' stands behind the document: DOC holds one document, and nothing but blanks behind it"),
        // What many writers of JSON leave in, or other editors write, said in words a user can act on.
        At("RawTab", kHead + "\"chunks\":[{\"chunk\":\"CPRT\",\"text\":\"a\tb\"}]}", "\"text\":\"a",
           "chunks[0].text: the control character U+0009 stands raw in a string: JSON writes it as \\t"),
        At("RawNul", kHead + "\"chunks\":[{\"chunk\":\"CPRT\",\"text\":\"a" + std::string(1, '\0') + "b\"}]}", "\"text\":\"a",
           "chunks[0].text: the control character U+0000 stands raw in a string: JSON writes it as \\u0000"),
        Refusal{"Utf16", std::string("{\0\"\0f\0", 6), "1:1: the document: written in UTF-16 (little-endian), where velmidor reads UTF-8, as --json writes it"},
        Refusal{"Utf32", std::string("\0\0\0{", 4), "1:1: the document: written in UTF-32 (big-endian), where velmidor reads UTF-8, as --json writes it"},
        Refusal{"Utf32LittleEndian", std::string("{\0\0\0", 4), "1:1: the document: written in UTF-32 (little-endian), where velmidor reads UTF-8, as --json writes it"},
        Refusal{"Utf16BigEndian", std::string("\0{\0\"", 4), "1:1: the document: written in UTF-16 (big-endian), where velmidor reads UTF-8, as --json writes it"},
        Refusal{"Utf16ByteOrderMark", std::string("\xFF\xFE{\0", 4), "1:1: the document: written in UTF-16 (little-endian), where velmidor reads UTF-8, as --json writes it"},
        Refusal{"Utf16BigEndianByteOrderMark", std::string("\xFE\xFF\0{", 4), "1:1: the document: written in UTF-16 (big-endian), where velmidor reads UTF-8, as --json writes it"},
        Refusal{"Utf32ByteOrderMark", std::string("\xFF\xFE\0\0{\0\0\0", 8), "1:1: the document: written in UTF-32 (little-endian), where velmidor reads UTF-8, as --json writes it"},
        Refusal{"Utf32ByteOrderMarkAlone", std::string("\xFF\xFE\0\0", 4), "1:1: the document: written in UTF-32 (little-endian), where velmidor reads UTF-8, as --json writes it"},
        Refusal{"Utf32BigEndianByteOrderMark", std::string("\0\0\xFE\xFF\0\0\0{", 8), "1:1: the document: written in UTF-32 (big-endian), where velmidor reads UTF-8, as --json writes it"},
        At("AFraction", kHead + R"("chunks":[{"chunk":"CPRT","size":0.5}]})", R"("size":0.5)",
           "chunks[0].size: 0.5 is not a whole number: a long holds the whole numbers -2147483648 to 2147483647"),
        At("AHugeInteger", kHead + R"("chunks":[{"chunk":"CPRT","size":123456789012345678901234567899}]})", "7899",
           "chunks[0].size: 123456789012345678901234567899 is outside a long (-2147483648 to 2147483647)"),
        At("ANumberTooLargeToRead", kHead + R"("chunks":[{"chunk":"CPRT","size":1e400}]})", R"("size":)",
           "chunks[0].size: the number is outside a long (-2147483648 to 2147483647)"),
        At("AWholeNumberOutsideItsField", LayerOfPan(300).replace(LayerOfPan(300).find("\"pan\":300"), 9, "\"pan\":3.0E2"), "3.0E2",
           "chunks[0].patches[0].layers[0].layer.pan: 3.0E2 is outside a char (0 to 255)"),
        // A fault in a key, or where one is wanted, lies in the object, not in the key before it.
        Refusal{"FaultInAKey", FaultInAKey(),
                "1:" + std::to_string(FaultInAKey().find("\"p\\qn\"") + 3) +
                    ": chunks[0].patches[0].layers[0].layer: not JSON: Invalid escape character in string."},
        At("KeyWantedBehindAValue", LayerOfPan(64).replace(LayerOfPan(64).find(",\"pan_freq_scale\""), 1, " "), "\"pan\":64 ",
           "chunks[0].patches[0].layers[0].layer: not JSON: Missing a comma or '}' after an object member."),
        At("AnArticle", kHead + R"("chunks":[{"chunk":"ENVP","patch":1}]})", R"("patch")", "chunks[0].patch: an ENVP chunk holds no patch"),
        At("LowerCaseHexadecimal", kHead + R"("rest":{"bytes":["0a"]}})", R"(["0a")",
           "rest.bytes[0]: 'a' is a lower-case hexadecimal digit: the bytes are written in upper case, as --json writes them"),
        At("CopyrightLongerThanTheDumpTakes", kHead + R"("chunks":[{"chunk":"CPRT","text":")" + std::string(129, 'c') + R"("}]})",
           std::string(129, 'c') + "\"", "chunks[0].text: a text of 129 bytes: a CPRT chunk holds at most 128"),
        At("ChunkPresentNegative", kHead + R"("chunks":[{"chunk":"CPRT","present":-1}]})", R"("present":-1)",
           "chunks[0].present: -1 is not a count of bytes"),
        At("RecordPresentPastItsBytes", kHead + R"("chunks":[{"chunk":"DATA","disk_id":{"major":1,"minor":2,"present":5},"name":""}]})",
           R"("present":5)", "chunks[0].disk_id: present is 5, more than the record's 4 bytes"),
        // Strings and numbers longer than any their key holds, refused where they pass that length.
        Refusal{"HexTextLongerThanATextHolds", kHead + R"("rest":{"bytes":[")" + std::string(2 * 65536 + 10, 'A') + R"("]}})",
                "1:" + std::to_string(kHead.size() + 18 + 2 * 65536 + 2) +
                    ": rest.bytes[0]: a text of more than 65536 bytes: a list of bytes holds texts of at most 65536 bytes, two "
                    "hexadecimal digits a byte"},
        Refusal{"KeyLongerThanAnyKey", kHead + "\"" + std::string(200, 'k') + "\":1}",
                "1:" + std::to_string(kHead.size() + 1 + 6 * 15 + 2) + ": the document: a key longer than any that docs/json.md names"},
        Refusal{"PathOfTwentyMegabytes", "",
                "1:" + std::to_string(41 + (1 << 20) + 2) + ": path: a text of more than 1048576 characters: no text of a document is as long",
                [] { return R"({"format":"velmidor","version":2,"path":")" + std::string(20 << 20, 'p') + R"("})"; }},
        Refusal{"NumberOfMoreCharactersThanAnyNumber", kHead + R"("reported_size":1.)" + std::string(2000, '0') + "}",
                "1:" + std::to_string(kHead.size() + 16 + 1024 + 2) +
                    ": reported_size: a number written with more than 1024 characters: no value needs as many"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// The words of the refusals that name a type, a range or a character, and the kinds of chunk
// by what each holds: every one read whole, by the builder in this process.
std::string EnvelopeOf(const std::string& flags, const std::string& nattack, const std::string& sustainOffset,
                       const std::string& hirange) {
    return kHead + R"("chunks":[{"chunk":"ENVP","envp":{"id":{"major":1,"minor":2},"h":{"flags":)" + flags +
           R"(,"mode":0,"index_type":0}},"envelopes":[{"nattack":)" + nattack + R"(,"sustain_offset":)" + sustainOffset +
           R"(,"sustain_rate":0,"release_rate":0,"hirange":)" + hirange + R"(,"pad":0}]}]})";
}

std::string ProgramOf(const std::string& patches) {
    return kHead + R"("chunks":[{"chunk":"PROG","program":{"id":{"major":1,"minor":1},"version":{"major":1,"minor":0}},"patches":[)" +
           patches + "]}]}";
}

std::string CopyrightOf(const std::string& members) { return kHead + R"("chunks":[{"chunk":"CPRT",)" + members + "}]}"; }

std::string CharacterAboveAByte(const char* code) {
    return std::string("chunks[0].text: the character ") + code +
           " is not a byte: a text from the file holds the characters U+0000 to U+00FF, one for each byte";
}

// The line and column of the character behind the first occurrence of behind in document, as a
// reader counts them: lines from 1, and columns from 1, a byte each.
std::string PlaceBehind(const std::string& document, const std::string& behind) {
    const std::size_t at = document.find(behind) + behind.size();
    const std::size_t lineStart = document.rfind('\n', at - 1) == std::string::npos ? 0 : document.rfind('\n', at - 1) + 1;
    return std::to_string(1 + std::count(document.begin(), document.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + ":" +
           std::to_string(at - lineStart + 1);
}

// Refusals of documents of many lines, longer than the reader's buffer: the line and column
// counted across each buffer it reads, on a line that begins in one buffer and goes on in the
// next, and where a text longer than any ends the reading.
TEST(Build, PlacesBehindTheFirstBufferRead) {
    std::string chunks;
    for (int i = 0; i < 2000; ++i) chunks += R"({"chunk":"ABCD","skip":{"bytes":["00"]}},)" "\n";
    const std::string lines = kHead + "\n" + R"("chunks":[)" + "\n" + chunks;
    const std::string manyLines = lines + R"({"chunk":"CPRT","size":1.5}]})" + "\n";
    // A line across the end of the first buffer, the fault behind it.
    std::string across = kHead + "\n" + R"("chunks":[)" + "\n";
    while (across.size() < 65000) across += R"({"chunk":"ABCD","skip":{"bytes":["00"]}},)" "\n";
    across += R"({"chunk":"ABCD","skip":{"bytes":[")" + std::string(2000, '0') + R"("]},"colour":1}]})";
    const std::string overlong = kHead + "\n\n" + R"("path":")" + std::string(3 << 20, 'p') + R"("})";
    // A line break the first byte of the second buffer; blank lines across the first buffer's end,
    // behind the last value read in it.
    const std::string first = kHead + R"("path":")" + std::string(65000 - kHead.size() - 10, 'p') + R"(",)";
    const std::string breakFirst = first + std::string(65536 - first.size(), ' ') + "\n" + R"("colour":1})";
    const std::string blank = first + std::string(65500 - first.size(), ' ') + std::string(100, '\n') + R"("colour":1})";
    const std::string blankInTheSecond = first + std::string(131000 - first.size(), ' ') + std::string(100, '\n') + R"("colour":1})";
    // A number the end of the second buffer cuts, spelt whole.
    std::string cut = first + R"("reported_size":)";
    cut += std::string(2 * 65536 - 3 - cut.size(), ' ') + "12345.5}";
    // Places asked for twice in one buffer: a size given, then the fault, lines below it.
    const std::string twice = kHead + "\n" + R"("chunks":[{"chunk":"CPRT","size":3,)" + "\n" + R"("text":"abc"},)" + "\n\n" +
                              R"({"chunk":"CPRT","size":"x"}]})";
    const std::vector<Refusal> rows{
        {"PlacesAskedForTwiceInABuffer", twice, PlaceBehind(twice, R"("size":"x")") + ": chunks[1].size: expected a long, found a string"},
        {"ANumberAcrossTheSecondBuffersEnd", cut,
         PlaceBehind(cut, "12345.5") + ": reported_size: 12345.5 is not a whole number: a long holds the whole numbers -2147483648 to 2147483647"},
        {"ALineBreakFirstInTheSecondBuffer", breakFirst, PlaceBehind(breakFirst, R"("colour")") + ": colour: a key that docs/json.md does not name"},
        {"BlankLinesAcrossTheBuffersEnd", blank, PlaceBehind(blank, R"("colour")") + ": colour: a key that docs/json.md does not name"},
        {"BlankLinesAcrossTheSecondBuffersEnd", blankInTheSecond,
         PlaceBehind(blankInTheSecond, R"("colour")") + ": colour: a key that docs/json.md does not name"},
        {"ManyLines", manyLines, PlaceBehind(manyLines, R"("size":1.5)") +
                                     ": chunks[2000].size: 1.5 is not a whole number: a long holds the whole numbers -2147483648 to 2147483647"},
        {"ALineAcrossTheBuffersEnd", across, PlaceBehind(across, R"("colour")") + ": chunks[" + std::to_string(std::count(across.begin(), across.end(), '\n') - 2) +
                                                 "].colour: a key that docs/json.md does not name"},
        {"ATextLongerThanAnyBehindTheFirstBuffer", overlong,
         PlaceBehind(overlong, R"("path":")" + std::string((1 << 20) + 1, 'p')) +
             ": path: a text of more than 1048576 characters: no text of a document is as long"},
    };
    for (const Refusal& r : rows) {
        SCOPED_TRACE(r.name);
        const Built b = BuildInProcess(r.document);
        EXPECT_EQ(b.lines, "velmidor: d.json:" + r.err + "\n");
        EXPECT_EQ(b.status, 1);
    }
}

TEST(Build, EveryTypeRangeAndCharacterIsNamed) {
    const std::string patch = PatchOfLayers("4294967296");
    const std::vector<Refusal> rows{
        At("FoundNull", CopyrightOf(R"("size":null)"), "null", "chunks[0].size: expected a long, found null"),
        At("FoundTrue", CopyrightOf(R"("size":true)"), "true", "chunks[0].size: expected a long, found true or false"),
        At("FoundFalse", CopyrightOf(R"("size":false)"), "false", "chunks[0].size: expected a long, found true or false"),
        At("FoundANumber", CopyrightOf(R"("text":5)"), R"("text":5)", "chunks[0].text: expected a string, found a number"),
        At("FoundAString", CopyrightOf(R"("size":"x")"), R"("size":"x")", "chunks[0].size: expected a long, found a string"),
        At("AnObject", kHead + R"("end":5})", R"("end":5)", "end: expected an object, found a number"),
        At("AList", kHead + R"("chunks":5})", R"("chunks":5)", "chunks: expected a list, found a number"),
        At("AnIdentifier", kHead + R"("chunks":[{"chunk":5}]})", R"("chunk":5)", "chunks[0].chunk: expected a string, found a number"),
        At("APath", kHead + R"("path":5})", R"("path":5)", "path: expected a string, found a number"),
        At("ATextOfBytes", kHead + R"("rest":{"bytes":[5]}})", R"([5)", "rest.bytes[0]: expected a string, found a number"),
        At("Expected", ProgramOf(R"({"chunk":"ABCD","expected":5})"), R"("expected":5)",
           "chunks[0].patches[0].expected: expected a string, found a number"),
        At("Points", EnvelopeOfPoints("5"), R"("points":5)", "chunks[0].envelopes[0].attack.points: expected a list, found a number"),
        At("AboveAnInt", EnvelopeOf("0", "32768", "0", "0"), "32768", "chunks[0].envelopes[0].nattack: 32768 is outside an int (-32768 to 32767)"),
        At("BelowAnInt", EnvelopeOf("0", "-32769", "0", "0"), "-32769",
           "chunks[0].envelopes[0].nattack: -32769 is outside an int (-32768 to 32767)"),
        At("AboveAWord", EnvelopeOf("0", "0", "65536", "0"), "65536",
           "chunks[0].envelopes[0].sustain_offset: 65536 is outside a word (0 to 65535)"),
        At("BelowAWord", EnvelopeOf("0", "0", "-1", "0"), R"("sustain_offset":-1)",
           "chunks[0].envelopes[0].sustain_offset: -1 is outside a word (0 to 65535)"),
        At("AboveAChar", EnvelopeOf("256", "0", "0", "0"), "256", "chunks[0].envp.h.flags: 256 is outside a char (0 to 255)"),
        At("AboveAByte", EnvelopeOf("0", "0", "0", "256"), R"("hirange":256)", "chunks[0].envelopes[0].hirange: 256 is outside a byte (0 to 255)"),
        At("AboveADword", ProgramOf(patch), "4294967296",
           "chunks[0].patches[0].patch.layers: 4294967296 is outside a dword (0 to 4294967295)"),
        // A whole number of 20 digits, past what 64 bits hold: 2 to the 64th and one is not 1.
        At("PastSixtyFourBits", EnvelopeOf("18446744073709551617", "0", "0", "0"), "18446744073709551617",
           "chunks[0].envp.h.flags: 18446744073709551617 is outside a char (0 to 255)"),
        // Twenty digits of which one stands behind the point, and two places more: 2 to the 64th
        // times 10, which is not 0.
        At("TwentyDigitsAndAScale", EnvelopeOf("1844674407370955161.6E2", "0", "0", "0"), "6E2",
           "chunks[0].envp.h.flags: 1844674407370955161.6E2 is outside a char (0 to 255)"),
        // Characters of two, three and four bytes of UTF-8, every bit of them read.
        At("ACharacterOfTwoBytes", CopyrightOf(R"("text":"\u07FF")"), R"(\u07FF")", CharacterAboveAByte("U+07FF")),
        At("ACharacterOfThreeBytes", CopyrightOf(R"("text":"\uFFFF")"), R"(\uFFFF")", CharacterAboveAByte("U+FFFF")),
        At("ACharacterOfThreeBytesAsItStands", CopyrightOf("\"text\":\"\xE2\x82\xAC\""), "\xAC\"", CharacterAboveAByte("U+20AC")),
        At("ACharacterOfFourBytes", CopyrightOf(R"("text":"\uD83D\uDE00")"), R"(\uDE00")", CharacterAboveAByte("U+1F600")),
        At("TheLastCharacter", CopyrightOf(R"("text":"\uDBFF\uDFFF")"), R"(\uDFFF")", CharacterAboveAByte("U+10FFFF")),
        // The digit at fault, the first of a byte or the second.
        At("ALowerCaseFirstDigit", kHead + R"("rest":{"bytes":["f0"]}})", R"(["f0")",
           "rest.bytes[0]: 'f' is a lower-case hexadecimal digit: the bytes are written in upper case, as --json writes them"),
        At("AFirstDigitThatIsNone", kHead + R"("rest":{"bytes":["G0"]}})", R"(["G0")", "rest.bytes[0]: 'G' is not a hexadecimal digit"),
        At("ALetterBehindTheDigits", kHead + R"("rest":{"bytes":["0g"]}})", R"(["0g")", "rest.bytes[0]: 'g' is not a hexadecimal digit"),
        // A count is a field of the record, which stands before the points; offset is not written.
        At("ACountBehindThePoints",
           kHead + R"("chunks":[{"chunk":"ENVP","envp":{"id":{"major":1,"minor":2},"h":{"flags":0,"mode":0,"index_type":0}},)"
                   R"("envelopes":[{"sustain_offset":0,"sustain_rate":0,"release_rate":0,"hirange":0,"pad":0,"attack":{"points":[]},"nattack":0}]}]})",
           R"("nattack")",
           "chunks[0].envelopes[0].nattack: stands behind the points: the record's fields come first"),
        // The objects within a record have no offset of their own.
        At("AnOffsetInAHead", EnvelopeOf("0,\"offset\":3", "0", "0", "0"), R"("offset")",
           "chunks[0].envp.h.offset: a key that docs/json.md does not name"),
        At("AnOffsetInAnId", kHead + R"("chunks":[{"chunk":"DATA","disk_id":{"major":1,"minor":2},"name":""},)"
                                     R"({"chunk":"ENVP","envp":{"id":{"offset":3}}}]})",
           R"("id":{"offset")", "chunks[1].envp.id.offset: a key that docs/json.md does not name"),
        At("AnOffsetInAnLfo",
           ProgramOf(R"({"chunk":"PTCH","patch":{"id":{"major":2,"minor":1},"layer_mode":1,"exclusion_mode":0,"exclusion_group":3,)"
                     R"("effect1":0,"effect1_depth":0,"effect2":0,"effect2_depth":0,"bank":0,"program":5,"layers":0},"layers":[)"
                     R"({"chunk":"LAYR","layer":{"tremolo":{"offset":3}}}]})"),
           R"("tremolo":{"offset")", "chunks[0].patches[0].layers[0].layer.tremolo.offset: a key that docs/json.md does not name"),
        // What each kind of chunk holds, its last part left out.
        At("CopyrightWithoutItsText", kHead + R"("chunks":[{"chunk":"CPRT"}]})", R"({"chunk":"CPRT")",
           "chunks[0]: text is missing: a CPRT chunk holds it"),
        At("DataWithoutItsName", kHead + R"("chunks":[{"chunk":"DATA","disk_id":{"major":1,"minor":2}}]})", R"("minor":2})",
           "chunks[0]: name is missing: a DATA chunk holds it"),
        At("EnvelopesWithoutTheirList",
           kHead + R"("chunks":[{"chunk":"ENVP","envp":{"id":{"major":1,"minor":2},"h":{"flags":0,"mode":0,"index_type":0}}}]})",
           R"("index_type":0}})", "chunks[0]: envelopes is missing: an ENVP chunk holds it"),
        At("ProgramWithoutItsPatches",
           kHead + R"("chunks":[{"chunk":"PROG","program":{"id":{"major":1,"minor":1},"version":{"major":1,"minor":0}}}]})",
           R"("minor":0}})", "chunks[0]: patches is missing: a PROG chunk holds it"),
        At("PatchWithoutItsLayers", ProgramOf(PatchOfLayers("0")), R"("layers":0})",
           "chunks[0].patches[0]: layers is missing: a PTCH chunk holds it"),
    };
    for (const Refusal& r : rows) {
        SCOPED_TRACE(r.name);
        const Built b = BuildInProcess(r.document);
        EXPECT_EQ(b.lines, "velmidor: d.json:" + r.err + "\n");
        EXPECT_EQ(b.status, 1);
    }
}

}  // namespace

namespace {

// A document on disk for the failures of the system below: a file of a 100,000-byte unknown
// chunk, more than a few writes.
std::string LargeDocument(const TempDir& dir) {
    WriteBytes(dir.path + "/large.fff", File(Chunk("ABCD", Filled(100000, 0xA5))));
    const RunResult told = RunVelmidor({"--json", "large.fff"}, {.dir = dir.path});
    WriteText(dir.path + "/d.json", told.out);
    return ReadWholeFile(dir.path + "/large.fff");
}

TEST(Build, FailuresToReadTheDocumentOrWriteTheFile) {
    const TempDir dir;
    const std::string large = LargeDocument(dir);
    const std::string noEntry = std::strerror(ENOENT);
    RunResult r = RunVelmidor({"--build", "missing.json", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.err, "velmidor: cannot open 'missing.json': " + noEntry + "\n");
    EXPECT_EQ(r.status, 2);
    r = RunVelmidor({"--build", "d.json", "no/out.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.err, "velmidor: cannot write 'no/out.fff': " + noEntry + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"d.json", "large.fff"}));
#ifndef _WIN32
    std::filesystem::create_directory(dir.path + "/sub");
    r = RunVelmidor({"--build", "sub", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.err, "velmidor: cannot read 'sub': " + std::string(std::strerror(EISDIR)) + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/out.fff"));
#endif
    // To standard output: written only once the document has been read whole.
    r = RunVelmidor({"--build", "--", "d.json", "-"}, {.dir = dir.path});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == large);
#ifdef _WIN32
    if (!RunningUnderWine()) return;
#endif
    r = RunVelmidor({"--build", "d.json", "-"}, {.dir = dir.path, .stdoutPath = "/dev/full"});
    EXPECT_EQ(r.err, "velmidor: cannot write the FFF file to standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_EQ(r.status, 2);
}

// OUT takes the mode of the file it replaces; a new one, what the system gives a new file.
TEST(Build, TheFileKeepsTheModeOfTheOneItReplaces) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX modes";
#else
    const TempDir dir;
    (void)LargeDocument(dir);
    WriteText(dir.path + "/out.fff", "as it was");
    std::filesystem::permissions(dir.path + "/out.fff", std::filesystem::perms(0640));
    ASSERT_EQ(RunVelmidor({"--build", "d.json", "out.fff"}, {.dir = dir.path}).status, 0);
    EXPECT_EQ(std::filesystem::status(dir.path + "/out.fff").permissions(), std::filesystem::perms(0640));
    ASSERT_EQ(RunVelmidor({"--build", "d.json", "new.fff"}, {.dir = dir.path}).status, 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(std::filesystem::status(dir.path + "/new.fff").permissions(), std::filesystem::perms(0666 & ~mask));
#endif
}

// A document of version 1 is read; its skips hold no bytes, so the file written has none there,
// and the size that claims them is told.
TEST(Build, ReadsADocumentOfVersionOne) {
    const TempDir dir;
    WriteText(dir.path + "/d.json", R"({"format":"velmidor","version":1,"chunks":[{"chunk":"ABCD","size":3,"skip":{"offset":16,"count":3}}]})");
    const RunResult built = RunVelmidor({"--build", "d.json", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(built.err, "velmidor: d.json:1:68: chunks[0].size: 3 written as given; the chunk holds 0 bytes (leave it out to have it computed)\n");
    EXPECT_EQ(built.status, 0);
    EXPECT_TRUE(ReadWholeFile(dir.path + "/out.fff") == AsText(FileClaiming(8, ChunkClaiming("ABCD", 3, {}))));
}

// A refused document writes nothing to standard output, however long it is: the file is written
// there only once the document has been read whole.
TEST(Build, NothingReachesStandardOutputBeforeTheDocumentIsWhole) {
    const TempDir dir;
    (void)LargeDocument(dir);
    std::string document = ReadWholeFile(dir.path + "/d.json");
    for (int i = 0; i < 3; ++i) document.insert(document.rfind("]}"), ",\"" + std::string(131072, 'A') + "\"");
    document.insert(document.rfind("]}"), ",\"0G\"");
    WriteText(dir.path + "/d.json", document);
    ASSERT_GT(document.size(), std::size_t{256} * 1024);
    const RunResult built = RunVelmidor({"--build", "d.json", "-"}, {.dir = dir.path});
    EXPECT_EQ(built.status, 1);
    EXPECT_NE(built.err.find("'G' is not a hexadecimal digit"), std::string::npos) << built.err;
    EXPECT_EQ(built.out, "");
}

#ifndef _WIN32

// Starts the program with a pipe on standard input, and the folder it runs in; returns its pid
// and the pipe's end to write to.
pid_t StartWithPipe(const std::vector<std::string>& args, const std::string& dir, int& input, int stdoutFd = -1) {
    std::vector<std::string> command = ProgramCommand(args);
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[0], 0);
        close(ends[1]);
        if (stdoutFd >= 0) dup2(stdoutFd, 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        // SIGQUIT leaves no core in the folder looked at.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(ends[0]);
    input = ends[1];
    return pid;
}

// A signal while the document is still coming: the run ends as the signal ends it, OUT is as
// it was, and the new file is gone.
TEST(Build, ASignalLeavesOutAsItWasAndNoNewFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        const TempDir dir;
        const std::string document = [&] {
            (void)LargeDocument(dir);
            return ReadWholeFile(dir.path + "/d.json");
        }();
        WriteText(dir.path + "/out.fff", "as it was");
        int input = -1;
        const pid_t pid = StartWithPipe({"--build", "-", "out.fff"}, dir.path, input);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::write(input, document.data(), 1000), 1000);
        // The new file is made before the document is read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Names(dir.path).size() < 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(Names(dir.path).size(), 4u) << "no new file beside OUT";
        kill(pid, signal);
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        close(input);
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal) << "status " << wstatus;
        EXPECT_TRUE(ReadWholeFile(dir.path + "/out.fff") == "as it was");
        EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"d.json", "large.fff", "out.fff"}));
    }
}

// OUT that is no regular file is written as it is; a symbolic link is followed and the file it
// leads to replaced, the link kept; a folder is refused; a file of another owner keeps its owner
// where the run may give it away (as root).
TEST(Build, EveryKindOfOut) {
    const TempDir dir;
    const std::string large = LargeDocument(dir);
    const auto build = [&](const std::string& out) { return RunVelmidor({"--build", "d.json", out}, {.dir = dir.path}); };
    RunResult r = build("/dev/null");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    struct stat null {};
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode)) << "/dev/null was replaced";
    r = build("/dev/full");
    EXPECT_EQ(r.err, "velmidor: cannot write '/dev/full': " + std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_EQ(r.status, 2);

    // A FIFO, whose reader takes the whole file.
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string fromFifo;
    std::thread reader([&] { fromFifo = ReadWholeFile(fifo); });
    r = build("fifo");
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fromFifo == large);

    // A link, to a file and to none yet: the file it leads to is written, the link stays.
    WriteText(dir.path + "/target.fff", "as it was");
    std::filesystem::create_symlink("target.fff", PathOf(dir.path + "/link.fff"));
    std::filesystem::create_symlink("new.fff", PathOf(dir.path + "/dangling.fff"));
    EXPECT_EQ(build("link.fff").status, 0);
    EXPECT_EQ(build("dangling.fff").status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf(dir.path + "/link.fff")));
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf(dir.path + "/dangling.fff")));
    EXPECT_TRUE(ReadWholeFile(dir.path + "/target.fff") == large);
    EXPECT_TRUE(ReadWholeFile(dir.path + "/new.fff") == large);

    std::filesystem::create_directory(PathOf(dir.path + "/folder"));
    r = build("folder");
    EXPECT_EQ(r.err, "velmidor: cannot write 'folder': " + std::string(std::strerror(EISDIR)) + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(std::filesystem::is_empty(PathOf(dir.path + "/folder")));

    if (geteuid() == 0) {
        WriteText(dir.path + "/owned.fff", "as it was");
        ASSERT_EQ(chown((dir.path + "/owned.fff").c_str(), 1234, 5678), 0);
        EXPECT_EQ(build("owned.fff").status, 0);
        struct stat owned {};
        ASSERT_EQ(stat((dir.path + "/owned.fff").c_str(), &owned), 0);
        EXPECT_EQ(owned.st_uid, 1234u);
        EXPECT_EQ(owned.st_gid, 5678u);
    }
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(dir.path)))
        EXPECT_NE(entry.path().filename().string().rfind(".velmidor-", 0), 0u) << "a new file left behind";
}

// Whole numbers as JSON may spell them, and a UTF-8 byte order mark in front, are read.
TEST(Build, WholeNumbersAsJsonSpellsThemAndAByteOrderMark) {
    const TempDir dir;
    const RunResult told = RunVelmidor({"--json", "examples/demo.fff"}, {.dir = VELMIDOR_SOURCE_DIR});
    std::string document = "\xEF\xBB\xBF" + told.out;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"sample_ratio\":44100", "\"sample_ratio\":4.41E4"},
                                   {"\"sample_ratio\":44100", "\"sample_ratio\":44100.0"},
                                   {"\"freq_scale\":1024", "\"freq_scale\":1.024E3"}, {"\"nwaves\":2", "\"nwaves\":2E0"},
                                   {"\"size\":8192", "\"size\":819200e-2"}, {"\"depth\":-1", "\"depth\":-1.0E0"},
                                   {"\"pan\":64", "\"pan\":0.000000000000000000064E21"}}) {
        const std::size_t at = document.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        document.replace(at, from.size(), to);
    }
    WriteText(dir.path + "/d.json", document);
    const RunResult built = RunVelmidor({"--build", "d.json", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(built.err, "");
    EXPECT_EQ(built.status, 0);
    EXPECT_TRUE(ReadWholeFile(dir.path + "/out.fff") == ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/examples/demo.fff"));
}

// The document is read a buffer of 64 KiB at a time: a number that the builder takes again from
// its text (a point, an exponent) is taken whole where the end of a buffer cuts it and where it
// lies in a later buffer, and a refusal spells it as it is written.
TEST(Build, NumbersSpeltAcrossTheEndOfTheDocumentsBuffer) {
    constexpr std::size_t kBuffer = 65536;
    const RunResult told = RunVelmidor({"--json", "examples/demo.fff"}, {.dir = VELMIDOR_SOURCE_DIR});
    // Blanks before the first sample_ratio's value put its middle on the end of the first buffer;
    // the second one stands in the second buffer.
    const auto spelt = [&](const std::string& first, const std::string& second) {
        std::string document = told.out;
        const std::string key = "\"sample_ratio\":";
        const std::size_t at = document.find(key) + key.size();
        document.replace(at, 5, std::string(kBuffer - at - first.size() / 2, ' ') + first);
        const std::size_t next = document.find(key, at) + key.size();
        document.replace(next, 5, second);
        return document;
    };
    const TempDir dir;
    WriteText(dir.path + "/d.json", spelt("4.4100E4", "441000e-1"));
    const RunResult built = RunVelmidor({"--build", "d.json", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(built.err, "");
    EXPECT_EQ(built.status, 0);
    EXPECT_TRUE(ReadWholeFile(dir.path + "/out.fff") == ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/examples/demo.fff"));
    for (const auto& [first, second, fault] :
         {std::tuple<std::string, std::string, std::string>{"44100.5", "44100", "44100.5 is not a whole number"},
          {"44100", "4.41005E4", "4.41005E4 is not a whole number"}}) {
        WriteText(dir.path + "/d.json", spelt(first, second));
        const RunResult refused = RunVelmidor({"--build", "d.json", "out.fff"}, {.dir = dir.path});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(": " + fault + ": a dword holds the whole numbers 0 to 4294967295\n"), std::string::npos) << refused.err;
    }
}

// An FFF file is not written to a terminal.
TEST(Build, NotToATerminal) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) GTEST_SKIP() << "no terminal can be made here";
    const int other = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    const TempDir dir;
    (void)LargeDocument(dir);
    std::vector<std::string> command = ProgramCommand({"--build", "d.json", "-"});
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errPath = dir.path + "/err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(other, 1);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        if (chdir(dir.path.c_str()) != 0) _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    close(other);
    close(terminal);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 2) << "status " << wstatus;
    EXPECT_EQ(ReadWholeFile(errPath), "velmidor: cannot write the FFF file to standard output: it is a terminal\n");
}

#endif

}  // namespace
