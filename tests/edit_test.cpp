// Editing and comparing banks by records: --set on every value of every record, on texts, points
// and bytes whose length changes (held to what --build --fit writes from the document so edited),
// and its refusals; --diff of banks against themselves, against single edits and against a list
// with an element inserted or removed, and of the example against its edited copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "banks.hpp"
#include "doc_path.hpp"
#include "examples/fff_builder.hpp"
#include "in_process.hpp"
#include "json_render.hpp"
#include "run_program.hpp"

using namespace fffbuild;
using docpath::PathOf;
using docpath::PointerOf;
using jsonrender::json;

namespace {

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string TextOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

const Bytes& Demo() {
    static const Bytes demo = BytesOf(ReadWholeFile(std::string(VELMIDOR_SOURCE_DIR) + "/examples/demo.fff"));
    return demo;
}

json DocumentOf(const Bytes& bytes) { return json::parse(JsonInProcess(bytes)); }

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A value of a record's field in a document: its path and its value.
struct Leaf {
    std::string path;
    std::int64_t value;
};

bool IsCount(const std::string& key) {
    return key == "nlayers" || key == "nwaves" || key == "num_envelopes" || key == "nattack" || key == "nrelease";
}

// Every value field of every record of the document, counts left aside: the objects of the
// records and of the envelopes, and the records inside them.
void Leaves(const json& value, const json::json_pointer& at, bool inRecord, const json& document, std::vector<Leaf>& found) {
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) Leaves(value[i], at / i, false, document, found);
        return;
    }
    if (value.is_number() && inRecord) {
        found.push_back(Leaf{PathOf(document, at), value.get<std::int64_t>()});
        return;
    }
    if (!value.is_object()) return;
    const bool envelope = value.contains("attack");
    for (const auto& [key, member] : value.items()) {
        if (key == "offset" || key == "present" || IsCount(key)) continue;
        const bool record = key == "program" || key == "patch" || key == "layer" || key == "wave" || key == "envp" || key == "disk_id";
        Leaves(member, at / key, inRecord || record || (envelope && key != "attack" && key != "release"), document, found);
    }
}

std::vector<Leaf> LeavesOf(const json& document) {
    std::vector<Leaf> found;
    Leaves(document, json::json_pointer(), false, document, found);
    return found;
}

// The first byte at which two files of one length differ.
std::size_t FirstDifference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

// The seeded banks that every test here takes: a few of all kinds for the edits of every field,
// all of them for the rest.
std::vector<Bytes> SeededBanks(std::size_t count) {
    std::mt19937 random(20261225);
    Bank bank{random};
    std::vector<Bytes> banks;
    for (std::size_t k = 0; k < count; ++k) banks.push_back(bank.Make(k));
    return banks;
}

// Every value of every record set to another by --set: the file is the same but for that value,
// as its document shows, and --diff tells that one value, at the bytes that changed.
TEST(SetAndDiff, EveryValueOfEveryRecordIsItsBytesAloneAndOneDifference) {
    std::vector<Bytes> banks{Demo()};
    for (const Bytes& b : SeededBanks(3)) banks.push_back(b);
    std::size_t edits = 0;
    for (const Bytes& in : banks) {
        const json document = DocumentOf(in);
        const std::vector<Leaf> leaves = LeavesOf(document);
        ASSERT_GE(leaves.size(), 20u);
        for (const Leaf& leaf : leaves) {
            SCOPED_TRACE(leaf.path);
            const std::int64_t value = leaf.value ^ 1;  // within the field's type, whatever it is
            const Built set = SetInProcess(in, {leaf.path + "=" + std::to_string(value)});
            ASSERT_EQ(set.status, 0) << set.lines;
            EXPECT_EQ(set.lines, "");
            ASSERT_EQ(set.bytes.size(), in.size());
            json expected = document;
            expected[PointerOf(leaf.path)] = value;
            EXPECT_EQ(DocumentOf(BytesOf(set.bytes)), expected);

            const Compared text = DiffInProcess(in, BytesOf(set.bytes));
            EXPECT_EQ(text.status, 1);
            const std::vector<std::string> lines = LinesOf(text.lines);
            ASSERT_EQ(lines.size(), 1u) << text.lines;
            EXPECT_EQ(lines[0].rfind(leaf.path + ": " + std::to_string(leaf.value) + " -> " + std::to_string(value) + ", at ", 0), 0u) << lines[0];
            const Compared asJson = DiffInProcess(in, BytesOf(set.bytes), DiffForm::kJson);
            const json line = json::parse(asJson.lines);
            EXPECT_EQ(line["diff"], "value");
            EXPECT_EQ(line["a"]["path"], leaf.path);
            EXPECT_EQ(line["b"]["path"], leaf.path);
            EXPECT_EQ(line["a"]["value"], leaf.value);
            EXPECT_EQ(line["b"]["value"], value);
            const std::size_t changed = FirstDifference(TextOf(in), set.bytes);
            const auto offset = line["a"]["offset"].get<std::size_t>();
            EXPECT_EQ(line["b"]["offset"], offset);
            EXPECT_TRUE(changed >= offset && changed < offset + 4) << "the value's bytes start at " << offset << ", byte " << changed << " changed";
            ++edits;
        }
    }
    EXPECT_GT(edits, 500u);
}

