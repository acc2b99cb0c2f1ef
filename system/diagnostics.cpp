#include "diagnostics.hpp"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "output.hpp"

std::size_t Utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The text must not be empty, as its first byte is read before any check of the size.
    const unsigned lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80;  // the range of the second byte
    unsigned high = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 would begin an overlong form, so low rises to A0; ED A0 would begin a surrogate,
        // so high drops to 9F.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a character cut off at the end gives 0 and no byte past the
    // text is read.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0u) != 0x80u) return 0;
    return length;
}

void AppendSafely(std::string& line, std::string_view text) {
    EscapeControls(text, [&](std::string_view piece) { line.append(piece); });
}

bool HasControls(std::string_view text) {
    std::string escaped;
    AppendSafely(escaped, text);
    return escaped != text;
}

bool WriteDiagnostic(std::FILE* diagnostics, std::string_view line) {
    if (diagnostics == nullptr) return true;
    (void)WriteOutPending();
    // Written past the stream's buffer, as standard output is: one write for the line.
    (void)std::fflush(diagnostics);
#ifdef _WIN32
    const int descriptor = _fileno(diagnostics);
#else
    const int descriptor = fileno(diagnostics);
#endif
    if (descriptor < 0) return std::fwrite(line.data(), 1, line.size(), diagnostics) == line.size();
    while (!line.empty()) {
#ifdef _WIN32
        const int n = _write(descriptor, line.data(), static_cast<unsigned>(line.size()));
#else
        const ssize_t n = write(descriptor, line.data(), line.size());
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        line.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void TellSystemFailure(std::FILE* diagnostics, const char* what, const char* fileName, int error) {
    if (diagnostics == nullptr) return;
    std::string line = "velmidor: cannot ";
    line += what;
    line += " '";
    AppendSafely(line, fileName);
    line += "': ";
    line += std::strerror(error);
    line += '\n';
    WriteDiagnostic(diagnostics, line);
}
