// The dump's own formatter against the C library's printf, over every 16-bit value and the
// edges of the 32-bit ones, and across the ends of the output buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "system/output.hpp"
#include "run_program.hpp"

namespace {

// Runs print with the dump's output going to a temporary file and returns what it wrote.
template <typename F>
std::string Captured(F print) {
    std::FILE* sink = ScratchFile();
    SetOutputSink(sink);
    print();
    // The flush must come before ftell: text still waiting in the dump's buffer is not in the file
    // yet, and the length taken next would leave it out.
    EXPECT_TRUE(FlushOutput());
    std::string text(static_cast<std::size_t>(std::ftell(sink)), '\0');
    std::rewind(sink);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), sink), text.size());
    std::fclose(sink);
    // The stream is closed by now, so it must not stay set as the sink: a later Print would write
    // to it.
    SetOutputSink(nullptr);
    return text;
}

// Joins what format makes of each value, in order. format has to return a length below the 64
// bytes of piece: snprintf returns the full length even when it cuts the text short, and append
// would then read past the array.
template <typename V, typename F>
std::string Reference(const std::vector<V>& values, F format) {
    std::string text;
    char piece[64];
    for (V v : values) {
        const int n = format(piece, sizeof piece, v);
        text.append(piece, static_cast<std::size_t>(n));
    }
    return text;
}

template <typename V>
std::vector<V> EverySixteenBitValue() {
    std::vector<V> values;
    // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and never end
    // the loop. For std::int16_t the cast makes -32768 of 0x8000 and -1 of 0xFFFF, so the negative
    // values follow 32767.
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) values.push_back(static_cast<V>(bits));
    return values;
}

