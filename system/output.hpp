// Formatted output of the dump.
//
// Every text is written as Print<"text">(arguments...), with the text standing exactly as
// the dump prints it and printf's conversions in it ("%02X", "%03X", "%04X", "%4X", "%08lX",
// "%d", "%2d", "%ld", "%llu", "%s"). The text is taken apart at compile time, so a call at run time
// only copies literals of fixed length and writes hexadecimal digits two at a time from a
// table; nothing is parsed and nothing goes through varargs. The argument types are checked
// against the conversions at compile time: the 16-bit conversions take the 16- and 8-bit
// record fields and counters, "%08lX" takes a 32-bit value, "%ld" a signed 32-bit count,
// "%llu" an unsigned 32- or 64-bit number (a dword, an offset in the file) and "%s" a
// std::string_view.
//
// The text collects in one fixed buffer and goes to the sink when the buffer is full and when
// FlushOutput is called. Before each run of fixed-length pieces the buffer is checked for the
// widest text that run can make, so no write can pass its end.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "fixed_text.hpp"

constexpr std::size_t kOutputBufferSize = std::size_t{1} << 16;

// Where text goes to that is handed over in pieces rather than written to a stream.
using OutputPut = void (*)(void* to, const char* bytes, std::size_t count);

struct DumpOutput {
    std::FILE* sink;  // where the text goes; nullptr drops it, unless put takes it
    OutputPut put;    // takes the text where there is no sink
    void* putTo;
    int descriptor;   // the sink's file descriptor, written directly; -1 for a stream in memory
    bool failed;      // a write to the sink failed; what follows is dropped
    int error;        // errno of that write
    std::uint64_t written;  // bytes of text made since SetOutputSink, whether kept or dropped
    std::size_t used;
    char buffer[kOutputBufferSize];
};

// The output of this thread's run: its workspace's (system/workspace.hpp).
extern constinit thread_local DumpOutput* currentOutput;

// Starts a new run of output into sink (nullptr: the text is thrown away). A sink on a file
// descriptor, such as standard output, is written through the descriptor, past the stream's
// own buffer, which must hold nothing; a stream in memory is written through stdio.
void SetOutputSink(std::FILE* sink);

// Starts a new run of output handed to put, a buffer at a time, with to.
void SetOutputPut(OutputPut put, void* to);

// Takes the output as failed, with error, as a write to the sink that failed would: what follows
// is dropped.
void FailOutput(int error);

// Writes out what is buffered. Returns false if any write to the sink since SetOutputSink
// failed; currentOutput->error then tells why.
bool WriteOutPending();

// The same, and flushes a stream in memory.
bool FlushOutput();

// Out-of-line slow paths of Print.
char* FlushForRoom(const char* next);
char* WriteString(char* next, std::string_view text);

// For a piece written straight into the buffer: the place the text has got to, with room
// behind it for widest bytes, and the end of what was written there.
inline char* OutputRoom(std::size_t widest) {
    char* p = currentOutput->buffer + currentOutput->used;
    if (static_cast<std::size_t>(currentOutput->buffer + kOutputBufferSize - p) < widest) p = FlushForRoom(p);
    return p;
}
inline void OutputUpTo(const char* end) { currentOutput->used = static_cast<std::size_t>(end - currentOutput->buffer); }

enum class Conversion : std::uint8_t {
    kNone,       // no conversion: the tail of a text
    kHex2,       // "%02X"
    kHex3,       // "%03X"
    kHex4,       // "%04X"
    kHex4Blank,  // "%4X"
    kHex8,       // "%08lX"
    kDec,        // "%d"
    kDec2,       // "%2d"
    kLong,       // "%ld"
    kUnsigned,   // "%llu"
    kString,     // "%s"
};

struct ConversionForm {
    std::string_view text;
    Conversion conversion;
    std::size_t widest;  // the most characters it writes for the values it accepts
};

// The widths assume 16-bit values for the 16-bit conversions ("-32768" is the widest
// decimal), 32-bit values for "%08lX" and "%ld" ("-2147483648") and 64-bit ones for "%llu".
inline constexpr ConversionForm kConversionForms[] = {
    {"%02X", Conversion::kHex2, 4},  {"%03X", Conversion::kHex3, 4},
    {"%04X", Conversion::kHex4, 4},  {"%4X", Conversion::kHex4Blank, 4},
    {"%08lX", Conversion::kHex8, 8}, {"%d", Conversion::kDec, 6},
    {"%2d", Conversion::kDec2, 6},   {"%ld", Conversion::kLong, 11},
    {"%llu", Conversion::kUnsigned, 20}, {"%s", Conversion::kString, 0},
};


