#include "stream.hpp"

bool RefillStream(FffStream& fr) {
    fr.next = 0;
    fr.end = 0;
    if (fr.drained) return false;
    // A short read means the end of the file (or an error, which ends it just the same): the
    // file is not asked again, so reads past the end cost nothing.
    fr.end = std::fread(fr.buffer, 1, kStreamBufferSize, fr.file);
    if (fr.end < kStreamBufferSize) fr.drained = true;
    return fr.end != 0;
}

void SkipBytes(FffStream& fr, std::uint32_t count) {
    std::size_t left = count;
    while (left != 0) {
        if (fr.next == fr.end && !RefillStream(fr)) return;
        const std::size_t take = std::min(left, fr.end - fr.next);
        fr.next += take;
        left -= take;
    }
}
