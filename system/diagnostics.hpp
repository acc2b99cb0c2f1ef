// Texts that name the file in a line of their own: the lines on standard error, and the check's
// findings. A name may hold any bytes; here it is written so that its line stays one line and
// cannot drive a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The length of the UTF-8 character text starts with, or 0 if it does not start with one: no
// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8Length(std::string_view text);

// Calls put with the pieces of text in order: the text as it stands, but for the bytes that would
// break the line or drive a terminal, the control characters, written as \n, \t, \r or \xHH. A
// UTF-8 character stands as it is, but for the C1 controls U+0080 to U+009F; a byte that is no
// part of one stands as it is, but for 0x80 to 0x9F, which a terminal reading bytes takes as C1
// controls themselves.
template <typename Put>
void EscapeControls(std::string_view text, Put&& put) {
    std::size_t run = 0;  // the start of the bytes that stand as they are
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : Utf8Length(text.substr(i));
        const bool control = c < 0x20 || c == 0x7F ||
                             (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) ||
                             (length == 0 && c < 0xA0);
        if (length == 0) length = 1;
        if (control) {
            if (run < i) put(text.substr(run, i - run));
            for (std::size_t k = 0; k < length; ++k) {
                const auto b = static_cast<unsigned char>(text[i + k]);
                if (b == '\n') put("\\n");
                else if (b == '\t') put("\\t");
                else if (b == '\r') put("\\r");
                else {
                    constexpr char digits[] = "0123456789ABCDEF";
                    const char escape[4] = {'\\', 'x', digits[b >> 4], digits[b & 15]};
                    put(std::string_view(escape, sizeof escape));
                }
            }
            run = i + length;
        }
        i += length;
    }
    if (run < text.size()) put(text.substr(run));
}

// Calls put with the pieces of text in order, for a text shown between single quotes that must
// read back as its bytes (a chunk identifier, a data-file name): a byte below 0x20 or above
// 0x7E, the quote and the backslash, which would end the quoted text or begin an escape, are
// written as \xHH; every other byte stands as it is.
template <typename Put>
void EscapeQuoted(std::string_view text, Put&& put) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\' && byte != '\'') continue;
        if (run < i) put(text.substr(run, i - run));
        constexpr char digits[] = "0123456789ABCDEF";
        const char escape[4] = {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
        put(std::string_view(escape, sizeof escape));
        run = i + 1;
    }
    if (run < text.size()) put(text.substr(run));
}

// Whether EscapeControls would change text.
bool HasControls(std::string_view text);

// Appends text to line, escaped as EscapeControls writes it.
void AppendSafely(std::string& line, std::string_view text);

// Writes line to diagnostics in one write, asked again where a signal interrupts it or where it
// writes only part, so that no signal can cut the line and no line lands inside another. What
// the output has buffered is written out first, so that the lines stand in the order things
// happened where both streams go to one place. Nothing if diagnostics is nullptr; a failure to
// write is not told, there being nowhere left to tell it, but returned as false for a caller
// whose lines are what it did.
bool WriteDiagnostic(std::FILE* diagnostics, std::string_view line);

// One line on diagnostics for a failure of the system, "velmidor: cannot <what> '<path>':
// <reason>", the path escaped.
void TellSystemFailure(std::FILE* diagnostics, const char* what, const char* fileName, int error);
