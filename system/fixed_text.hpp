// A text given as a string literal where a template takes a value: the texts of the output's
// formatter, the names of the fields of the record tables.
#pragma once

#include <cstddef>
#include <string_view>

template <std::size_t N>
struct FixedText {
    char chars[N];
    constexpr FixedText(const char (&text)[N]) {  // NOLINT: converts string literals on purpose
        for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
    constexpr std::string_view view() const { return {chars, N - 1}; }
};

// Two texts as one, joined when compiling: a line's start and its message, printed in one piece.
template <FixedText A, FixedText B>
inline constexpr auto kJoined = [] {
    constexpr std::size_t kLength = sizeof A.chars - 1 + sizeof B.chars;
    char text[kLength] = {};
    for (std::size_t i = 0; i + 1 < sizeof A.chars; ++i) text[i] = A.chars[i];
    for (std::size_t i = 0; i < sizeof B.chars; ++i) text[sizeof A.chars - 1 + i] = B.chars[i];
    return FixedText<kLength>(text);
}();
