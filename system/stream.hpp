// The input stream: a file read once from front to back.
//
// The dump never seeks, so a pipe works as well as a file. Reads go through one fixed buffer
// that is refilled with large reads; once the file has reported its end it is not asked
// again, so a count that claims more bytes than the file holds costs nothing once the end is
// reached. A read that fails ends the file just the same, and the stream keeps why it failed,
// so the dump is that of the bytes read before the failure and the run can still say so.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

constexpr std::size_t kStreamBufferSize = std::size_t{1} << 17;

struct FffStream {
    std::FILE* file = nullptr;
    unsigned char* buffer = nullptr;  // kStreamBufferSize bytes
    std::uint64_t start = 0;          // offset in the file of buffer[0]
    std::size_t next = 0;             // first unread byte in buffer
    std::size_t end = 0;              // end of the bytes in buffer
    bool drained = false;             // the file has reported its end or a read error
    int error = 0;                    // errno of the read that failed; 0 while none has
    std::uint64_t failedAt = 0;       // offset in the file of the read that failed
};

// The offset in the file of the next byte to be read.
inline std::uint64_t Position(const FffStream& fr) { return fr.start + fr.next; }

// A stream over file, read through the one input buffer. The buffer is static rather than on
// the stack, where 128 KiB would not fit under a small stack limit, so only one stream may be
// in use at a time.
FffStream StartStream(std::FILE* file);

// A stream over file read through buffer, of kStreamBufferSize bytes, whose first byte read lies
// at offset start: one of several read at once (--diff reads two files, and parts of each again).
FffStream StartStream(std::FILE* file, unsigned char* buffer, std::uint64_t start);

// Refills the buffer; returns false if the file holds no more bytes.
bool RefillStream(FffStream& fr);

// The bytes that come next, without taking them from the stream: a view of all the buffer holds
// of them, at least count (at most a buffer's worth, kStreamBufferSize) where the file holds
// them, valid until the stream is next read or looked into. The buffer moves what it holds to
// its front and reads more behind it only where it holds fewer than count.
std::string_view PeekAhead(FffStream& fr, std::size_t count);

// Reads up to count bytes into destination and returns how many were read (fewer only at the
// end of the file or after a failed read).
inline std::size_t ReadBytes(FffStream& fr, void* destination, std::size_t count) {
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t done = 0;
    while (done < count) {
        if (fr.next == fr.end && !RefillStream(fr)) break;
        const std::size_t take = std::min(count - done, fr.end - fr.next);
        std::memcpy(out + done, fr.buffer + fr.next, take);
        fr.next += take;
        done += take;
    }
    return done;
}

// Reads one whole record. Bytes the file no longer holds read as zero. Returns how many of
// its bytes the file held.
template <std::size_t N>
inline std::size_t ReadRecord(FffStream& fr, std::array<std::uint8_t, N>& bytes) {
    // Nearly every record lies whole in the buffer. It is then copied with one copy of its
    // fixed length, a few wide moves, instead of the loop of ReadBytes, whose copy of a
    // length known only at run time is made byte by byte; the decoder's wide loads of the
    // fields would wait for those single-byte stores.
    if (fr.end - fr.next >= N) {
        std::memcpy(bytes.data(), fr.buffer + fr.next, N);
        fr.next += N;
        return N;
    }
    const std::size_t got = ReadBytes(fr, bytes.data(), N);
    for (std::size_t i = got; i < N; ++i) bytes[i] = 0;
    return got;
}

// Passes over up to count bytes, stopping at the end of the file; returns how many it passed.
std::uint32_t SkipBytes(FffStream& fr, std::uint32_t count);

// The same, handing put the bytes passed over, a piece of the input buffer at a time.
template <typename Put>
std::uint64_t PassBytes(FffStream& fr, std::uint64_t count, Put&& put) {
    std::uint64_t left = count;
    while (left != 0) {
        if (fr.next == fr.end && !RefillStream(fr)) break;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, fr.end - fr.next));
        put(std::string_view(reinterpret_cast<const char*>(fr.buffer + fr.next), take));
        fr.next += take;
        left -= take;
    }
    return count - left;
}