// A stretch of literal text followed by one conversion (kNone for the tail). reserve is
// non-zero where the output buffer must be checked: before the first piece and after every
// "%s", for the widest text the pieces up to the next "%s" or the end can make.
struct TextPiece {
    std::size_t begin;
    std::size_t length;
    Conversion conversion;
    std::size_t reserve;
};

template <std::size_t K>
struct TextLayout {
    static constexpr std::size_t kConversions = K;
    TextPiece pieces[K + 1];
};

void ConversionNotSupported();  // never defined: calling it at compile time fails the build

constexpr const ConversionForm* MatchConversion(std::string_view text, std::size_t at) {
    for (const ConversionForm& form : kConversionForms)
        if (text.substr(at, form.text.size()) == form.text) return &form;
    ConversionNotSupported();
    return nullptr;
}

template <std::size_t N>
constexpr std::size_t CountConversions(const FixedText<N>& text) {
    std::size_t count = 0;
    const std::string_view view = text.view();
    for (std::size_t at = 0; at < view.size(); ++at)
        if (view[at] == '%') {
            at += MatchConversion(view, at)->text.size() - 1;
            ++count;
        }
    return count;
}

template <FixedText T>
constexpr TextLayout<CountConversions(T)> LayOutText() {
    constexpr std::size_t count = CountConversions(T);
    const std::string_view view = T.view();
    TextLayout<count> layout{};
    std::size_t widest[count + 1]{};
    std::size_t piece = 0;
    std::size_t begin = 0;
    for (std::size_t at = 0; at < view.size(); ++at) {
        if (view[at] != '%') continue;
        const ConversionForm* form = MatchConversion(view, at);
        layout.pieces[piece] = TextPiece{begin, at - begin, form->conversion, 0};
        widest[piece] = at - begin + form->widest;
        ++piece;
        at += form->text.size() - 1;
        begin = at + 1;
    }
    layout.pieces[count] = TextPiece{begin, view.size() - begin, Conversion::kNone, 0};
    widest[count] = view.size() - begin;
    for (std::size_t i = 0; i <= count; ++i) {
        if (i != 0 && layout.pieces[i - 1].conversion != Conversion::kString) continue;
        std::size_t reserve = 0;
        for (std::size_t j = i; j <= count; ++j) {
            reserve += widest[j];
            if (layout.pieces[j].conversion == Conversion::kString) break;
        }
        layout.pieces[i].reserve = reserve;
    }
    return layout;
}

template <FixedText T>
inline constexpr auto kTextLayout = LayOutText<T>();

inline constexpr auto kHexPairs = [] {
    std::array<char, 512> pairs{};
    constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < 256; ++i) {
        pairs[2 * i] = digits[i >> 4];
        pairs[2 * i + 1] = digits[i & 15];
    }
    return pairs;
}();

// The digit writers are constexpr so that the widths they write can be checked against the
// widths the output buffer reserves, below, at compile time. At run time a pair of digits is
// one copy of two bytes.
constexpr char* PutPair(char* p, const char* pair) {
    if (std::is_constant_evaluated()) {
        p[0] = pair[0];
        p[1] = pair[1];
    } else {
        std::memcpy(p, pair, 2);
    }
    return p + 2;
}

constexpr char* PutHexPair(char* p, unsigned byte) { return PutPair(p, &kHexPairs[std::size_t{2} * (byte & 0xFFu)]); }

constexpr char* PutHexDigit(char* p, unsigned nibble) {
    *p = kHexPairs[2 * (nibble & 0xFu) + 1];
    return p + 1;
}

constexpr char* PutHex4(char* p, std::uint16_t v) {
    return PutHexPair(PutHexPair(p, v >> 8u), v);
}

