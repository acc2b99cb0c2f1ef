// The document --build reads: its bytes as the JSON reader takes them, through one buffer, with
// the line and column of every place, and the limits that keep the run's memory flat.
//
// The stream follows the strings and numbers the reader passes through it. A string longer
// than the longest its key can hold (a hexadecimal text of more than 65,536 bytes, a key longer
// than any key) or a number of more characters than any number is written with, ends the
// stream where it passes that length, so the reader never holds more than one such text, and
// the builder refuses it there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "../system/workspace.hpp"

// A place in the document: line and column, from 1, a column a byte.
struct DocPlace {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
};

// The longest a number is written with: more digits than any field takes, and a fraction's
// zeros or an exponent besides.
constexpr std::size_t kLongestNumber = 1024;

// The document's one buffer, the workspace's, one byte more for the NUL behind the last byte
// read, which the reader takes as the end.
char* DocBuffer();

struct DocStream {
    using Ch = char;
    std::FILE* file = nullptr;
    char* buffer = nullptr;        // the workspace's (DocBuffer), taken as the stream begins
    char* current = nullptr;
    char* last = nullptr;          // the last byte of the buffer to be read
    std::size_t count = 0;         // bytes read into the buffer
    std::uint64_t start = 0;       // offset in the document of the buffer's first byte
    bool ended = false;
    int error = 0;                 // errno of a read that failed
    // Line breaks counted so far, up to countedTo in the buffer.
    std::uint64_t lines = 0;
    std::uint64_t lineStart = 0;   // offset of the first byte of the line countedTo is in
    std::size_t countedTo = 0;
    // The strings and numbers the reader passes.
    bool inString = false;
    bool escaped = false;
    std::size_t stringLength = 0;  // characters of the string being read, escapes included
    std::size_t stringLimit = 0;   // the most the string being read, or the next, may hold
    std::size_t numberLength = 0;  // characters of the number being read
    std::uint64_t numberStart = 0; // its offset in the document
    char numberCarried[kLongestNumber] = {};  // its first characters, where a refill took them
    std::size_t numberCarriedLength = 0;
    bool overlong = false;         // a string or number passed its limit, and the stream ended
    bool overlongNumber = false;
    std::uint64_t overlongAt = 0;  // the byte behind the one that passed it
    std::string_view encoding;     // other than UTF-8: what the document is written in

    void Begin(std::FILE* f);
    Ch Peek() const { return *current; }
    [[gnu::always_inline]] Ch Take() {
        const Ch c = *current;
        if (current < last) ++current;
        else if (!ended) Fill();
        Follow(c);
        return c;
    }
    std::size_t Tell() const { return static_cast<std::size_t>(start + static_cast<std::uint64_t>(current - Buffer())); }
    // The reader never writes to a stream it reads.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

    // The place of the byte at offset, which lies at or behind every place asked before, and in
    // the buffer or just behind it.
    DocPlace Locate(std::uint64_t offset);
    DocPlace Here() { return Locate(Tell()); }

    // The control character that stands raw in a string at the place the reader stopped, where
    // it stopped at one; -1 where not.
    int RawControlHere() const {
        const auto c = static_cast<unsigned char>(*current);
        return inString && c < 0x20 && current < Buffer() + count ? c : -1;
    }

    // The characters of the number the reader has just read, which end where it has got to.
    std::string_view NumberText(char (&text)[2 * kLongestNumber]) const;

    char* Buffer() const { return buffer; }
    void Fill();
    // Follows a character the reader takes: whether a string or a number begins, goes on or ends
    // with it. Inside a string only a quote, a backslash and the length matter. It is on the way
    // of every character of the document, so what is rare is out of line.
    [[gnu::always_inline]] void Follow(Ch c) {
        const auto byte = static_cast<unsigned char>(c);
        if (inString) {
            if ((kQuoteOrBackslash[byte] | static_cast<unsigned char>(escaped)) != 0) [[unlikely]] {
                if (!escaped && c == '"') {
                    inString = false;
                    return;
                }
                escaped = !escaped && c == '\\';
            }
            if (++stringLength > stringLimit) [[unlikely]] Stop(false);
        } else if (c == '"') {
            StringBegins();
        } else if (kNumberCharacter[byte] != 0) {
            if (numberLength++ == 0) numberStart = Tell() - 1;
            if (numberLength > kLongestNumber) [[unlikely]] Stop(true);
        } else {
            numberLength = 0;
        }
    }
    static constexpr auto kQuoteOrBackslash = [] {
        std::array<unsigned char, 256> table{};
        table['"'] = table['\\'] = 1;
        return table;
    }();
    static constexpr auto kNumberCharacter = [] {
        std::array<unsigned char, 256> table{};
        for (const char c : {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '-', '+', '.', 'e', 'E'})
            table[static_cast<unsigned char>(c)] = 1;
        return table;
    }();
    void StringBegins();
    void Stop(bool number);
};

// A number as the document spells it, taken exactly: whole (44100, 44100.0, 4.41E4) or not.
struct DocNumber {
    enum Form : std::uint8_t { kWhole, kHuge, kFraction } form = kWhole;
    std::int64_t value = 0;  // for kWhole
    bool negative = false;   // for kHuge
};

// text is a number the JSON reader has found well formed.
DocNumber ReadNumber(std::string_view text);