// An edit whose length differs from what it replaces makes what --build --fit makes of the
// document so edited: every other byte kept, and the sizes and counts around it what their chunks
// and lists hold. The check finds no error in it.
struct LengthCase {
    const char* name;
    std::vector<std::string> edits;
};

class SetLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SetLengths, AreWhatTheFittedDocumentHolds) {
    const LengthCase& c = GetParam();
    for (std::size_t k = 0; k < 2; ++k) {
        const Bytes in = k == 0 ? Demo() : SeededBanks(1)[0];
        json document = DocumentOf(in);
        std::vector<std::string> edits;
        for (const std::string& edit : c.edits) {
            const std::size_t equals = edit.find('=');
            const json::json_pointer at = PointerOf(edit.substr(0, equals));
            if (!document.contains(at)) continue;  // the seeded bank need not hold every path
            document[at] = json::parse(edit.substr(equals + 1));
            edits.push_back(edit);
        }
        if (edits.empty()) continue;
        SCOPED_TRACE(k == 0 ? "demo.fff" : "bank 0");
        const Built set = SetInProcess(in, edits);
        ASSERT_EQ(set.status, 0) << set.lines;
        EXPECT_EQ(set.lines, "");
        const Built fitted = BuildInProcess(document.dump(), Sizes::kFitted);
        ASSERT_EQ(fitted.status, 0) << fitted.lines;
        EXPECT_TRUE(set.bytes == fitted.bytes);
        EXPECT_EQ(CheckInProcess(BytesOf(set.bytes)).find(": error: "), std::string::npos) << CheckInProcess(BytesOf(set.bytes));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Set, SetLengths,
    ::testing::Values(LengthCase{"ShorterText", {R"(chunks[0].text="(c) 2027 me\u0000")"}},
                      LengthCase{"LongestText", {"chunks[0].text=\"" + std::string(128, 'x') + "\""}},
                      LengthCase{"EmptyText", {R"(chunks[0].text="")"}},
                      LengthCase{"TextOfAnyBytes", {R"(chunks[0].text="\u00E9\u0000\n\"\\")"}},
                      LengthCase{"DataName", {R"(chunks[1].name="ANOTHER.DAT\u0000")"}},
                      LengthCase{"FewerPoints", {"chunks[2].envelopes[0].attack.points=[[1,2]]"}},
                      LengthCase{"NoPoints", {"chunks[2].envelopes[0].release.points=[]"}},
                      LengthCase{"MorePoints", {"chunks[2].envelopes[1].attack.points=[[1,2],[3,4],[5,6],[7,8],[65535,0]]"}},
                      LengthCase{"APoint", {"chunks[2].envelopes[0].attack.points[0]=[7,8]"}},
                      LengthCase{"AWordOfAPoint", {"chunks[2].envelopes[0].release.points[0][1]=9"}},
                      LengthCase{"BytesOfAnEnvpChunk", {R"(chunks[2].skip.bytes=["0102030405060708"])"}},
                      LengthCase{"NoBytesOfAWave", {"chunks[3].patches[0].layers[1].waves[0].skip.bytes=[]"}},
                      LengthCase{"ATextOfBytesOfAPatch", {R"(chunks[3].patches[1].skip.bytes[0]="FF")"}},
                      LengthCase{"BytesOfAnUnknownChunk", {R"(chunks[4].skip.bytes=["41","4243"])"}},
                      LengthCase{"AnIdentifierOfTheSameKind", {R"(chunks[4].chunk="ABCD")"}},
                      LengthCase{"AWholeRecord", {R"(chunks[3].program={"id":{"major":1,"minor":2},"version":{"major":3,"minor":4}})"}},
                      LengthCase{"ARecordInsideOne", {R"(chunks[3].patches[0].layers[0].layer.tremolo={"freq":1,"depth":-2,"sweep":3,"shape":4,"delay":5})"}},
                      LengthCase{"SeveralAtOnce",
                                 {R"(chunks[0].text="x")", "chunks[2].envelopes[0].attack.points=[]", R"(chunks[2].envelopes[1].attack.points=[[1,1],[2,2]])",
                                  "chunks[3].patches[0].layers[0].waves[0].wave.sample_ratio=48000", R"(chunks[3].patches[0].skip.bytes=["AA"])"}}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

// What --set refuses, each told in a line, and nothing written.
struct RefusalCase {
    const char* name;
    std::vector<std::string> edits;
    std::string told;
};

class SetRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SetRefusals, AreToldAndWriteNothing) {
    const Built set = SetInProcess(Demo(), GetParam().edits);
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(set.lines, GetParam().told);
}

const std::string kWave = "chunks[3].patches[0].layers[0].waves[0]";

INSTANTIATE_TEST_SUITE_P(
    Set, SetRefusals,
    ::testing::Values(
        RefusalCase{"NoEquals", {"chunks[0].size"}, "velmidor: 'chunks[0].size': an edit is PATH=VALUE, as chunks[3].patches[0].patch.bank=2\n"},
        RefusalCase{"NoPath", {"chunks..x=1"},
                    "velmidor: 'chunks..x': not a path of the document: keys joined by '.', a list's key followed by [N], as "
                    "chunks[3].patches[0].layers[1].layer.pan\n"},
        RefusalCase{"ValueNotJson", {"chunks[0].text=hello"},
                    "velmidor: chunks[0].text: the value is not JSON: Invalid value. (a value is written as JSON, a text in double quotes: "
                    "chunks[0].text='\"...\"')\n"},
        RefusalCase{"AControlCharacterRaw", {"chunks[0].text=\"a\nb\""},
                    "velmidor: chunks[0].text: the control character U+000A stands raw in a string: JSON writes it as \\n\n"},
        RefusalCase{"NoUtf8", {"chunks[0].text=\"\xFF\""},
                    "velmidor: chunks[0].text: the value holds a byte that is no part of a UTF-8 character: a text is written in UTF-8, a character "
                    "for each byte\n"},
        RefusalCase{"AnExponentTooLarge", {"chunks[0].size=1e400"}, "velmidor: chunks[0].size: 1e400 is outside a long (-2147483648 to 2147483647)\n"},
        RefusalCase{"ChunkPastTheList", {"chunks[9].size=1"}, "velmidor: chunks[9].size: names nothing: chunks holds 5 chunks, chunks[0] to chunks[4]\n"},
        RefusalCase{"PatchPastTheList", {"chunks[3].patches[2].patch.bank=1"},
                    "velmidor: chunks[3].patches[2].patch.bank: names nothing: chunks[3].patches holds 2 chunks, chunks[3].patches[0] and chunks[3].patches[1]\n"},
        RefusalCase{"KeyOfAnotherKind", {"chunks[0].pan=1"},
                    "velmidor: chunks[0].pan: names nothing: chunks[0] is a CPRT chunk, which holds offset, chunk, size and text\n"},
        RefusalCase{"FieldNotInTheRecord", {kWave + ".wave.pan=1"},
                    "velmidor: " + kWave + ".wave.pan: names nothing: " + kWave +
                        ".wave is the record iw_wave, which holds id, size, start, loopstart, loopend, m_start, sample_ratio, attenuation, "
                        "low_note, high_note, format, m_format and data_id\n"},
        RefusalCase{"NoSkip", {kWave + ".skip.bytes=[]"},
                    "velmidor: " + kWave + ".skip.bytes: names nothing: " + kWave + " holds no skip: no bytes of it are passed over\n"},
        RefusalCase{"NoRest", {"rest.bytes=[]"}, "velmidor: rest.bytes: names nothing: the document holds no rest\n"},
        RefusalCase{"AnOffset", {"chunks[1].offset=3"},
                    "velmidor: chunks[1].offset: where the chunk stands in the file, not a value of the file: --set sets what the file holds\n"},
        RefusalCase{"AWholeChunk", {"chunks[3]={}"},
                    "velmidor: chunks[3]: names a whole chunk: --set sets the values of its records, its texts, points and bytes, one path each\n"},
        RefusalCase{"OutsideTheType", {"chunks[3].patches[0].layers[1].layer.pan=300"},
                    "velmidor: chunks[3].patches[0].layers[1].layer.pan: 300 is outside a char (0 to 255)\n"},
        RefusalCase{"AFraction", {kWave + ".wave.size=0.5"},
                    "velmidor: " + kWave + ".wave.size: 0.5 is not a whole number: a dword holds the whole numbers 0 to 4294967295\n"},
        RefusalCase{"AStringForANumber", {kWave + ".wave.size=\"8\""}, "velmidor: " + kWave + ".wave.size: expected a dword, found a string\n"},
        RefusalCase{"AFieldMissing", {kWave + ".wave.id={\"major\":1}"}, "velmidor: " + kWave + ".wave.id: minor is missing\n"},
        RefusalCase{"AKeyNotNamed", {kWave + ".wave.id={\"major\":1,\"minor\":2,\"x\":3}"},
                    "velmidor: " + kWave + ".wave.id.x: a key that docs/json.md does not name\n"},
        RefusalCase{"ATextTooLong", {"chunks[0].text=\"" + std::string(129, 'x') + "\""},
                    "velmidor: chunks[0].text: a text of 129 bytes: a CPRT chunk holds at most 128\n"},
        RefusalCase{"ACharacterNoByte", {R"(chunks[1].name="\u0100")"},
                    "velmidor: chunks[1].name: the character U+0100 is not a byte: a text from the file holds the characters U+0000 to U+00FF, one for "
                    "each byte\n"},
        RefusalCase{"AnIdentifierOfAnotherKind", {R"(chunks[0].chunk="DATA")"},
                    "velmidor: chunks[0].chunk: 'DATA' would make a DATA chunk of a CPRT chunk, whose bytes the walk would read otherwise: an "
                    "identifier is set only to one of the same kind\n"},
        RefusalCase{"APointOfThreeWords", {"chunks[2].envelopes[0].attack.points=[[1,2],[1,2,3]]"},
                    "velmidor: chunks[2].envelopes[0].attack.points[1]: a point is two words, not 3\n"},
        RefusalCase{"LowerCaseBytes", {R"(chunks[2].skip.bytes=["0a"])"},
                    "velmidor: chunks[2].skip.bytes[0]: 'a' is a lower-case hexadecimal digit: the bytes are written in upper case, as --json writes "
                    "them\n"},
        RefusalCase{"SetTwice", {kWave + ".wave.size=1", kWave + ".wave.size=2"}, "velmidor: " + kWave + ".wave.size: set twice\n"},
        RefusalCase{"InsideAnother", {kWave + ".wave.id={\"major\":1,\"minor\":2}", kWave + ".wave.id.major=3"},
                    "velmidor: " + kWave + ".wave.id.major: sets bytes that " + kWave + ".wave.id, set too, sets\n"},
        // Every edit refused is told, not only the first.
        RefusalCase{"EachTold", {"chunks[0].pan=1", "chunks[3].program.id.major=70000"},
                    "velmidor: chunks[0].pan: names nothing: chunks[0] is a CPRT chunk, which holds offset, chunk, size and text\n"
                    "velmidor: chunks[3].program.id.major: 70000 is outside an int (-32768 to 32767)\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A size or count set as given is written as given, and told where it is not what it holds; a
// size around a text set is made what its chunk holds, and told where it was not before.
TEST(Set, SizesAndCountsAsGivenAreToldWhereStale) {
    struct Row {
        std::vector<std::string> edits;
        std::string told;
    };
    const Bytes stale = BytesOf(SetInProcess(Demo(), {"reported_size=500"}).bytes);
    for (const auto& [edits, told] : {
             Row{{"reported_size=600"}, "velmidor: reported_size: 600 written as given; the chunks hold 582 bytes\n"},
             Row{{"reported_size=582"}, ""},
             Row{{"chunks[0].size=40"}, "velmidor: chunks[0].size: 40 written as given; the chunk holds 34 bytes\n"},
             Row{{"chunks[3].patches[0].patch.nlayers=3"}, "velmidor: chunks[3].patches[0].patch.nlayers: 3 written as given; its list holds 2 LAYR chunks\n"},
             Row{{"chunks[2].envelopes[0].nattack=1", "chunks[2].envelopes[0].attack.points=[[1,1]]"}, ""},
             Row{{"chunks[2].envelopes[0].nattack=2", "chunks[2].envelopes[0].attack.points=[[1,1]]"},
                 "velmidor: chunks[2].envelopes[0].nattack: 2 written as given; its list holds 1 point\n"},
             Row{{"chunks[2].envelopes[0].attack.points=[]", "chunks[2].envelopes[0].nattack=-1"}, ""},
         }) {
        const Built set = SetInProcess(Demo(), edits);
        EXPECT_EQ(set.status, 0);
        EXPECT_EQ(set.lines, told) << edits[0];
    }
    // The reported size of this one is 500, where the chunks it takes in hold 553 bytes: with a
    // text 31 bytes shorter, 522.
    const Built fitted = SetInProcess(stale, {R"(chunks[0].text="abc")"});
    EXPECT_EQ(fitted.status, 0);
    EXPECT_EQ(fitted.lines, "velmidor: reported_size: 500 made 522: the chunks hold 522 bytes with the edit, and held 553 bytes before it, not 500\n");
}

// Through the program: OUT may be IN, IN may come on a pipe and OUT go to standard output, and a
// refusal leaves OUT as it was.
TEST(Set, InPlaceThroughAPipeAndRefused) {
    const TempDir dir;
    WriteBytes(dir.path + "/bank.fff", Demo());
    const std::string edit = kWave + ".wave.sample_ratio=48000";
    const Built expected = SetInProcess(Demo(), {edit});
    ASSERT_EQ(expected.status, 0);
    RunResult r = RunVelmidor({"--set", "bank.fff", "bank.fff", edit}, {.dir = dir.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(dir.path + "/bank.fff"), expected.bytes);
    r = RunVelmidor({"--set", "-", "-", edit}, {.dir = dir.path, .stdinPipe = TextOf(Demo())});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected.bytes);
    r = RunVelmidor({"--set", "bank.fff", "bank.fff", "chunks[0].pan=1"}, {.dir = dir.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmidor: chunks[0].pan: names nothing: chunks[0] is a CPRT chunk, which holds offset, chunk, size and text\n");
    EXPECT_EQ(ReadWholeFile(dir.path + "/bank.fff"), expected.bytes);
    r = RunVelmidor({"--set", "bank.fff", "out.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velmidor: --set takes the file IN, the file OUT to write, and one or more PATH=VALUE\n" + kUsageText);
}

// Every size and count of each seeded bank made wrong: --build --fit writes the bank all the same.
TEST(Fit, GeneratedBanksComeBackWhateverTheirSizesAndCountsSay) {
    std::mt19937 wrong(7);
    std::size_t made = 0;
    for (const Bytes& bank : SeededBanks(kBanks)) {
        json document = DocumentOf(bank);
        std::vector<json::json_pointer> sizes;
        const std::function<void(const json&, const json::json_pointer&)> find = [&](const json& value, const json::json_pointer& at) {
            if (value.is_array())
                for (std::size_t i = 0; i < value.size(); ++i) find(value[i], at / i);
            if (!value.is_object()) return;
            for (const auto& [key, member] : value.items()) {
                if (IsCount(key) || key == "reported_size" || (key == "size" && value.contains("chunk"))) sizes.push_back(at / key);
                find(member, at / key);
            }
        };
        find(document, json::json_pointer());
        ASSERT_GE(sizes.size(), 8u);
        for (const json::json_pointer& at : sizes) {
            const std::int64_t given = document[at].get<std::int64_t>();
            const bool oneByte = at.back() == "nwaves" || at.back() == "num_envelopes";
            const bool word = at.back() == "nlayers" || at.back() == "nattack" || at.back() == "nrelease";
            const std::int64_t other = oneByte ? (given + 1 + static_cast<std::int64_t>(wrong() % 254)) % 256
                                     : word  ? (given + 1 + static_cast<std::int64_t>(wrong() % 65534)) % 65536 - 32768
                                             : given + 1 + static_cast<std::int64_t>(wrong() % 1000);
            document[at] = other == given ? given + 1 : other;
            ++made;
        }
        const Built built = BuildInProcess(document.dump(), Sizes::kFitted);
        EXPECT_EQ(built.status, 0);
        EXPECT_EQ(built.lines, "");
        EXPECT_TRUE(built.bytes == TextOf(bank));
    }
    EXPECT_GT(made, 20 * kBanks);
    // Through the program, from standard input.
    const json document = DocumentOf(Demo());
    json wrongSizes = document;
    wrongSizes["reported_size"] = 1;
    wrongSizes["chunks"][3]["patches"][0]["patch"]["nlayers"] = 9;
    const TempDir dir;
    const RunResult r = RunVelmidor({"--build", "--fit", "-", "out.fff"}, {.dir = dir.path, .stdinPipe = wrongSizes.dump()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadWholeFile(dir.path + "/out.fff"), TextOf(Demo()));
}

// Each seeded bank against itself: nothing, 0; against a value of one of its records set, a
// text set longer or shorter, and an element inserted in a list or taken out of it: one line,
// naming that path, 1.
TEST(Diff, GeneratedBanksAgainstThemselvesAndSingleEdits) {
    std::mt19937 pick(11);
    std::size_t compared = 0;
    for (const Bytes& bank : SeededBanks(kBanks)) {
        const Compared same = DiffInProcess(bank, bank);
        EXPECT_EQ(same.status, 0);
        EXPECT_EQ(same.lines, "");
        const json document = DocumentOf(bank);
        const std::vector<Leaf> leaves = LeavesOf(document);
        for (std::size_t n = 0; n < 3; ++n) {
            const Leaf& leaf = leaves[pick() % leaves.size()];
            const Built set = SetInProcess(bank, {leaf.path + "=" + std::to_string(leaf.value ^ 4)});
            ASSERT_EQ(set.status, 0) << set.lines;
            const Compared one = DiffInProcess(bank, BytesOf(set.bytes));
            EXPECT_EQ(one.status, 1);
            EXPECT_EQ(LinesOf(one.lines).size(), 1u) << one.lines;
            EXPECT_EQ(one.lines.rfind(leaf.path + ": ", 0), 0u) << one.lines;
        }
        const Built text = SetInProcess(bank, {R"(chunks[0].text="another text")"});
        ASSERT_EQ(text.status, 0);
        EXPECT_EQ(LinesOf(DiffInProcess(bank, BytesOf(text.bytes)).lines).size(), 1u);

        // A list of the bank: the top-level chunks, an ENVP's envelopes, a PROG's patches, a PTCH's
        // layers, a LAYR's waves, an envelope's points; one element of it taken out, and a copy of
        // one put in behind it with what it is matched by changed.
        std::vector<json::json_pointer> lists;
        const std::function<void(const json&, const json::json_pointer&)> find = [&](const json& value, const json::json_pointer& at) {
            if (value.is_object())
                for (const auto& [key, member] : value.items()) find(member, at / key);
            if (!value.is_array()) return;
            const std::string key = at.empty() ? "" : at.back();
            if (!value.empty() && (key == "chunks" || key == "envelopes" || key == "patches" || key == "layers" || key == "waves" || key == "points"))
                lists.push_back(at);
            for (std::size_t i = 0; i < value.size(); ++i) find(value[i], at / i);
        };
        find(document, json::json_pointer());
        const json::json_pointer list = lists[pick() % lists.size()];
        const std::size_t place = pick() % document[list].size();
        json removed = document;
        removed[list].erase(place);
        json inserted = document;
        json copy = document[list][place];
        if (list.back() == "points") copy[0] = (copy[0].get<int>() + 1) % 65536;
        else if (list.back() == "envelopes") copy["sustain_rate"] = (copy["sustain_rate"].get<int>() + 1) % 65536;
        else if (copy.contains("chunk") && copy["chunk"] == "CPRT") copy["text"] = "a copy";
        else if (copy.contains("chunk") && copy["chunk"] == "DATA") copy["name"] = "A.COPY";
        else if (copy.contains("skip") && !copy.contains("patch") && !copy.contains("layer") && !copy.contains("wave") && !copy.contains("program") &&
                 !copy.contains("envp"))
            copy["chunk"] = "COPY";
        else
            for (const char* record : {"program", "patch", "layer", "wave", "envp"})
                if (copy.contains(record)) copy[record]["id"]["minor"] = (copy[record]["id"]["minor"].get<int>() + 32768 + 1) % 65536 - 32768;
        inserted[list].insert(inserted[list].begin() + static_cast<std::ptrdiff_t>(place) + 1, copy);
        const std::string path = PathOf(document, list);
        // A list as long as its count can say takes no more.
        const std::size_t most = list.back() == "waves" || list.back() == "envelopes" ? 255 : list.back() == "chunks" || list.back() == "patches" ? SIZE_MAX : 32767;
        for (const auto& [edited, at, side] : {std::tuple{removed, place, "A"}, std::tuple{inserted, place + 1, "B"}}) {
            if (side[0] == 'B' && document[list].size() == most) continue;
            const Built built = BuildInProcess(edited.dump(), Sizes::kFitted);
            ASSERT_EQ(built.status, 0) << built.lines;
            const Compared one = DiffInProcess(bank, BytesOf(built.bytes));
            EXPECT_EQ(one.status, 1);
            const std::string named = path + "[" + std::to_string(at) + "]: only in " + side + ": ";
            EXPECT_EQ(LinesOf(one.lines).size(), 1u) << one.lines;
            EXPECT_EQ(one.lines.rfind(named, 0), 0u) << "expected " << named << "\n" << one.lines;
        }
        ++compared;
    }
    EXPECT_EQ(compared, kBanks);
}

// The example against its copies edited, every line of the differences as they stand.
struct DiffCase {
    const char* name;
    std::vector<std::string> edits;  // --set's, of the example as B
    std::string lines;
    std::string json;
};

class ExampleDiffs : public ::testing::TestWithParam<DiffCase> {};

TEST_P(ExampleDiffs, AreTheseLines) {
    const Built b = SetInProcess(Demo(), GetParam().edits);
    ASSERT_EQ(b.status, 0) << b.lines;
    const Compared text = DiffInProcess(Demo(), BytesOf(b.bytes));
    EXPECT_EQ(text.lines, GetParam().lines);
    EXPECT_EQ(text.status, GetParam().lines.empty() ? 0 : 1);
    EXPECT_EQ(text.told, "");
    const Compared asJson = DiffInProcess(Demo(), BytesOf(b.bytes), DiffForm::kJson);
    EXPECT_EQ(asJson.lines, GetParam().json);
    for (const std::string& line : LinesOf(asJson.lines)) EXPECT_TRUE(json::accept(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Diff, ExampleDiffs,
    ::testing::Values(
        DiffCase{"TheSame", {"chunks[3].program.version.minor=0"}, "", ""},
        DiffCase{"AValue", {kWave + ".wave.sample_ratio=48000"},
                 kWave + ".wave.sample_ratio: 44100 -> 48000, at 271 in A and 271 in B\n",
                 R"({"diff":"value","a":{"path":")" + kWave + R"(.wave.sample_ratio","offset":271,"value":44100},"b":{"path":")" + kWave +
                     R"(.wave.sample_ratio","offset":271,"value":48000}})" "\n"},
        DiffCase{"AText", {R"(chunks[0].text="(c) 2027 me\u0000\u0085")"},
                 R"(chunks[0].text: "Velmidor demo bank, free to copy.\u0000" -> "(c) 2027 me\u0000\u0085", at 16 in A and 16 in B)" "\n",
                 "{\"diff\":\"value\",\"a\":{\"path\":\"chunks[0].text\",\"offset\":16,\"value\":\"Velmidor demo bank, free to copy.\\u0000\"},"
                 "\"b\":{\"path\":\"chunks[0].text\",\"offset\":16,\"value\":\"(c) 2027 me\\u0000\xC2\x85\"}}\n"},
        // In B the wave holds 38 bytes, as its size says, and the layer 2 bytes more behind its
        // waves: that is where they differ, the sizes following from what the chunks hold.
        DiffCase{"ASizeThatHoldsOtherwise", {"chunks[3].patches[0].layers[1].waves[0].size=38"},
                 "chunks[3].patches[0].layers[1].waves[0].skip.bytes: the bytes differ, 3 bytes at 426 in A and 1 byte at 426 in B\n"
                 "chunks[3].patches[0].layers[1].skip.bytes: the bytes differ, 2 bytes at 429 in A and 4 bytes at 427 in B\n",
                 R"({"diff":"bytes","a":{"path":"chunks[3].patches[0].layers[1].waves[0].skip.bytes","offset":426,"length":3},"b":{"path":"chunks[3].patches[0].layers[1].waves[0].skip.bytes","offset":426,"length":1}})" "\n"
                 R"({"diff":"bytes","a":{"path":"chunks[3].patches[0].layers[1].skip.bytes","offset":429,"length":2},"b":{"path":"chunks[3].patches[0].layers[1].skip.bytes","offset":427,"length":4}})" "\n"},
        // So with a count: B's layer holds one wave, as it says, and the bytes of the other.
        DiffCase{"ACountThatHoldsOtherwise", {"chunks[3].patches[0].layers[0].layer.nwaves=1"},
                 "chunks[3].patches[0].layers[0].waves[1]: only in A: a WAVE chunk, id {\"major\":1024,\"minor\":2}, at 284\n"
                 "chunks[3].patches[0].layers[0].skip: only in B: 45 bytes passed over, at 284\n",
                 R"({"diff":"only","a":{"path":"chunks[3].patches[0].layers[0].waves[1]","offset":284,"what":"chunk","chunk":"WAVE","id":{"major":1024,"minor":2}}})" "\n"
                 R"({"diff":"only","b":{"path":"chunks[3].patches[0].layers[0].skip","offset":284,"what":"bytes","length":45}})" "\n"},
        // A size that is not what its chunk holds is told.
        DiffCase{"AStaleSize", {"reported_size=600"}, "reported_size: 582 -> 600, at 4 in A and 4 in B\nerror: only in B: the error \"ERROR: Cannot read block identifier.\", at 590\n",
                 R"({"diff":"value","a":{"path":"reported_size","offset":4,"value":582},"b":{"path":"reported_size","offset":4,"value":600}})" "\n"
                 R"({"diff":"only","b":{"path":"error","offset":590,"what":"error","text":"ERROR: Cannot read block identifier."}})" "\n"},
        DiffCase{"BytesOfTheSameLength", {R"(chunks[4].skip.bytes=["6D616465206279206D616B655F6578616D706C6574"])"},
                 "chunks[4].skip.bytes: the bytes differ, 21 bytes at 569 in A and 21 bytes at 569 in B\n",
                 R"({"diff":"bytes","a":{"path":"chunks[4].skip.bytes","offset":569,"length":21},"b":{"path":"chunks[4].skip.bytes","offset":569,"length":21}})" "\n"},
        DiffCase{"PointsTakenOut", {"chunks[2].envelopes[0].attack.points=[[1023,16],[512,64]]"},
                 "chunks[2].envelopes[0].attack.points[1]: only in A: the point [768,32], at 103\n",
                 R"({"diff":"only","a":{"path":"chunks[2].envelopes[0].attack.points[1]","offset":103,"what":"point","value":[768,32]}})" "\n"},
        DiffCase{"AnIdentifier", {R"(chunks[4].chunk="ABCD")"},
                 R"(chunks[4].chunk: "INFO" -> "ABCD", at 561 in A and 561 in B)" "\n",
                 R"({"diff":"value","a":{"path":"chunks[4].chunk","offset":561,"value":"INFO"},"b":{"path":"chunks[4].chunk","offset":561,"value":"ABCD"}})" "\n"},
        DiffCase{"ARestBehind", {"reported_size=500"},
                 "reported_size: 582 -> 500, at 4 in A and 4 in B\n"
                 "chunks[4]: only in A: an unknown chunk \"INFO\", at 561\n"
                 "rest: only in B: 29 bytes behind where the walk stopped, at 561\n",
                 R"({"diff":"value","a":{"path":"reported_size","offset":4,"value":582},"b":{"path":"reported_size","offset":4,"value":500}})" "\n"
                 R"({"diff":"only","a":{"path":"chunks[4]","offset":561,"what":"chunk","chunk":"INFO"}})" "\n"
                 R"({"diff":"only","b":{"path":"rest","offset":561,"what":"bytes","length":29}})" "\n"}),
    [](const ::testing::TestParamInfo<DiffCase>& info) { return info.param.name; });

// A bank whose lists hold more than the first walk keeps: its waves and its points are read
// again for each pair of layers and envelopes whose bytes differ, and only for those.
TEST(Diff, ListsLongerThanAWalkKeeps) {
    Bytes layers;
    for (int layer = 0; layer < 24; ++layer) {
        Bytes waves;
        for (int wave = 0; wave < 255; ++wave)
            waves = Join({waves, Chunk("WAVE", Wave({.id = {static_cast<std::int16_t>(layer), static_cast<std::int16_t>(wave)},
                                                       .sample_ratio = 44100u + static_cast<std::uint32_t>(wave)}))});
        layers = Join({layers, Chunk("LAYR", Join({Layer({.id = {0x300, static_cast<std::int16_t>(layer)}, .nwaves = 255}), waves}))});
    }
    Bytes envelopes = Envp({.id = {0x10, 1}, .num_envelopes = 255});
    for (int e = 0; e < 255; ++e) {
        std::vector<Point> attack;
        for (std::uint16_t p = 0; p < 20; ++p) attack.push_back(Point{static_cast<std::uint16_t>(e), p});
        envelopes = Join({envelopes, Envelope({.sustain_rate = static_cast<std::uint16_t>(e)}, attack, {})});
    }
    const Bytes bank = File(Join({Chunk("ENVP", envelopes), Chunk("PROG", Join({Program({.id = {1, 1}}), Chunk("PTCH", Join({Patch({.id = {2, 1}, .nlayers = 24}), layers}))}))}));
    json document = DocumentOf(bank);
    json& waves = document["chunks"][1]["patches"][0]["layers"][17]["waves"];
    waves.erase(waves.begin() + 30);
    document["chunks"][1]["patches"][0]["layers"][9]["waves"][200]["wave"]["size"] = 5;
    document["chunks"][0]["envelopes"][200]["attack"]["points"][3][1] = 99;
    const Built edited = BuildInProcess(document.dump(), Sizes::kFitted);
    ASSERT_EQ(edited.status, 0) << edited.lines;
    const Compared c = DiffInProcess(bank, BytesOf(edited.bytes));
    EXPECT_EQ(c.status, 1);
    // Envelope 200 at 24 + 200 * 92, its third point 12 + 3 * 4 behind; layer 9 at 23528 + 9 *
    // 11527, its wave 200 52 + 200 * 45 behind; layer 17's wave 30 likewise.
    EXPECT_EQ(LinesOf(c.lines), (std::vector<std::string>{
                                    "chunks[0].envelopes[200].attack.points[3][1]: 3 -> 99, at 18450 in A and 18450 in B",
                                    "chunks[1].patches[0].layers[9].waves[200].wave.size: 0 -> 5, at 136335 in A and 136335 in B",
                                    "chunks[1].patches[0].layers[17].waves[30]: only in A: a WAVE chunk, id {\"major\":17,\"minor\":30}, at 220889",
                                }));
    EXPECT_EQ(DiffInProcess(bank, bank).lines, "");
}

// Bytes compared far from the last compared: the second pair of runs is read where it stands,
// though the first differs at its first byte and is left there.
TEST(Diff, BytesComparedWhereTheyStand) {
    Bytes far(1 << 20, 0);
    const Bytes a = File(Join({Chunk("ABCD", far), Chunk("EFGH", Text("abc"))}));
    far[0] = 1;
    const Bytes b = File(Join({Chunk("ABCD", far), Chunk("EFGH", Text("abd"))}));
    EXPECT_EQ(DiffInProcess(a, b).lines, "chunks[0].skip.bytes: the bytes differ, 1048576 bytes at 16 in A and 1048576 bytes at 16 in B\n"
                                         "chunks[1].skip.bytes: the bytes differ, 3 bytes at 1048600 in A and 3 bytes at 1048600 in B\n");
}

// Banks that differ in where their walks stop, and in what is not FFF at all.
TEST(Diff, WalksThatStopElsewhere) {
    const Bytes cut(Demo().begin(), Demo().begin() + 300);
    const Compared c = DiffInProcess(Demo(), cut);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.lines.find("error: only in B: the error \"ERROR: Cannot read block identifier.\", at 300\n"), std::string::npos) << c.lines;
    const Compared none = DiffInProcess(Text("abc"), Text("abd"));
    EXPECT_EQ(none.lines, "rest.bytes: the bytes differ, 3 bytes at 0 in A and 3 bytes at 0 in B\n");
    EXPECT_EQ(DiffInProcess(Text("abc"), Text("abc")).status, 0);
    EXPECT_EQ(DiffInProcess({}, {}).lines, "");
    const Compared notFff = DiffInProcess(Demo(), Text("FFF"));
    EXPECT_EQ(LinesOf(notFff.lines).front(), "reported_size: only in A: the value 582, at 4");
}

// Through the program: the status of cmp and diff, a file that cannot be opened, standard input.
TEST(Diff, ThroughTheProgram) {
    const TempDir dir;
    WriteBytes(dir.path + "/a.fff", Demo());
    WriteBytes(dir.path + "/b.fff", BytesOf(SetInProcess(Demo(), {kWave + ".wave.sample_ratio=48000"}).bytes));
    const std::string line = kWave + ".wave.sample_ratio: 44100 -> 48000, at 271 in A and 271 in B\n";
    RunResult r = RunVelmidor({"--diff", "a.fff", "b.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.status, 1);
    r = RunVelmidor({"--diff", "a.fff", "a.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    r = RunVelmidor({"--diff", "-", "b.fff"}, {.dir = dir.path, .stdinPipe = TextOf(Demo())});
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.status, 1);
    r = RunVelmidor({"--diff", "--json", "--", "a.fff", "b.fff"}, {.dir = dir.path});
    EXPECT_EQ(json::parse(r.out)["b"]["value"], 48000);
    r = RunVelmidor({"--diff", "a.fff", "missing.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velmidor: cannot open 'missing.fff': No such file or directory\n");
    EXPECT_EQ(r.status, 2);
    r = RunVelmidor({"--diff", "a.fff"}, {.dir = dir.path});
    EXPECT_EQ(r.err, "velmidor: --diff takes two files, A and B\n" + kUsageText);
    EXPECT_EQ(r.status, 2);
}

}  // namespace