// "%02X" and "%03X": at least minDigits digits, more when the value needs them.
constexpr char* PutHexAtLeast(char* p, std::uint16_t v, unsigned minDigits) {
    if (v > 0xFFFu || minDigits == 4) return PutHex4(p, v);
    if (v > 0xFFu || minDigits == 3) return PutHexPair(PutHexDigit(p, v >> 8u), v);
    return PutHexPair(p, v);
}

// "%4X": the digits the value needs, right-aligned in four places.
constexpr char* PutHexBlank4(char* p, std::uint16_t v) {
    p[0] = p[1] = p[2] = ' ';
    if (v > 0xFFFu) return PutHex4(p, v);
    if (v > 0xFFu) return PutHexPair(PutHexDigit(p + 1, v >> 8u), v);
    if (v > 0xFu) return PutHexPair(p + 2, v);
    return PutHexDigit(p + 3, v);
}

constexpr char* PutHex8(char* p, std::uint32_t v) {
    p = PutHexPair(p, v >> 24u);
    p = PutHexPair(p, v >> 16u);
    p = PutHexPair(p, v >> 8u);
    return PutHexPair(p, v);
}

// The four digits of every number below 10000, zeros in front.
inline constexpr auto kDecimalQuads = [] {
    std::array<char, std::size_t{4} * 10000> quads{};
    for (std::size_t i = 0; i < 10000; ++i) {
        quads[4 * i] = static_cast<char>('0' + i / 1000);
        quads[4 * i + 1] = static_cast<char>('0' + i / 100 % 10);
        quads[4 * i + 2] = static_cast<char>('0' + i / 10 % 10);
        quads[4 * i + 3] = static_cast<char>('0' + i % 10);
    }
    return quads;
}();

// The number of digits of every number below 10000.
inline constexpr auto kDecimalLengths = [] {
    std::array<std::uint8_t, 10000> lengths{};
    for (std::size_t i = 0; i < 10000; ++i) lengths[i] = i < 10 ? 1 : i < 100 ? 2 : i < 1000 ? 3 : 4;
    return lengths;
}();

// The digit count of a 32-bit value without a branch, from its bit width: the values of one
// width have one count of digits, or two where a power of ten lies among them. For each width,
// the number that, added to a value of that width, carries into the upper 32 bits as many
// times as the value has digits: the count of its smallest, and one more from that power on.
// (0, of no width, has one digit.)
inline constexpr auto kDigitCountSteps = [] {
    std::array<std::uint64_t, 33> steps{};
    steps[0] = std::uint64_t{1} << 32;
    for (unsigned width = 1; width <= 32; ++width) {
        const std::uint64_t smallest = std::uint64_t{1} << (width - 1);
        const std::uint64_t largest = (std::uint64_t{1} << width) - 1;
        std::uint64_t digits = 1;
        std::uint64_t power = 10;
        for (; power <= smallest; power *= 10) ++digits;
        steps[width] = (digits << 32) + (power <= largest ? (std::uint64_t{1} << 32) - power : 0);
    }
    return steps;
}();

// The width is the highest bit set of 2v + 1, which is never 0 (the highest bit of 0 would cost
// a test of its own), found in one step with the doubling.
constexpr std::size_t DecimalDigits(std::uint32_t v) {
    const auto width = static_cast<std::size_t>(63 ^ std::countl_zero(std::uint64_t{v} * 2 + 1));
    return static_cast<std::size_t>((v + kDigitCountSteps[width]) >> 32);
}

constexpr void CopyFour(char* p, const char* from) {
    if (std::is_constant_evaluated()) {
        for (std::size_t i = 0; i < 4; ++i) p[i] = from[i];
    } else {
        std::memcpy(p, from, 4);
    }
}

// A number below 10000 with as many digits as it needs. Four bytes are copied, starting where
// its digits start in the table, and the place moves on by its digits only: the bytes beyond
// them lie inside the room reserved for the conversion and are written over by what follows.
constexpr char* PutBelowTenThousand(char* p, std::uint32_t v) {
    const std::size_t digits = kDecimalLengths[v];
    CopyFour(p, &kDecimalQuads[4 * std::size_t{v} + 4 - digits]);
    return p + digits;
}

