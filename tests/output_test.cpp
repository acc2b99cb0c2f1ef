// The dump's own formatter against the C library's printf, over every 16-bit value and the
// edges of the 32-bit ones, and across the ends of the output buffer.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "dump/output.hpp"
#include "run_program.hpp"

namespace {

// Runs print with the dump's output going to a temporary file and returns what it wrote.
template <typename F>
std::string Captured(F print) {
    std::FILE* sink = std::tmpfile();
    SetOutputSink(sink);
    print();
    EXPECT_TRUE(FlushOutput());
    std::string text(static_cast<std::size_t>(std::ftell(sink)), '\0');
    std::rewind(sink);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), sink), text.size());
    std::fclose(sink);
    SetOutputSink(nullptr);
    return text;
}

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
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) values.push_back(static_cast<V>(bits));
    return values;
}

TEST(Output, SixteenBitConversionsMatchPrintfForEveryValue) {
    const auto ints = EverySixteenBitValue<std::int16_t>();
    const auto words = EverySixteenBitValue<std::uint16_t>();
    // A negative int is its 16-bit pattern in hexadecimal and a signed number in decimal.
    auto hexOf = [](auto fmt) {
        return [fmt](char* b, std::size_t n, auto v) { return std::snprintf(b, n, fmt, static_cast<unsigned>(static_cast<std::uint16_t>(v))); };
    };
    auto decOf = [](auto fmt) { return [fmt](char* b, std::size_t n, auto v) { return std::snprintf(b, n, fmt, static_cast<int>(v)); }; };

    EXPECT_EQ(Captured([&] { for (auto v : ints) Print<"<%02X>">(v); }), Reference(ints, hexOf("<%02X>")));
    EXPECT_EQ(Captured([&] { for (auto v : ints) Print<"<%03X>">(v); }), Reference(ints, hexOf("<%03X>")));
    EXPECT_EQ(Captured([&] { for (auto v : ints) Print<"<%04X>">(v); }), Reference(ints, hexOf("<%04X>")));
    EXPECT_EQ(Captured([&] { for (auto v : ints) Print<"<%4X>">(v); }), Reference(ints, hexOf("<%4X>")));
    EXPECT_EQ(Captured([&] { for (auto v : ints) Print<"<%d>">(v); }), Reference(ints, decOf("<%d>")));
    EXPECT_EQ(Captured([&] { for (auto v : ints) Print<"<%2d>">(v); }), Reference(ints, decOf("<%2d>")));
    EXPECT_EQ(Captured([&] { for (auto v : words) Print<"<%03X>">(v); }), Reference(words, hexOf("<%03X>")));
    EXPECT_EQ(Captured([&] { for (auto v : words) Print<"<%d>">(v); }), Reference(words, decOf("<%d>")));

    std::vector<std::uint8_t> bytes;
    for (unsigned b = 0; b < 256; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(Captured([&] { for (auto v : bytes) Print<"%02X %4X %d|">(v, v, v); }),
              Reference(bytes, [](char* b, std::size_t n, std::uint8_t v) { return std::snprintf(b, n, "%02X %4X %d|", v, v, v); }));
}

TEST(Output, ThirtyTwoBitConversionsMatchPrintf) {
    std::vector<std::int32_t> values{0, 1, -1, 9, 10, -10, 99, 100, 65535, 65536, 999999999, 1000000000,
                                     INT32_MAX, INT32_MIN, INT32_MIN + 1};
    for (std::uint32_t x = 1; x != 0 && values.size() < 2000; x = x * 2654435761u + 7u) values.push_back(static_cast<std::int32_t>(x));
    EXPECT_EQ(Captured([&] { for (auto v : values) Print<"%ld/%08lX ">(v, static_cast<std::uint32_t>(v)); }),
              Reference(values, [](char* b, std::size_t n, std::int32_t v) {
                  return std::snprintf(b, n, "%" PRId32 "/%08" PRIX32 " ", v, static_cast<std::uint32_t>(v));
              }));
}

TEST(Output, TextsLongerThanTheBufferAndStringsAcrossItsEnd) {
    const std::string longText(3 * kOutputBufferSize + 17, 'x');
    std::string expected;
    const std::string text = Captured([&] {
        for (std::size_t n = 0; n < 3000; n += 7) {
            const std::string_view part(longText.data(), n * 31 % longText.size());
            Print<"[%s|%04X|%s]\n">(part, static_cast<std::uint16_t>(n), std::string_view("tail"));
            char mid[8];
            std::snprintf(mid, sizeof mid, "%04X", static_cast<unsigned>(n));
            expected.append("[").append(part).append("|").append(mid).append("|tail]\n");
        }
        Print<"%s">(std::string_view(longText));
        expected += longText;
    });
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected);
}

TEST(Output, AFailedWriteIsReported) {
#ifdef _WIN32
    if (!RunningUnderWine()) GTEST_SKIP() << "needs /dev/full, which only wine passes through to Linux";
#endif
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    SetOutputSink(full);
    for (int i = 0; i < 10000; ++i) Print<"%ld\n">(static_cast<std::int32_t>(i));
    EXPECT_FALSE(FlushOutput());
    std::fclose(full);
    SetOutputSink(nullptr);
}

}  // namespace