TEST(Output, SixteenBitConversionsMatchPrintfForEveryValue) {
    const auto ints = EverySixteenBitValue<std::int16_t>();
    const auto words = EverySixteenBitValue<std::uint16_t>();
    // A negative int is its 16-bit pattern in hexadecimal and a signed number in decimal.
    auto hexOf = [](auto fmt) {
        // The cast to 16 bits comes first: -1 becomes 0xFFFF and prints as FFFF, where a direct
        // cast to unsigned would print FFFFFFFF.
        return [fmt](char* b, std::size_t n, auto v) { return std::snprintf(b, n, fmt, static_cast<unsigned>(static_cast<std::uint16_t>(v))); };
    };
    auto decOf = [](auto fmt) { return [fmt](char* b, std::size_t n, auto v) { return std::snprintf(b, n, fmt, static_cast<int>(v)); }; };

    // The angle brackets make padding visible, and a width is only a minimum: "<%02X>" makes <05>
    // of 5 but <FFFF> of -1.
    EXPECT_EQ(Captured([&] { for (auto v : ints) Print<"<%02X>">(v); }), Reference(ints, hexOf("<%02X>")));
    EXPECT_EQ(Captured([&] { for (auto v : ints) Print<"<%03X>">(v); }), Reference(ints, hexOf("<%03X>")));
    EXPECT_EQ(Captured([&] { for (auto v : ints) Print<"<%04X>">(v); }), Reference(ints, hexOf("<%04X>")));
    EXPECT_EQ(Captured([&] { for (auto v : ints) Print<"<%4X>">(v); }), Reference(ints, hexOf("<%4X>")));
    EXPECT_EQ(Captured([&] { for (auto v : ints) Print<"<%d>">(v); }), Reference(ints, decOf("<%d>")));
    EXPECT_EQ(Captured([&] { for (auto v : ints) Print<"<%2d>">(v); }), Reference(ints, decOf("<%2d>")));
    EXPECT_EQ(Captured([&] { for (auto v : words) Print<"<%03X>">(v); }), Reference(words, hexOf("<%03X>")));
    // The same bits read as unsigned: 0xFFFF is 65535 here, while among ints it is -1.
    EXPECT_EQ(Captured([&] { for (auto v : words) Print<"<%d>">(v); }), Reference(words, decOf("<%d>")));

    std::vector<std::uint8_t> bytes;
    for (unsigned b = 0; b < 256; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
    // One byte through three conversions in one text: 10 gives "0A    A 10|" and 255 gives "FF
    // FF 255|".
    EXPECT_EQ(Captured([&] { for (auto v : bytes) Print<"%02X %4X %d|">(v, v, v); }),
              Reference(bytes, [](char* b, std::size_t n, std::uint8_t v) { return std::snprintf(b, n, "%02X %4X %d|", v, v, v); }));
}

TEST(Output, ThirtyTwoBitConversionsMatchPrintf) {
    // Values where the number of digits or the sign changes, and INT32_MIN, whose magnitude does
    // not fit in 32 signed bits.
    std::vector<std::int32_t> values{0, 1, -1, 9, 10, -10, 99, 100, 65535, 65536, 999999999, 1000000000,
                                     INT32_MAX, INT32_MIN, INT32_MIN + 1};
    // A fixed pseudo-random sequence, the same on each run. The unsigned product wraps: 1 is
    // followed by 2654435768, which is stored as -1640531528.
    for (std::uint32_t x = 1; x != 0 && values.size() < 2000; x = x * 2654435761u + 7u) values.push_back(static_cast<std::int32_t>(x));
    EXPECT_EQ(Captured([&] { for (auto v : values) Print<"%ld/%08lX ">(v, static_cast<std::uint32_t>(v)); }),
              Reference(values, [](char* b, std::size_t n, std::int32_t v) {
                  // The PRI macros fit the fixed-width types on each platform; a plain "%ld" would
                  // be wrong here where long has 64 bits.
                  return std::snprintf(b, n, "%" PRId32 "/%08" PRIX32 " ", v, static_cast<std::uint32_t>(v));
              }));
}

// The JSON's members: a key, then a field's value in decimal, its digits written first and the
// key over the zeros in front of them. Every 8- and 16-bit value and a sample of the 32-bit ones
// (every power of ten and its neighbours, and spread values), each behind the shortest key its
// type allows, so that the zeros of its widest group reach the key's first byte: the piece is
// the key and the value as std::to_string writes it, and nothing before it or behind it is written
// (but the rest of the wide copy of the key and of the entry of an 8- or signed 16-bit value).
template <std::size_t N, typename V>
void ExpectKeyAndNumbers(const char (&key)[N], const std::vector<V>& values) {
    constexpr std::size_t kKey = N - 1;
    std::size_t wrong = 0;
    std::string first;  // the first piece that is wrong, with the bytes around it
    char area[64];
    char padded[32]{};  // the key, and the bytes a wide copy reads behind it
    std::memcpy(padded, key, kKey);
    for (const V v : values) {
        std::memset(area, '#', sizeof area);
        char* const at = area + 16;
        const char* const end = PutTextAndNumber<kKey>(at, padded, v);
        const std::string expected = key + std::to_string(+v);
        constexpr bool kWide = std::is_same_v<V, std::int16_t> || std::is_same_v<V, std::uint8_t>;
        const char* const touched = kWide ? at + std::max(kKey + kSixteenBitTouches, WideTextCopy(kKey)) : end;
        const bool outside = std::any_of(area, at, [](char c) { return c != '#'; }) ||
                             std::any_of(touched, static_cast<const char*>(area + sizeof area), [](char c) { return c != '#'; });
        if (std::string(at, static_cast<std::size_t>(end - at)) == expected && !outside) continue;
        if (wrong++ == 0) first = std::to_string(+v) + ": " + std::string(area, sizeof area);
    }
    EXPECT_EQ(wrong, 0u) << "behind " << key << ", the first: " << first;
}

TEST(Output, KeysAndFieldsInDecimalMatchPrintf) {
    std::vector<std::uint8_t> bytes;
    for (unsigned b = 0; b < 256; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
    ExpectKeyAndNumbers(",b:", bytes);
    ExpectKeyAndNumbers(",i\":", EverySixteenBitValue<std::int16_t>());
    ExpectKeyAndNumbers(",w\":", EverySixteenBitValue<std::uint16_t>());

    std::vector<std::uint32_t> dwords{0, UINT32_MAX, UINT32_MAX - 1};
    for (std::uint64_t power = 1; power <= UINT32_MAX; power *= 10)
        for (const std::uint64_t near : {power - 1, power, power + 1}) dwords.push_back(static_cast<std::uint32_t>(near));
    for (std::uint32_t x = 1; dwords.size() < 200000; x = x * 2654435761u + 7u) dwords.push_back(x >> (x & 31));
    ExpectKeyAndNumbers(",\"dword\":", dwords);
    ExpectKeyAndNumbers(",\"sample_ratio\":", dwords);
}

// "%llu" takes offsets in the file, past 4 GiB too, and dwords.
TEST(Output, UnsignedConversionMatchesPrintf) {
    std::vector<std::uint64_t> values{0, 9, 10, 999, 1000, 9999, 10000, 99999999, 100000000, 999999999, 1000000000,
                                      0xFFFFFFFFu, 0x100000000u, 999999999999999999u, 1000000000000000000u, UINT64_MAX};
    // Shifting by the low six bits of x spreads the values over short and long numbers, since
    // unshifted ones would nearly all have 19 or 20 digits. The shift stays within 0 to 63, as a
    // 64-bit value needs.
    for (std::uint64_t x = 1; values.size() < 2000; x = x * 6364136223846793005u + 1442695040888963407u) values.push_back(x >> (x & 63));
    EXPECT_EQ(Captured([&] { for (auto v : values) Print<"%llu|">(v); }),
              Reference(values, [](char* b, std::size_t n, std::uint64_t v) { return std::snprintf(b, n, "%" PRIu64 "|", v); }));
    // A dword goes through the same conversion and must be widened without a sign: all 32 bits set
    // is 4294967295.
    EXPECT_EQ(Captured([] { Print<"%llu">(std::uint32_t{4294967295u}); }), "4294967295");
}

TEST(Output, TextsLongerThanTheBufferAndStringsAcrossItsEnd) {
    const std::string longText(3 * kOutputBufferSize + 17, 'x');
    std::string expected;
    const std::string text = Captured([&] {
        for (std::size_t n = 0; n < 3000; n += 7) {
            // The lengths jump about, so that pieces meet the end of the buffer at differing
            // places: n = 7 asks for 217 characters. The view ends inside longText with no NUL
            // behind it, so "%s" has to go by its length.
            const std::string_view part(longText.data(), n * 31 % longText.size());
            Print<"[%s|%04X|%s]\n">(part, static_cast<std::uint16_t>(n), std::string_view("tail"));
            char mid[8];
            std::snprintf(mid, sizeof mid, "%04X", static_cast<unsigned>(n));
            expected.append("[").append(part).append("|").append(mid).append("|tail]\n");
        }
        // One string longer than three whole buffers, which cannot be printed without emptying the
        // buffer on the way.
        Print<"%s">(std::string_view(longText));
        expected += longText;
    });
    EXPECT_EQ(text.size(), expected.size());
    // Compared as a bool, so that a mismatch does not put both long texts into the test's log.
    EXPECT_TRUE(text == expected);
}

// printf's argument for a value the dump prints: 16- and 8-bit values as int or unsigned,
// 32-bit ones as long or unsigned long, a text as its characters.
unsigned PrintfArg(std::uint16_t v) { return v; }
int PrintfArg(std::int16_t v) { return v; }
unsigned long PrintfArg(std::uint32_t v) { return v; }
// "%ld" reads a long, which has 32 bits on Windows and 64 on Linux, so the value is converted
// before it goes through the variadic call.
long PrintfArg(std::int32_t v) { return v; }
const char* PrintfArg(std::string_view v) { return v.data(); }  // only literals, so NUL-terminated

// A text printed by the dump's formatter, and what printf makes of the same text and values.
struct TextRow {
    std::string text;
    // Hides the text and argument types behind one signature, so that rows of differing formats
    // fit in one vector.
    std::function<void()> print;
    std::string expected;
};

template <FixedText T, typename... A>
TextRow Row(A... args) {
    std::string made(T.view());  // a text without conversions is itself
    if constexpr (sizeof...(A) != 0) {
        made.resize(1024);
        // snprintf runs first and returns the length without the NUL, to which the string is then
        // cut. The text must stay below 1024 characters, or its end would be lost.
        made.resize(static_cast<std::size_t>(std::snprintf(made.data(), made.size(), T.chars, PrintfArg(args)...)));
    }
    // The arguments are captured by value because print runs long after Row has returned. A
    // string_view copies only the pointer, so its characters must outlive the row, as those of
    // kPath do.
    return TextRow{std::string(T.view()), [=] { Print<T>(args...); }, made};
}

// The widest values of each type: the most characters each conversion can make.
constexpr std::uint16_t kW = 0xFFFF;
// The minus sign makes this the longest: six characters, against five for 32767.
constexpr std::int16_t kN = -32768;
constexpr std::uint32_t kD = 0xFFFFFFFF;
constexpr std::int32_t kL = INT32_MIN;
constexpr std::string_view kPath = "path/to/a.fff";

// Every text of the dump with its widest values, and each conversion alone, started at each of
// the last places of the output buffer: the room checked before a text must hold all of it,
// and after a flush in the middle of a "%s" the room is that of an empty buffer.
TEST(Output, EveryTextAtTheEndOfTheBufferIsWhole) {
    const std::vector<TextRow> texts = {
        Row<"Velmidor  version 1.0 Copyright (c) 2026 the Velmidor developers\n">(),
        Row<"Usage: Velmidor fffFile.fff\nThis program will print information about contents and structure\nof FFF file. Supported is FFF version 1.0 from GIPC 1.11\n">(),
        Row<"ERROR: Cannot open '%s'.\n">(kPath),
        Row<"ERROR: Not a FFF file, invalid header ID!\n">(),
        Row<"Dump of file '%s' reported size = %ld\n">(kPath, kL),
        Row<"ERROR: Cannot read block identifier.\n">(),
        Row<"ERROR: Cannot read block size identifier.\n">(),
        Row<"ERROR: CPRT size > 128!\n">(),
        Row<"ERROR: DATA size > 132!\n">(),
        Row<"\nCPRT: Copyright '%s'.\n">(kPath),
        Row<"\nDATA: diskId.Major=%4X, diskId.Minor=%4X, fileDat=%s\n">(kW, kW, kPath),
        Row<"\nENVP: %04X:%04X, Envp=%02X, Flgs=%02X, Mode=%02X, Index=%02X\n">(kW, kW, kW, kW, kW, kW),
        Row<" %2d: Att=%04X, Rel=%04X, SusO=%04X, SusR=%04X, RelR=%04X, Hi=%02X, Pad=%02X.\n">(kN, kW, kW, kW, kW, kW, kW, kW),
        Row<"    Attack : ">(),
        Row<"%03X:%03X ">(kW, kW),
        Row<"\n    Release: ">(),
        Row<"\n">(),
        Row<"\nPROG: %4X:%4X, version %d.%d\n">(kW, kW, kN, kN),
        Row<" - expecting PTCH but blockId=%08lX.\n">(kD),
        Row<" PTCH: %04X:%04X  Lrs=%04X, Lmod=%02X, ExM=%02X, ExG=%04X\n      Ef1=%02X, Ef1d=%02X, Ef2=%02X, Ef2d=%02X, Bnk=%02X, Prg=%02X\n">(
            kW, kW, kW, kW, kW, kW, kW, kW, kW, kW, kW, kW),
        Row<"  - expecting LAYR byt blockId=%08lX.\n">(kD),
        Row<"  LAYR %02X:  %04X:%04X  Waws=%02X, Flg=%02X, Hi=%02X, Lo=%02X\n          Pan=%02X, Pfrq=%02X, VMod=%02X, Att=%02X, FrS=%04X\n          FrC=%02X, LEv=%02X, PEnv=%04X:%04X, VEnv=%04X:%04X\n">(
            kW, kW, kW, kW, kW, kW, kW, kW, kW, kW, kW, kW, kW, kW, kW, kW, kW, kW),
        Row<"          Tremolo: Freq=%04X, Depth=%04X, Sweep=%04X, Shape=%02X, Delay=%02X\n">(kW, kW, kW, kW, kW),
        Row<"          Vibrato: Freq=%04X, Depth=%04X, Sweep=%04X, Shape=%02X, Delay=%02X\n">(kW, kW, kW, kW, kW),
        Row<"   - expecting WAVE, but blockId=%08lX.\n">(kD),
        Row<"   WAVE %02X: %04X:%04X\n            Size=%08lX, Start=%08lX, LoopS=%08lX, LoopE=%08lX, MStart=%08lX\n            SamRat=%08lX, Att=%02X, Lo=%02X, Hi=%02X, Fmt=%02X, MFmt=%02X, Data %04X:%04X\n">(
            kW, kW, kW, kD, kD, kD, kD, kD, kD, kW, kW, kW, kW, kW, kW, kW),
        Row<"... skipping %ld bytes.">(kL),
        Row<"Unknown item ID:%08lX.\n">(kD),
        Row<".\n">(),
        Row<"%02X">(kW), Row<"%03X">(kW), Row<"%04X">(kW), Row<"%4X">(kW), Row<"%08lX">(kD),
        Row<"%d">(kN), Row<"%2d">(kN), Row<"%ld">(kL), Row<"%s">(kPath),
    };
    std::size_t longest = 0;
    for (const TextRow& t : texts) longest = std::max(longest, t.expected.size());
    const std::string filler(kOutputBufferSize, '.');
    for (const TextRow& t : texts) {
        for (std::size_t left = 0; left <= longest + 1; ++left) {
            const std::string_view before(filler.data(), kOutputBufferSize - left);
            std::size_t used = 0;
            const std::string out = Captured([&] {
                Print<"%s">(before);
                t.print();
                used = currentOutput->used;
            });
            if (used > kOutputBufferSize || out != std::string(before) + t.expected) {
                ADD_FAILURE() << "\"" << t.text << "\" started " << left << " bytes before the end of the buffer";
                break;
            }
        }
    }
}

TEST(Output, AFailedWriteIsReported) {
#ifdef _WIN32
    if (!RunningUnderWine()) GTEST_SKIP() << "needs /dev/full, which only wine passes through to Linux";
#endif
    // On Linux /dev/full opens normally, but each write to it fails as if the disk were full.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    SetOutputSink(full);
    // The numbers 0 to 9999 with their line breaks make 48,890 bytes.
    for (int i = 0; i < 10000; ++i) Print<"%ld\n">(static_cast<std::int32_t>(i));
    EXPECT_FALSE(FlushOutput());
    // The result of fclose is left alone, since it may fail too when stdio still holds bytes for
    // the full device.
    std::fclose(full);
    SetOutputSink(nullptr);
}

}  // namespace