// The digits of offsets, sizes and counts, as many as they need, four at a time. These change
// little from one to the next through a file, so the branches on their size are all but never
// mispredicted; the values of the records' fields, which may jump about, go through the writers
// below, which have no branch on the value.
constexpr char* PutDigits(char* p, std::uint32_t v) {
    if (v < 10000) return PutBelowTenThousand(p, v);
    if (v < 100000000) {
        const std::uint32_t high = v / 10000;
        p = PutBelowTenThousand(p, high);
        CopyFour(p, &kDecimalQuads[4 * std::size_t{v - high * 10000}]);
        return p + 4;
    }
    const std::uint32_t top = v / 100000000;
    const std::uint32_t rest = v - top * 100000000;
    const std::uint32_t middle = rest / 10000;
    p = PutBelowTenThousand(p, top);
    CopyFour(p, &kDecimalQuads[4 * std::size_t{middle}]);
    CopyFour(p + 4, &kDecimalQuads[4 * std::size_t{rest - middle * 10000}]);
    return p + 8;
}

// "%ld": a signed size or count.
constexpr char* PutLong(char* p, std::int32_t v) {
    if (v < 0) *p++ = '-';
    return PutDigits(p, v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v));
}

// Nine digits of v, zeros in front.
constexpr char* PutNineDigits(char* p, std::uint32_t v) {
    for (std::size_t i = 9; i-- > 0; v /= 10) p[i] = static_cast<char>('0' + v % 10);
    return p + 9;
}

// "%llu" above 32 bits (an offset past 4 GiB): the digits above the last 18 and the nine
// above the last nine, where there are such, then the last nine.
constexpr char* PutWideUnsigned(char* p, std::uint64_t v) {
    constexpr std::uint64_t kBillion = 1000000000u;
    const auto top = static_cast<std::uint32_t>(v / kBillion / kBillion);
    const auto middle = static_cast<std::uint32_t>(v / kBillion % kBillion);
    if (top != 0) p = PutNineDigits(PutDigits(p, top), middle);
    else p = PutDigits(p, middle);
    return PutNineDigits(p, static_cast<std::uint32_t>(v % kBillion));
}

// "%llu": an offset or a count, as few digits as it needs.
constexpr char* PutUnsigned(char* p, std::uint64_t v) {
    return v <= 0xFFFFFFFFu ? PutDigits(p, static_cast<std::uint32_t>(v)) : PutWideUnsigned(p, v);
}

// ---- The decimals of fields, without a branch on the value ----
//
// The sign is written always and the place moved past it only where the value is negative, and
// the digit count comes from DecimalDigits, so a value that jumps about (the fields of random
// waves) costs no mispredicted branch.

// 1 where v is negative, else 0.
constexpr std::uint32_t SignOf(std::int32_t v) { return static_cast<std::uint32_t>(v) >> 31; }

// The magnitude of v, whose sign SignOf gave.
constexpr std::uint32_t MagnitudeOf(std::int32_t v, std::uint32_t negative) {
    return (static_cast<std::uint32_t>(v) ^ (0u - negative)) + negative;
}

// v / 10 for v below 65536, in one multiplication of 32 bits.
constexpr std::uint32_t Tens(std::uint32_t v) { return (v * 52429u) >> 19; }

// The digits of every number below 10000 but 0, which has none: those in front of the last digit
// of a number with so many tens.
inline constexpr auto kDigitsOfTens = [] {
    auto lengths = kDecimalLengths;
    lengths[0] = 0;
    return lengths;
}();

// v / 10000 for v below 65536, in one multiplication.
constexpr std::uint32_t TenThousands(std::uint32_t v) {
    const std::uint64_t wide = v;
    return static_cast<std::uint32_t>((wide * 429497u) >> 32);
}

// The digits of a 16-bit magnitude: the fifth, written always and kept only where there is one,
// then the last four from their group, starting where their digits start.
constexpr char* PutSixteenBitDigits(char* p, std::uint32_t v) {
    const std::uint32_t high = TenThousands(v);
    const std::size_t digits = DecimalDigits(v);
    const std::size_t highDigits = digits > 4 ? 1 : 0;
    *p = static_cast<char>('0' + high);
    p += highDigits;
    const std::size_t lowDigits = digits - highDigits;
    CopyFour(p, &kDecimalQuads[4 * std::size_t{v - high * 10000} + 4 - lowDigits]);
    return p + lowDigits;
}

