#include "document.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// What a document that is not UTF-8 begins with: a byte order mark, or (without one) the zero
// bytes that UTF-16 and UTF-32 give the ASCII characters a document begins with.
std::string_view EncodingOf(const unsigned char* b, std::size_t n) {
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) return "UTF-32 (little-endian)";
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return "UTF-32 (big-endian)";
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return "UTF-16 (little-endian)";
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return "UTF-16 (big-endian)";
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] != 0) return "UTF-32 (big-endian)";
    if (n >= 4 && b[0] != 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return "UTF-32 (little-endian)";
    if (n >= 2 && b[0] == 0 && b[1] != 0) return "UTF-16 (big-endian)";
    if (n >= 2 && b[0] != 0 && b[1] == 0) return "UTF-16 (little-endian)";
    return {};
}

}  // namespace

char* DocBuffer() { return Work().doc; }

std::string_view DocStream::NumberText(char (&text)[2 * kLongestNumber]) const {
    const std::size_t end = static_cast<std::size_t>(current - buffer);
    if (numberStart >= start) {
        const auto from = static_cast<std::size_t>(numberStart - start);
        return std::string_view(buffer + from, end - from);
    }
    // The number began in the buffer before: its first characters were kept at the refill.
    std::memcpy(text, numberCarried, numberCarriedLength);
    const std::size_t rest = std::min(end, sizeof text - numberCarriedLength);
    std::memcpy(text + numberCarriedLength, buffer, rest);
    return std::string_view(text, numberCarriedLength + rest);
}

void DocStream::Begin(std::FILE* f) {
    file = f;
    buffer = DocBuffer();
    Fill();
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
    encoding = EncodingOf(bytes, count);
    // A byte order mark of UTF-8, which many editors write, says nothing a reader needs.
    if (encoding.empty() && count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) current += 3;
}

void DocStream::Fill() {
    if (file == nullptr) {
        buffer[0] = '\0';
        current = last = buffer;
        ended = true;
        return;
    }
    (void)Locate(start + count);  // the line breaks of what is left of the buffer
    // A number that the buffer's end cuts keeps its first characters for NumberText.
    numberCarriedLength = 0;
    if (numberLength != 0 && numberStart >= start && numberStart < start + count) {
        numberCarriedLength = std::min<std::size_t>(static_cast<std::size_t>(start + count - numberStart), sizeof numberCarried);
        std::memcpy(numberCarried, buffer + (numberStart - start), numberCarriedLength);
    }
    start += count;
    count = 0;
    countedTo = 0;
    // A read interrupted by a signal is no fault of the document and is asked again.
    while (count < kDocBufferSize) {
        errno = 0;
        count += std::fread(buffer + count, 1, kDocBufferSize - count, file);
        if (count == kDocBufferSize || std::ferror(file) == 0) break;
        if (errno == EINTR) {
            std::clearerr(file);
            continue;
        }
        error = errno != 0 ? errno : EIO;
        break;
    }
    current = buffer;
    if (count < kDocBufferSize) {
        buffer[count] = '\0';
        last = buffer + count;
        ended = true;
    } else {
        last = buffer + count - 1;
    }
}

DocPlace DocStream::Locate(std::uint64_t offset) {
    const std::size_t upTo = static_cast<std::size_t>(std::min<std::uint64_t>(offset - std::min(offset, start), count));
    for (const char* at = buffer + countedTo;
         upTo > countedTo &&
         (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(buffer + upTo - at)))) != nullptr;
         ++at) {
        ++lines;
        lineStart = start + static_cast<std::uint64_t>(at - buffer) + 1;
    }
    countedTo = std::max(countedTo, upTo);
    return DocPlace{lines + 1, offset - std::min(offset, lineStart) + 1};
}

void DocStream::StringBegins() {
    inString = true;
    escaped = false;
    stringLength = 0;
}

// The stream ends here: the reader meets the NUL behind the bytes read, as at the end.
void DocStream::Stop(bool number) {
    overlong = true;
    overlongNumber = number;
    overlongAt = Tell();
    (void)Locate(overlongAt);
    buffer[count] = '\0';
    current = last = buffer + count;
    ended = true;
}

DocNumber ReadNumber(std::string_view text) {
    DocNumber number;
    if (text.size() > kLongestNumber) {  // never: the stream ends a longer one
        number.form = DocNumber::kHuge;
        return number;
    }
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') {
        number.negative = true;
        ++at;
    }
    // The digits, leading zeros left out, and how many of them stand behind the point.
    char digits[kLongestNumber];
    std::size_t count = 0;
    std::int64_t behindPoint = 0;
    bool point = false;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
        if (text[at] == '.') {
            point = true;
            continue;
        }
        if (point) ++behindPoint;
        if (count == 0 && text[at] == '0') continue;
        digits[count++] = text[at];
    }
    std::int64_t exponent = 0;
    if (at < text.size()) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negativeExponent = text[at++] == '-';
        for (; at < text.size(); ++at) exponent = std::min<std::int64_t>(exponent * 10 + (text[at] - '0'), 100000);
        if (negativeExponent) exponent = -exponent;
    }
    if (count == 0) return number;  // zero, however it is written
    // The value is digits times 10 to the power of scale.
    std::int64_t scale = exponent - behindPoint;
    // Zeros at the end of the digits behind the point change nothing.
    while (scale < 0 && count > 0 && digits[count - 1] == '0') {
        --count;
        ++scale;
    }
    if (scale < 0) {
        number.form = DocNumber::kFraction;
        return number;
    }
    if (static_cast<std::int64_t>(count) + scale > 19) {
        number.form = DocNumber::kHuge;
        return number;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    for (std::int64_t i = 0; i < scale; ++i) value *= 10;
    if (value > (number.negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1)) {
        number.form = DocNumber::kHuge;
        return number;
    }
    number.value = number.negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
    return number;
}
