// The FFF file being written, by --build and --repair alike. Its bytes go through one fixed
// buffer onto a file that can be written at any place (OUT's new file, or a scratch file), or
// into memory, for the fuzzers. A size or count that is known only once what follows it has been
// written is written first as it stands and put right in place later (PutAt), and a piece that
// turns out not to belong is taken back (DropFrom), so the memory of a run stays flat whatever
// the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FileWriter {
    int fd = -1;                    // the file written; -1 when it is written into memory
    std::string* memory = nullptr;
    unsigned char* buffer = nullptr;  // the workspace's, taken as the writer starts
    std::uint64_t flushed = 0;      // bytes written out to the file, before the buffer's first
    std::size_t used = 0;           // bytes in the buffer
    bool failed = false;            // a write failed: what follows is not written
    int error = 0;                  // errno of that write
};

// A writer onto fd, from its first byte on; or into memory. One writer at a time in a thread: the
// buffer is the workspace's one.
void StartWriter(FileWriter& w, int fd);
void StartWriterInMemory(FileWriter& w, std::string& memory);

// The bytes written so far, the offset of the next.
inline std::uint64_t Position(const FileWriter& w) { return w.flushed + w.used; }

void Put(FileWriter& w, const void* bytes, std::size_t count);

// Writes count bytes over those at offset, which have been written already.
void PutAt(FileWriter& w, std::uint64_t offset, const void* bytes, std::size_t count);

// Writes value over the width bytes at offset, little-endian, its low width bytes.
void PutNumberAt(FileWriter& w, std::uint64_t offset, std::size_t width, std::uint32_t value);

// Takes back every byte from offset on.
void DropFrom(FileWriter& w, std::uint64_t offset);

// Writes out what the buffer holds. false, with w.error, if any write since the start failed.
bool FinishWriter(FileWriter& w);
