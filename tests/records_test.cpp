// The records, from their tables of fields: every record's bytes decode and encode back, every
// field set alone lies in its own bytes only, and every field's key in a document of --json
// holds its value and reads back into the same bytes through --build. Which field lies where is
// witnessed apart from the tables, by the text dump of records whose every byte holds its offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dump_case.hpp"
#include "fff/ids.hpp"
#include "fff/records.hpp"
#include "in_process.hpp"
#include "json_render.hpp"

using namespace fffbuild;
using jsonrender::json;

namespace {

// A field of Top, a record nested in it followed down to a value: how to reach it, where its
// bytes lie in Top's, and its path of keys as a JSON pointer from Top's object.
template <typename Top, typename Reach>
struct Leaf {
    Reach reach;  // Top& -> the member
    std::size_t offset;
    std::size_t width;
    std::string pointer;
};

// Calls visit with the Leaf of every value field of Record, the fields of nested records
// included, as Top's table and theirs lay them out.
template <typename Top, typename Record, typename Reach, typename Visit>
void ForEachLeaf(Reach reach, std::size_t base, const std::string& pointer, Visit& visit) {
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        auto member = [reach](Top& top) -> auto& { return reach(top).*F::kMember; };
        const std::string at = pointer + "/" + std::string(F::kName);
        if constexpr (F::kType == FieldType::kRecord) ForEachLeaf<Top, typename F::Value>(member, base + F::kOffset, at, visit);
        else visit(Leaf<Top, decltype(member)>{member, base + F::kOffset, F::kWidth, at});
    });
}

template <typename Record, typename Visit>
void ForEachLeafOf(Visit visit) {
    ForEachLeaf<Record, Record>([](Record& r) -> Record& { return r; }, 0, "", visit);
}

// A value whose bytes all differ and have their top bit set, as wide as a field: a signed
// field holds it as a negative number.
std::uint32_t Pattern(std::size_t width) { return width == 1 ? 0x81u : width == 2 ? 0x8281u : 0x84838281u; }

template <typename Record>
std::string Name() {
    if constexpr (std::is_same_v<Record, iw_disk_id>) return "disk id";
    else if constexpr (std::is_same_v<Record, iw_program>) return "program";
    else if constexpr (std::is_same_v<Record, iw_patch>) return "patch";
    else if constexpr (std::is_same_v<Record, iw_layer>) return "layer";
    else if constexpr (std::is_same_v<Record, iw_wave>) return "wave";
    else if constexpr (std::is_same_v<Record, iw_envp>) return "envp";
    else return "envelope";
}

TEST(Records, EveryRecordDecodesAndEncodesBackIntoItsBytes) {
    ForEachRecord([](auto record) {
        using Record = decltype(record);
        constexpr std::size_t kSize = Layout<Record>::kSize;
        for (const unsigned seed : {0u, 0x5Au, 0xFFu}) {
            RecordBytes<kSize> bytes{};
            for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37u + seed);
            EXPECT_EQ(Encode(Decode<Record>(bytes)), bytes) << Name<Record>() << ", seed " << seed;
        }
    });
}

TEST(Records, EveryFieldSetAloneLiesInItsOwnBytesLittleEndian) {
    ForEachRecord([](auto record) {
        using Record = decltype(record);
        std::size_t covered = 0;
        ForEachLeafOf<Record>([&](const auto& leaf) {
            SCOPED_TRACE(Name<Record>() + leaf.pointer);
            Record record{};
            auto& member = leaf.reach(record);
            member = static_cast<std::remove_reference_t<decltype(member)>>(Pattern(leaf.width));
            const RecordBytes<Layout<Record>::kSize> bytes = Encode(record);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                const bool own = i >= leaf.offset && i < leaf.offset + leaf.width;
                EXPECT_EQ(bytes[i], own ? 0x81 + (i - leaf.offset) : 0) << "byte " << i;
            }
            Record back = Decode<Record>(bytes);
            EXPECT_EQ(leaf.reach(back), member);
            covered += leaf.width;
        });
        EXPECT_EQ(covered, Layout<Record>::kSize) << Name<Record>();
    });
}

