#include "stream.hpp"

#include <cerrno>

#include "output.hpp"
#include "workspace.hpp"

FffStream StartStream(std::FILE* file) { return StartStream(file, Work().input, 0); }

FffStream StartStream(std::FILE* file, unsigned char* buffer, std::uint64_t start) {
    FffStream fr;
    fr.file = file;
    fr.buffer = buffer;
    fr.start = start;
    return fr;
}

namespace {

// Reads more of the file into the buffer behind the bytes it holds, until it is full or the
// file has ended.
void ReadMore(FffStream& fr) {
    if (fr.drained) return;
    // Before more of the file is waited for, what has been told of it goes out, so a reader of
    // a slow pipe sees the dump as it comes, and one that has gone away is noticed. Once the
    // output has failed nothing more can be told, and the file is not read on: the walk meets
    // its end here.
    if (!WriteOutPending()) {
        fr.drained = true;
        return;
    }
    // fread comes up short only at the end of the file or on an error; either way the file is
    // not asked again, so reads past the end cost nothing. A read interrupted by a signal is
    // no fault of the file and is simply asked again.
    while (fr.end < kStreamBufferSize) {
        errno = 0;
        fr.end += std::fread(fr.buffer + fr.end, 1, kStreamBufferSize - fr.end, fr.file);
        if (fr.end == kStreamBufferSize) break;
        if (std::ferror(fr.file) == 0) {
            fr.drained = true;
            break;
        }
        if (errno == EINTR) {
            std::clearerr(fr.file);
            continue;
        }
        fr.error = errno != 0 ? errno : EIO;
        fr.failedAt = fr.start + fr.end;
        fr.drained = true;
        break;
    }
}

}  // namespace

bool RefillStream(FffStream& fr) {
    fr.start += fr.end;
    fr.next = 0;
    fr.end = 0;
    ReadMore(fr);
    return fr.end != 0;
}

std::string_view PeekAhead(FffStream& fr, std::size_t count) {
    count = std::min(count, kStreamBufferSize);
    if (fr.end - fr.next < count && !fr.drained) {
        // What is left of the buffer moves to its front, and more of the file comes behind it.
        const std::size_t left = fr.end - fr.next;
        std::memmove(fr.buffer, fr.buffer + fr.next, left);
        fr.start += fr.next;
        fr.next = 0;
        fr.end = left;
        ReadMore(fr);
    }
    return std::string_view(reinterpret_cast<const char*>(fr.buffer + fr.next), fr.end - fr.next);
}

std::uint32_t SkipBytes(FffStream& fr, std::uint32_t count) {
    std::size_t left = count;
    while (left != 0) {
        if (fr.next == fr.end && !RefillStream(fr)) break;
        const std::size_t take = std::min(left, fr.end - fr.next);
        fr.next += take;
        left -= take;
    }
    return count - static_cast<std::uint32_t>(left);
}
