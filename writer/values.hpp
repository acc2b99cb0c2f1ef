// The values of a document as the builder takes them: the forms the reader hands, the range of
// each field type and its name in messages, the bytes of a text from the file and of bytes in
// hexadecimal, and the reader's own errors in words a user can act on. Each check returns what
// is wrong, for the builder to tell at its place in the document, or nothing.
#pragma once

#include <rapidjson/error/error.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "document.hpp"
#include "file.hpp"
#include "keys.hpp"

// A value of the document as the reader hands it.
struct Value {
    enum Form : std::uint8_t { kNull, kBool, kNumber, kString } form;
    DocNumber number = {};
    std::string_view text = {};  // a string
};

// "null", "a number", and the like.
std::string_view FormName(Value::Form form);

// The range of a field type, and its name in messages.
struct Range {
    std::int64_t low;
    std::int64_t high;
    std::string_view name;
};

Range RangeOf(dockeys::Type type);

// "a char (0 to 255)".
std::string RangeText(const Range& range);

// What a value of type is called in messages: "an object", "a list", "a string", "an int".
const char* TypeName(dockeys::Type type);

// "1 byte", "N bytes", and the like.
std::string Counted(std::uint64_t n, std::string_view one, std::string_view many);

// The bytes of a text from the file, each character one byte (U+0000 to U+00FF), into bytes,
// which has room for one a character of text.
std::string TextBytes(std::string_view text, char* bytes, std::size_t& length);

// Bytes in hexadecimal, two upper-case digits a byte, written through out as they are decoded.
std::string PutHexBytes(std::string_view text, FileWriter& out);

// The same, appended to bytes.
std::string HexBytes(std::string_view text, std::string& bytes);

// Whether v is a whole number of type, and result then that number; else fault says what is
// wrong, in the words of the refusals, with the number as spelt() gives its spelling (asked only
// then, as a document's spelling costs a look back at the text).
template <typename Spelt>
bool IntegerOf(const Value& v, dockeys::Type type, std::int64_t& result, std::string& fault, Spelt&& spelt) {
    const Range range = RangeOf(type);
    if (v.form != Value::kNumber) {
        fault = "expected " + std::string(range.name) + ", found " + std::string(FormName(v.form));
        return false;
    }
    if (v.number.form == DocNumber::kFraction) {
        fault = type == dockeys::Type::kNumber ? spelt() + " is not a whole number"
                                               : spelt() + " is not a whole number: " + std::string(range.name) + " holds the whole numbers " +
                                                     std::to_string(range.low) + " to " + std::to_string(range.high);
        return false;
    }
    if (type == dockeys::Type::kNumber) {
        result = v.number.form == DocNumber::kHuge ? (v.number.negative ? INT64_MIN : INT64_MAX) : v.number.value;
        return true;
    }
    if (v.number.form == DocNumber::kHuge || v.number.value < range.low || v.number.value > range.high) {
        fault = spelt() + " is outside " + RangeText(range);
        return false;
    }
    result = v.number.value;
    return true;
}

// The most bytes a CPRT text or a DATA name holds: what the dump takes.
constexpr std::size_t kLongestTextBytes = 128;

// Whether v is a text from the file that a CPRT chunk (or, for a name, a DATA chunk) can hold,
// its bytes then into bytes, which has room for one a character of text; else what is wrong.
std::string FileTextFault(const Value& v, bool name, char* bytes, std::size_t& length);

// Whether v is a chunk identifier, four characters of bytes, and blockId then its value; else
// what is wrong.
std::string NameFault(const Value& v, std::uint32_t& blockId);

// What the reader's own error means; rawControl is the control character standing raw in a
// string where the reader stopped, or -1.
std::string ParseErrorText(rapidjson::ParseErrorCode code, int rawControl);