// A file holding record whole, where it stands in a bank, and the JSON pointer to its object.
// Its counts are what they are: the walk reads the rest of the file as they say.
template <typename Record>
std::pair<Bytes, std::string> Holding(const RecordBytes<Layout<Record>::kSize>& record) {
    const Bytes r = BytesOf(record);
    if constexpr (std::is_same_v<Record, iw_disk_id>) return {File(Chunk("DATA", Join({r, Text("D.DAT\0")}))), "/chunks/0/disk_id"};
    else if constexpr (std::is_same_v<Record, iw_program>) return {File(Chunk("PROG", r)), "/chunks/0/program"};
    else if constexpr (std::is_same_v<Record, iw_patch>)
        return {File(Chunk("PROG", Join({Program({}), Chunk("PTCH", r)}))), "/chunks/0/patches/0/patch"};
    else if constexpr (std::is_same_v<Record, iw_layer>)
        return {File(Chunk("PROG", Join({Program({}), Chunk("PTCH", Join({Patch({.nlayers = 1}), Chunk("LAYR", r)}))}))),
                "/chunks/0/patches/0/layers/0/layer"};
    else if constexpr (std::is_same_v<Record, iw_wave>)
        return {File(Chunk("PROG", Join({Program({}), Chunk("PTCH", Join({Patch({.nlayers = 1}), Chunk("LAYR", Join({Layer({.nwaves = 1}),
                                                                                                                     Chunk("WAVE", r)}))}))}))),
                "/chunks/0/patches/0/layers/0/waves/0/wave"};
    else if constexpr (std::is_same_v<Record, iw_envp>) return {File(Chunk("ENVP", r)), "/chunks/0/envp"};
    else return {File(Chunk("ENVP", Join({Envp({.num_envelopes = 1}), r}))), "/chunks/0/envelopes/0"};
}

TEST(Records, EveryFieldsKeyHoldsItsValueAndReadsBackIntoItsBytes) {
    ForEachRecord([](auto record) {
        using Record = decltype(record);
        ForEachLeafOf<Record>([&](const auto& leaf) {
            SCOPED_TRACE(Name<Record>() + leaf.pointer);
            Record record{};
            auto& member = leaf.reach(record);
            member = static_cast<std::remove_reference_t<decltype(member)>>(Pattern(leaf.width));
            const auto [file, at] = Holding<Record>(Encode(record));
            const std::string document = JsonInProcess(file);
            const json told = json::parse(document);
            ASSERT_TRUE(told.contains(json::json_pointer(at + leaf.pointer))) << document;
            EXPECT_EQ(told[json::json_pointer(at + leaf.pointer)].template get<long long>(), static_cast<long long>(member));
            const Built built = BuildInProcess(document);
            EXPECT_EQ(built.status, 0) << built.lines;
            EXPECT_TRUE(built.bytes == std::string(file.begin(), file.end()));
            // The same key with another value changes that field's bytes and no others.
            json edited = told;
            edited[json::json_pointer(at + leaf.pointer)] = 1;
            Bytes expected = file;
            const auto start = static_cast<std::size_t>(told[json::json_pointer(at + "/offset")].template get<long long>());
            for (std::size_t i = 0; i < leaf.width; ++i) expected[start + leaf.offset + i] = i == 0 ? 1 : 0;
            const Built rebuilt = BuildInProcess(edited.dump());
            EXPECT_EQ(rebuilt.status, 0) << rebuilt.lines;
            EXPECT_TRUE(rebuilt.bytes == std::string(expected.begin(), expected.end()));
        });
    });
}

// Records whose every byte holds its offset, but for the counts, which hold one each: the text
// dump shows each field as the bytes at its offset, so a field misplaced in its table shows.
Bytes Numbered(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}
Bytes CountingOne(Bytes record, std::size_t at, std::size_t width) {
    record[at] = 1;
    for (std::size_t i = 1; i < width; ++i) record[at + i] = 0;
    return record;
}