// "%d": a 16- or 8-bit value, signed or not, so at most five digits.
constexpr char* PutSixteenBitDecimal(char* p, std::int32_t v) {
    const std::uint32_t negative = SignOf(v);
    *p = '-';
    return PutSixteenBitDigits(p + negative, MagnitudeOf(v, negative));
}

// "%2d": the same, with a blank in front of a single digit.
constexpr char* PutSixteenBitDecimalInTwo(char* p, std::int32_t v) {
    *p = ' ';
    return PutSixteenBitDecimal(p + (static_cast<std::uint32_t>(v) < 10 ? 1 : 0), v);
}

// The decimal of every signed 16-bit value, by its 16 bits: its characters, the sign first, in
// the first bytes of eight as they lie in memory, and their count in the last. One copy of eight
// bytes then writes such a field, whose sign and digits would otherwise take a score of steps
// that wait on each other. (512 KiB, of which a file's values touch only the pages they need.)
// Each entry is made in a few steps, without a loop over its digits, so that the compilers'
// limits on the steps of a constant are kept.
constexpr std::uint64_t InMemoryOrder(std::uint64_t littleEndian) {
    if constexpr (std::endian::native == std::endian::little) {
        return littleEndian;
    } else {
        std::uint64_t reversed = 0;
        for (unsigned at = 0; at < 64; at += 8) reversed = reversed << 8 | (littleEndian >> at & 0xFFu);
        return reversed;
    }
}
// Its entry for a magnitude m, negative or not, of so many digits.
constexpr std::uint64_t SixteenBitDecimal(std::uint64_t m, std::uint64_t negative, std::uint64_t digits) {
    // the five digits with zeros in front, the first in the lowest byte, less those zeros
    const std::uint64_t five = ('0' + m / 10000) | ('0' + m / 1000 % 10) << 8 | ('0' + m / 100 % 10) << 16 |
                               ('0' + m / 10 % 10) << 24 | ('0' + m % 10) << 32;
    return InMemoryOrder((five >> (8 * (5 - digits))) << (8 * negative) | (negative != 0 ? '-' : 0) |
                         (digits + negative) << 56);
}
inline constexpr std::size_t kSixteenBitTouches = 8;  // the bytes one entry writes
struct SixteenBitDecimals {
    std::uint64_t of[65536];
};
inline constexpr SixteenBitDecimals kSignedSixteenBitDecimals = [] {
    SixteenBitDecimals decimals{};
    for (std::uint64_t bits = 0; bits < 65536; ++bits) {
        const std::uint64_t m = bits < 32768 ? bits : 65536 - bits;
        decimals.of[bits] = SixteenBitDecimal(m, bits >> 15, m < 10 ? 1 : m < 100 ? 2 : m < 1000 ? 3 : m < 10000 ? 4 : 5);
    }
    return decimals;
}();

// The bytes a text of K bytes is copied in where the number behind it is written on from the
// text's end: one or two moves of 16 bytes, not a run of narrower ones, the number written over
// what the copy puts behind the text.
constexpr std::size_t WideTextCopy(std::size_t k) { return k <= 16 ? 16 : 32; }

