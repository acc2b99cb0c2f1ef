// A file that a mode reads more than once (--set reads IN, then copies it; --diff walks a part of
// each bank again for each list it compares): the file as it is where it can be read again from
// where it began (a file on a disk, a bank in memory), else a scratch copy of all it holds.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "../system/platform.hpp"

struct HeldFile {
    std::FILE* file = nullptr;     // what is read
    std::uint64_t start = 0;       // where the first byte of the input lies in it
    std::FILE* scratch = nullptr;  // the copy, where one was made
};

// Why holding a file failed.
enum class HoldFailure : std::uint8_t { kNone, kRead, kScratch };

// Holds in: a file that can seek as it is, from the place it has got to; anything else (a pipe,
// a terminal, standard input on one) copied to its end into a scratch file. Where that fails,
// error is errno and the result says what failed.
inline HoldFailure HoldFile(std::FILE* in, HeldFile& held, int& error) {
    held = HeldFile{};
    if (CanSeek(in) && FilePosition(in, held.start)) {
        held.file = in;
        return HoldFailure::kNone;
    }
    held.scratch = NewScratchFile();
    if (held.scratch == nullptr) {
        error = errno;
        return HoldFailure::kScratch;
    }
    held.file = held.scratch;
    static char piece[1 << 16];
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(piece, 1, sizeof piece, in);
        if (got != 0 && std::fwrite(piece, 1, got, held.scratch) != got) {
            error = errno != 0 ? errno : EIO;
            return HoldFailure::kScratch;
        }
        if (got == sizeof piece) continue;
        if (std::ferror(in) == 0) break;
        if (errno == EINTR) {
            std::clearerr(in);
            continue;
        }
        error = errno != 0 ? errno : EIO;
        return HoldFailure::kRead;
    }
    if (std::fflush(held.scratch) != 0) {
        error = errno;
        return HoldFailure::kScratch;
    }
    return HoldFailure::kNone;
}

// Makes offset (from the first byte of the input) the place of the next byte read.
inline bool SeekHeld(const HeldFile& held, std::uint64_t offset) { return SeekFile(held.file, held.start + offset); }

inline void ReleaseFile(HeldFile& held) {
    if (held.scratch != nullptr) (void)std::fclose(held.scratch);
    held = HeldFile{};
}
