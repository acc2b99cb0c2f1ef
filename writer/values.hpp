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

// What the reader's own error means; rawControl is the control character standing raw in a
// string where the reader stopped, or -1.
std::string ParseErrorText(rapidjson::ParseErrorCode code, int rawControl);