// A key and a field's value behind it, as JSON's members are: a text known when compiling, of K
// bytes, then the decimal of an 8-, 16- or 32-bit field.
//
// An 8-bit or a signed 16-bit value is its entry of kSignedSixteenBitDecimals, sign and digits in
// one copy of eight bytes behind the text, which is copied first, WideTextCopy(K) bytes of it:
// text must hold that many. The writes reach beyond the number's end, up to the larger of
// K + kSixteenBitTouches and WideTextCopy(K) bytes from p, the room its field is given.
//
// Of the others, the number's end is found first, from its digit count; its groups of digits are
// written so that they end there, each a copy of its four bytes whole (of two for the top one of
// a dword), with the zeros in front of its first digit; and the text last, over those zeros. So
// where a number's digits start decides nothing but where its bytes go. The text is at least as
// long as the zeros its widest group can put in front of the number (checked when it compiles),
// so every write lies between p and the number's end. An unsigned 16-bit value (rarer, none in a
// wave) is written as its tens, below 6554, and its last digit: the tens are one group of four,
// and the digits in front of the last one are as many as the tens have, none where there are no
// tens, one load from a table of counts.
template <std::size_t K, typename V>
inline char* PutTextAndNumber(char* p, const char* text, V value) {
    char* end = nullptr;
    if constexpr (std::is_same_v<V, std::uint8_t> || std::is_same_v<V, std::int16_t>) {
        static_assert(K <= 32, "the text is longer than its wide copy");
        std::memcpy(p, text, WideTextCopy(K));
        const std::uint64_t entry = kSignedSixteenBitDecimals.of[static_cast<std::uint16_t>(value)];
        std::memcpy(p + K, &entry, kSixteenBitTouches);
        return p + K + static_cast<std::size_t>(InMemoryOrder(entry) >> 56);
    } else if constexpr (std::is_same_v<V, std::uint16_t>) {
        static_assert(K >= 4, "the text is shorter than the zeros of a group");
        const std::uint32_t tens = Tens(value);
        end = p + K + kDigitsOfTens[tens] + 1;
        CopyFour(end - 5, &kDecimalQuads[4 * std::size_t{tens}]);
        end[-1] = static_cast<char>('0' + (value - tens * 10));
    } else {
        static_assert(std::is_same_v<V, std::uint32_t>, "a field of 8, 16 or 32 bits");
        static_assert(K >= 9, "the text is shorter than the zeros of a group");
        // value / 10^8, and rest / 10^4 for rest below 10^8, each in one multiplication
        const std::uint64_t wide = value;
        const auto top = static_cast<std::uint32_t>((wide * 0x55E63B89u) >> 57);
        const std::uint32_t rest = value - top * 100000000;
        const std::uint64_t wideRest = rest;
        const auto middle = static_cast<std::uint32_t>((wideRest * 109951163u) >> 40);
        end = p + K + DecimalDigits(value);
        CopyFour(end - 4, &kDecimalQuads[4 * std::size_t{rest - middle * 10000}]);
        CopyFour(end - 8, &kDecimalQuads[4 * std::size_t{middle}]);
        PutPair(end - 10, &kDecimalQuads[4 * std::size_t{top} + 2]);
    }
    std::memcpy(p, text, K);
    return end;
}

template <typename A>
inline constexpr bool kIsSixteenBitValue =
    std::is_same_v<A, std::int16_t> || std::is_same_v<A, std::uint16_t> || std::is_same_v<A, std::uint8_t>;

template <Conversion C, typename A>
constexpr char* PutConversion(char* p, const A& value) {
    if constexpr (C == Conversion::kString) {
        static_assert(std::is_same_v<A, std::string_view>, "%s takes a std::string_view");
        return WriteString(p, value);
    } else if constexpr (C == Conversion::kHex8) {
        static_assert(std::is_same_v<A, std::uint32_t> || std::is_same_v<A, std::int32_t>,
                      "%08lX takes a 32-bit value");
        return PutHex8(p, static_cast<std::uint32_t>(value));
    } else if constexpr (C == Conversion::kLong) {
        static_assert(std::is_same_v<A, std::int32_t>, "%ld takes a signed 32-bit count");
        return PutLong(p, value);
    } else if constexpr (C == Conversion::kUnsigned) {
        static_assert(std::is_same_v<A, std::uint32_t> || std::is_same_v<A, std::uint64_t>,
                      "%llu takes an unsigned 32- or 64-bit number");
        return PutUnsigned(p, value);
    } else {
        static_assert(kIsSixteenBitValue<A>, "this conversion takes a 16- or 8-bit value");
        const auto bits = static_cast<std::uint16_t>(value);
        if constexpr (C == Conversion::kHex2) {
            if constexpr (sizeof(A) == 1) return PutHexPair(p, bits);
            else return PutHexAtLeast(p, bits, 2);
        } else if constexpr (C == Conversion::kHex3) {
            return PutHexAtLeast(p, bits, 3);
        } else if constexpr (C == Conversion::kHex4) {
            return PutHex4(p, bits);
        } else if constexpr (C == Conversion::kHex4Blank) {
            return PutHexBlank4(p, bits);
        } else if constexpr (C == Conversion::kDec) {
            if constexpr (sizeof(A) == 1) return PutBelowTenThousand(p, bits);
            else return PutSixteenBitDecimal(p, static_cast<std::int32_t>(value));
        } else {
            static_assert(C == Conversion::kDec2);
            return PutSixteenBitDecimalInTwo(p, static_cast<std::int32_t>(value));
        }
    }
}

