#include "values.hpp"

#include <rapidjson/error/en.h>

#include <cstdio>

using dockeys::Type;

std::string_view FormName(Value::Form form) {
    switch (form) {
        case Value::kNull: return "null";
        case Value::kBool: return "true or false";
        case Value::kNumber: return "a number";
        case Value::kString: return "a string";
    }
    return "";
}

// The bounds are inclusive and held in 64 bits, so the unsigned 4294967295 fits beside negative
// lows. A type without its own case gets the full int64 range.
Range RangeOf(Type type) {
    switch (type) {
        case Type::kInt: return {-32768, 32767, "an int"};
        case Type::kWord: return {0, 65535, "a word"};
        case Type::kDword: return {0, 4294967295, "a dword"};
        case Type::kChar: return {0, 255, "a char"};
        case Type::kByte: return {0, 255, "a byte"};
        case Type::kLong: return {-2147483648LL, 2147483647, "a long"};
        default: return {INT64_MIN, INT64_MAX, "an integer"};
    }
}

std::string RangeText(const Range& range) {
    return std::string(range.name) + " (" + std::to_string(range.low) + " to " + std::to_string(range.high) + ")";
}

const char* TypeName(Type type) {
    switch (type) {
        case Type::kObject: return "an object";
        case Type::kArray: return "a list";
        case Type::kName:
        case Type::kText:
        case Type::kString:
        case Type::kFormat:
        case Type::kHex: return "a string";
        // Handing out a bare pointer works because each name in RangeOf is a string literal: it
        // ends in a null and outlives the temporary Range.
        default: return RangeOf(type).name.data();
    }
}

std::string Counted(std::uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string TextBytes(std::string_view text, char* bytes, std::size_t& length) {
    length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            bytes[length++] = static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            // U+0080 to U+00FF take two bytes in UTF-8, led by C2 or C3. The lead gives the top
            // two bits and the next byte the low six: C3 A9 becomes C0 | 29 = E9.
            bytes[length++] = static_cast<char>((c & 0x03u) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3Fu));
        } else {
            // The reader has checked the text is UTF-8: the character starting here.
            std::uint32_t code = c & (c >= 0xF0 ? 0x07u : c >= 0xE0 ? 0x0Fu : 0x1Fu);
            // Gathers six bits from each continuation byte, only to name the character in the
            // message: E2 82 AC goes 2, 82, 20AC and is told as U+20AC.
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0u) == 0x80u)
                code = code << 6 | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
            char name[16];
            (void)std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
            return "the character " + std::string(name) +
                   " is not a byte: a text from the file holds the characters U+0000 to U+00FF, one for each byte";
        }
    }
    return {};
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the bytes in hexadecimal of text, handing put each piece of them; what is wrong, if
// anything.
template <typename Put>
std::string DecodeHex(std::string_view text, Put&& put) {
    if (text.size() % 2 != 0) return "an odd number of hexadecimal digits: two stand for each byte";
    unsigned char piece[4096];
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            std::string fault = "'";
            fault += high < 0 ? text[i] : text[i + 1];
            const bool lower = fault[1] >= 'a' && fault[1] <= 'f';
            fault += lower ? "' is a lower-case hexadecimal digit: the bytes are written in upper case, as --json writes them"
                           : "' is not a hexadecimal digit";
            return fault;
        }
        piece[n++] = static_cast<unsigned char>(high << 4 | low);
        if (n == sizeof piece) {
            put(piece, n);
            n = 0;
        }
    }
    put(piece, n);
    return {};
}

}  // namespace

std::string PutHexBytes(std::string_view text, FileWriter& out) {
    return DecodeHex(text, [&](const unsigned char* piece, std::size_t n) { Put(out, piece, n); });
}

std::string HexBytes(std::string_view text, std::string& bytes) {
    return DecodeHex(text, [&](const unsigned char* piece, std::size_t n) { bytes.append(reinterpret_cast<const char*>(piece), n); });
}

std::string FileTextFault(const Value& v, bool name, char* bytes, std::size_t& length) {
    if (v.form != Value::kString) return "expected a string, found " + std::string(FormName(v.form));
    if (std::string fault = TextBytes(v.text, bytes, length); !fault.empty()) return fault;
    if (length <= kLongestTextBytes) return {};
    if (!name) return "a text of " + std::to_string(length) + " bytes: a CPRT chunk holds at most 128";
    return "a name of " + std::to_string(length) + " bytes: a DATA chunk holds at most 132, its disk id and 128 bytes of name";
}

std::string NameFault(const Value& v, std::uint32_t& blockId) {
    if (v.form != Value::kString) return "expected a string, found " + std::string(FormName(v.form));
    char bytes[6 * 4];
    std::size_t length = 0;
    if (v.text.size() > sizeof bytes) return "a chunk identifier is four characters, and this is longer";
    if (std::string fault = TextBytes(v.text, bytes, length); !fault.empty()) return fault;
    if (length != 4) return "a chunk identifier is four characters, not " + std::to_string(length);
    blockId = LoadDword(reinterpret_cast<const std::uint8_t*>(bytes));
    return {};
}

std::string ParseErrorText(rapidjson::ParseErrorCode code, int rawControl) {
    // A raw control character takes precedence over code. Zero counts as one, since U+0000 can
    // stand raw too.
    if (rawControl >= 0) {
        char name[16];
        (void)std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(rawControl));
        const char* escaped = rawControl == '\t' ? "\\t" : rawControl == '\n' ? "\\n" : rawControl == '\r' ? "\\r" : nullptr;
        char spelt[16];
        (void)std::snprintf(spelt, sizeof spelt, "\\u%04X", static_cast<unsigned>(rawControl));
        return "the control character " + std::string(name) + " stands raw in a string: JSON writes it as " +
               (escaped != nullptr ? escaped : spelt);
    }
    if (code == rapidjson::kParseErrorStringInvalidEncoding)
        return "a byte that is no part of a UTF-8 character stands in a string: the document is written in UTF-8";
    return std::string("not JSON: ") + rapidjson::GetParseError_En(code);
}