Bytes NumberedBank() {
    const Bytes wave = Chunk("WAVE", Numbered(kWaveSize));
    const Bytes layer = Chunk("LAYR", Join({CountingOne(Numbered(kLayerSize), 4, 1), wave}));
    const Bytes patch = Chunk("PTCH", Join({CountingOne(Numbered(kPatchSize), 4, 2), layer}));
    const Bytes envelope = CountingOne(CountingOne(Numbered(kEnvpRecordSize), 0, 2), 2, 2);
    return File(Join({Chunk("DATA", Join({Numbered(4), Text("D.DAT\0")})),
                      Chunk("ENVP", Join({CountingOne(Numbered(kEnvpSize), 4, 1), envelope, Points({{0x10, 0x20}, {0x30, 0x40}})})),
                      Chunk("PROG", Join({Numbered(kProgramSize), patch}))}));
}

INSTANTIATE_TEST_SUITE_P(
    Records, DumpCases,
    ::testing::Values(DumpCase{"EveryFieldIsTheBytesAtItsOffset", NumberedBank(),
                               Head(static_cast<long>(NumberedBank().size()) - 8) +
                                   "\nDATA: diskId.Major= 100, diskId.Minor= 302, fileDat=D.DAT\n"
                                   "\nENVP: 0100:0302, Envp=01, Flgs=05, Mode=06, Index=07\n"
                                   "  0: Att=0001, Rel=0001, SusO=0504, SusR=0706, RelR=0908, Hi=0A, Pad=0B.\n"
                                   "    Attack : 010:020 \n"
                                   "    Release: 030:040 \n"
                                   "\nPROG:  100: 302, version 1284.1798\n"
                                   " PTCH: 0100:0302  Lrs=0001, Lmod=06, ExM=07, ExG=0908\n"
                                   "      Ef1=0A, Ef1d=0B, Ef2=0C, Ef2d=0D, Bnk=0E, Prg=0F\n"
                                   "  LAYR 00:  0100:0302  Waws=01, Flg=05, Hi=06, Lo=07\n"
                                   "          Pan=08, Pfrq=09, VMod=1A, Att=1B, FrS=1D1C\n"
                                   "          FrC=1E, LEv=1F, PEnv=2120:2322, VEnv=2524:2726\n"
                                   "          Tremolo: Freq=0B0A, Depth=0D0C, Sweep=0F0E, Shape=10, Delay=11\n"
                                   "          Vibrato: Freq=1312, Depth=1514, Sweep=1716, Shape=18, Delay=19\n"
                                   "   WAVE 00: 0100:0302\n"
                                   "            Size=07060504, Start=0B0A0908, LoopS=0F0E0D0C, LoopE=13121110, MStart=17161514\n"
                                   "            SamRat=1B1A1918, Att=1C, Lo=1D, Hi=1E, Fmt=1F, MFmt=20, Data 2221:2423\n.\n",
                               0}),
    CaseName);

TEST(Records, SignednessOfEachWidth) {
    const RecordBytes<kPatchSize> p{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0x00, 0x80};
    EXPECT_EQ(Decode<iw_patch>(p).nlayers, -1);  // FFFF is no layers
    EXPECT_EQ(Decode<iw_patch>(p).layer_mode, 255);  // a char never goes negative
    EXPECT_EQ(Decode<iw_patch>(p).exclusion_group, -32768);
    const RecordBytes<4> all{0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(LongAt<0>(all), -1);
    EXPECT_EQ(DwordAt<0>(all), 0xFFFFFFFFu);
    EXPECT_EQ(LoadWord(all.data() + 2), 0xFFFF);
}

TEST(Records, IdentifiersAreExactFourByteValues) {
    const RecordBytes<4> prog{'P', 'R', 'O', 'G'};
    const RecordBytes<4> lower{'p', 'r', 'o', 'g'};
    EXPECT_EQ(DwordAt<0>(prog), kIdPROG);
    EXPECT_NE(DwordAt<0>(lower), kIdPROG);
    EXPECT_EQ(ChunkId("ABCD"), 0x44434241u);
}

}  // namespace
