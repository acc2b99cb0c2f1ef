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
template <std::size_t N, std::size_t M>
constexpr FixedText<N + M - 1> Joined(const FixedText<N>& first, const FixedText<M>& second) {
    char text[N + M - 1] = {};
    for (std::size_t i = 0; i + 1 < N; ++i) text[i] = first.chars[i];
    for (std::size_t i = 0; i < M; ++i) text[N - 1 + i] = second.chars[i];
    return FixedText<N + M - 1>(text);
}