constexpr std::size_t CountedWidth(Conversion conversion) {
    for (const ConversionForm& form : kConversionForms)
        if (form.conversion == conversion) return form.widest;
    return 0;
}

// How many characters conversion C writes for value, found by writing it.
template <Conversion C, typename A>
constexpr std::size_t WrittenWidth(A value) {
    char text[24]{};
    return static_cast<std::size_t>(PutConversion<C>(text, value) - text);
}

// How many characters conversion C writes over for value, found by writing it: more than it
// makes where a group of digits is copied whole behind its last digit.
template <Conversion C, typename A>
constexpr std::size_t TouchedWidth(A value) {
    char text[24]{};
    PutConversion<C>(text, value);
    std::size_t touched = 0;
    for (std::size_t i = 0; i < sizeof text; ++i)
        if (text[i] != '\0') touched = i + 1;
    return touched;
}

// The room reserved for a conversion holds what it writes for the widest values of every type
// it takes (FFFF, -32768, FFFFFFFF, -2147483648), and all it writes over for the narrowest,
// so no text can pass the end of the buffer.
template <Conversion C>
constexpr bool HoldsTheWidestSixteenBitValues() {
    return WrittenWidth<C>(std::int16_t{-32768}) <= CountedWidth(C) &&
           WrittenWidth<C>(std::int16_t{-1}) <= CountedWidth(C) &&
           WrittenWidth<C>(std::uint16_t{0xFFFF}) <= CountedWidth(C) &&
           WrittenWidth<C>(std::uint8_t{0xFF}) <= CountedWidth(C) &&
           TouchedWidth<C>(std::int16_t{-9}) <= CountedWidth(C) && TouchedWidth<C>(std::int16_t{-10000}) <= CountedWidth(C) &&
           TouchedWidth<C>(std::uint16_t{1}) <= CountedWidth(C) && TouchedWidth<C>(std::uint8_t{1}) <= CountedWidth(C);
}
static_assert(HoldsTheWidestSixteenBitValues<Conversion::kHex2>());
static_assert(HoldsTheWidestSixteenBitValues<Conversion::kHex3>());
static_assert(HoldsTheWidestSixteenBitValues<Conversion::kHex4>());
static_assert(HoldsTheWidestSixteenBitValues<Conversion::kHex4Blank>());
static_assert(HoldsTheWidestSixteenBitValues<Conversion::kDec>());
static_assert(HoldsTheWidestSixteenBitValues<Conversion::kDec2>());
static_assert(WrittenWidth<Conversion::kHex8>(std::uint32_t{0xFFFFFFFF}) <= CountedWidth(Conversion::kHex8));
static_assert(WrittenWidth<Conversion::kHex8>(std::int32_t{-1}) <= CountedWidth(Conversion::kHex8));
static_assert(WrittenWidth<Conversion::kLong>(std::int32_t{INT32_MIN}) <= CountedWidth(Conversion::kLong));
static_assert(WrittenWidth<Conversion::kUnsigned>(std::uint64_t{UINT64_MAX}) <= CountedWidth(Conversion::kUnsigned));

// end is the end of the output's buffer, which stays where it is while a text is printed.
template <FixedText T, TextPiece P, typename... A>
inline char* PutPiece(char* p, const char* end, const A&... value) {
    if constexpr (P.reserve != 0) {
        if (static_cast<std::size_t>(end - p) < P.reserve) p = FlushForRoom(p);
    }
    std::memcpy(p, T.chars + P.begin, P.length);
    p += P.length;
    if constexpr (sizeof...(A) != 0) p = PutConversion<P.conversion>(p, value...);
    return p;
}

template <FixedText T, typename... Args>
inline void Print(const Args&... args) {
    static_assert(kTextLayout<T>.kConversions == sizeof...(Args),
                  "the number of arguments differs from the conversions in the text");
    DumpOutput& out = *currentOutput;
    const char* const end = out.buffer + kOutputBufferSize;
    char* p = out.buffer + out.used;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((p = PutPiece<T, kTextLayout<T>.pieces[I]>(p, end, args)), ...);
    }(std::index_sequence_for<Args...>{});
    p = PutPiece<T, kTextLayout<T>.pieces[sizeof...(Args)]>(p, end);
    out.used = static_cast<std::size_t>(p - out.buffer);
}
