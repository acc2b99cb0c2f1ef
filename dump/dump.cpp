#include "dump.hpp"

#include <cstring>
#include <string_view>

#include "check.hpp"
#include "json.hpp"
#include "text.hpp"
#include "walk.hpp"

void PrintBanner() {
    Print<"Velmidor  version 1.0 Copyright (c) 2026 the Velmidor developers\n">();
}

void PrintUsage() {
    Print<"Usage: Velmidor fffFile.fff\nThis program will print information about contents and structure\nof FFF file. Supported is FFF version 1.0 from GIPC 1.11\n">();
}

void PutSafely(std::FILE* diagnostics, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A UTF-8 character stands as it is, but for the C1 controls U+0080 to U+009F; a byte
        // that is no part of one stands as it is but for 0x80 to 0x9F, C1 controls themselves
        // to a terminal that reads bytes.
        std::size_t length = c < 0x80 ? 1 : Utf8Length(text.substr(i));
        const bool control = c < 0x20 || c == 0x7F || (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) ||
                             (length == 0 && c < 0xA0);
        if (length == 0) length = 1;
        if (!control) {
            (void)std::fwrite(text.data() + i, 1, length, diagnostics);
        } else {
            for (std::size_t k = 0; k < length; ++k) {
                const auto b = static_cast<unsigned char>(text[i + k]);
                if (b == '\n') (void)std::fputs("\\n", diagnostics);
                else if (b == '\t') (void)std::fputs("\\t", diagnostics);
                else if (b == '\r') (void)std::fputs("\\r", diagnostics);
                else (void)std::fprintf(diagnostics, "\\x%02X", static_cast<unsigned>(b));
            }
        }
        i += length;
    }
}

void TellSystemFailure(std::FILE* diagnostics, const char* what, const char* fileName, int error) {
    if (diagnostics == nullptr) return;
    // The lines stand in the order things happened, also where both streams go to one place.
    (void)WriteOutPending();
    (void)std::fprintf(diagnostics, "velmidor: cannot %s '", what);
    PutSafely(diagnostics, fileName);
    (void)std::fprintf(diagnostics, "': %s\n", std::strerror(error));
}

int DumpFFF(std::FILE* fffHandle, const char* fileName, std::FILE* diagnostics) {
    return TellFFF(Telling::kText, fffHandle, fileName, 0, diagnostics);
}

int TellFFF(Telling how, std::FILE* fffHandle, const char* fileName, int openError, std::FILE* diagnostics) {
    switch (how) {
        case Telling::kText: {
            TextTeller teller{fileName};
            return TellFile(teller, fffHandle, fileName, openError, diagnostics);
        }
        case Telling::kJson: return DumpJSON(fffHandle, fileName, openError, diagnostics);
        case Telling::kCheck: return CheckFFF(fffHandle, fileName, openError, diagnostics);
    }
    return -1;
}
