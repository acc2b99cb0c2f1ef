/*
 * Collects the dump's output in one shared buffer, dumpOutput, and hands it to the sink when the
 * buffer fills or a flush is asked for. Writers take a pointer to the next free byte and may pass
 * through FlushForRoom, which empties the buffer and returns its start; used is only right again
 * once the final pointer is stored back, as PutJsonChars does at its end. The first failure sticks
 * until SetOutputSink, and output after it is dropped. PutJsonChars also escapes text for the
 * inside of a JSON string, using Utf8Length to tell well-formed characters from stray bytes.
 */
#include "output.hpp"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

DumpOutput dumpOutput{nullptr, -1, false, 0, 0, 0, {}};

namespace {

void Fail(int error) {
    // The first error is kept, since a later one may only follow from it.
    if (!dumpOutput.failed) dumpOutput.error = error;
    dumpOutput.failed = true;
}

// Writes count bytes to the sink's file descriptor whole. A write interrupted by a signal
// before it wrote anything is asked again, and one that wrote part of the bytes goes on
// behind them, so nothing is lost or written twice.
bool WriteToDescriptor(const char* bytes, std::size_t count) {
    while (count != 0) {
#ifdef _WIN32
        const int n = _write(dumpOutput.descriptor, bytes, static_cast<unsigned>(count));
#else
        const ssize_t n = write(dumpOutput.descriptor, bytes, count);
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, and asking again could loop forever, so it
            // counts as an I/O error.
            Fail(n < 0 ? errno : EIO);
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void WriteOut() {
    // Counts the bytes produced, even those dropped for want of a sink or after a failure.
    dumpOutput.written += dumpOutput.used;
    if (dumpOutput.sink != nullptr && !dumpOutput.failed && dumpOutput.used != 0) {
        if (dumpOutput.descriptor >= 0) {
            WriteToDescriptor(dumpOutput.buffer, dumpOutput.used);
        } else if (std::fwrite(dumpOutput.buffer, 1, dumpOutput.used, dumpOutput.sink) != dumpOutput.used) {
            Fail(errno);
        }
    }
    // Emptied even after a failure, so callers get room and need not check for errors themselves.
    dumpOutput.used = 0;
}

}  // namespace

// Bytes still pending for the previous sink are discarded here, so flush first to keep them. A
// stream without a descriptor gives -1 and is written through fwrite.
void SetOutputSink(std::FILE* sink) {
    dumpOutput.sink = sink;
#ifdef _WIN32
    dumpOutput.descriptor = sink != nullptr ? _fileno(sink) : -1;
#else
    dumpOutput.descriptor = sink != nullptr ? fileno(sink) : -1;
#endif
    dumpOutput.failed = false;
    dumpOutput.error = 0;
    dumpOutput.written = 0;
    dumpOutput.used = 0;
}

bool WriteOutPending() {
    WriteOut();
    return !dumpOutput.failed;
}

bool FlushOutput() {
    WriteOut();
    // Writes to a descriptor bypass the stream's own buffer, so only a sink written by fwrite
    // needs fflush.
    if (dumpOutput.sink != nullptr && dumpOutput.descriptor < 0 && !dumpOutput.failed &&
        std::fflush(dumpOutput.sink) != 0)
        Fail(errno);
    return !dumpOutput.failed;
}

char* FlushForRoom(const char* next) {
    dumpOutput.used = static_cast<std::size_t>(next - dumpOutput.buffer);
    WriteOut();
    return dumpOutput.buffer;
}

// Returns the new end without storing it in used. With 3 bytes of room, "hello" puts "hel" in the
// buffer, flushes, and leaves "lo" at its start.
char* WriteString(char* next, std::string_view text) {
    std::size_t room = static_cast<std::size_t>(dumpOutput.buffer + kOutputBufferSize - next);
    while (text.size() > room) {
        std::memcpy(next, text.data(), room);
        text.remove_prefix(room);
        next = FlushForRoom(next + room);
        room = kOutputBufferSize;
    }
    if (!text.empty()) std::memcpy(next, text.data(), text.size());
    return next + text.size();
}

namespace {

// The most one character of a text makes in a JSON string: \u001F.
constexpr std::size_t kWidestJsonChar = 6;

}  // namespace

// Returns 0 for bytes that are not well-formed UTF-8; text must not be empty.
std::size_t Utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80;  // the range of the second byte
    unsigned high = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second-byte ranges refuse overlong forms (E0, F0), surrogates (ED) and
        // values above U+10FFFF (F4).
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0u) != 0x80u) return 0;
    return length;
}

namespace {

char* PutJsonEscape(char* p, unsigned char c) {
    *p++ = '\\';
    switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default:
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            p = PutHexPair(p, c);
            break;
    }
    return p;
}

}  // namespace

void PutJsonChars(std::string_view text, JsonChars chars) {
    char* p = dumpOutput.buffer + dumpOutput.used;
    while (!text.empty()) {
        if (static_cast<std::size_t>(dumpOutput.buffer + kOutputBufferSize - p) < kWidestJsonChar) p = FlushForRoom(p);
        const auto c = static_cast<unsigned char>(text[0]);
        std::size_t take = 1;
        if (c < 0x20 || c == '"' || c == '\\') {
            p = PutJsonEscape(p, c);
        } else if (c < 0x80) {
            *p++ = static_cast<char>(c);
        } else if (chars == JsonChars::kOnePerByte) {
            *p++ = static_cast<char>(0xC0u | c >> 6u);
            *p++ = static_cast<char>(0x80u | (c & 0x3Fu));
        } else if ((take = Utf8Length(text)) != 0) {
            std::memcpy(p, text.data(), take);
            p += take;
        } else {
            // Utf8Length left take at 0, which would never advance. One byte is replaced at a
            // time: E2 82 41 gives two U+FFFD, then "A".
            take = 1;
            *p++ = '\xEF';  // U+FFFD
            *p++ = '\xBF';
            *p++ = '\xBD';
        }
        text.remove_prefix(take);
    }
    dumpOutput.used = static_cast<std::size_t>(p - dumpOutput.buffer);
}
