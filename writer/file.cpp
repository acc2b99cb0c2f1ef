#include "file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "../system/platform.hpp"
#include "../system/workspace.hpp"

namespace {

void Fail(FileWriter& w) {
    if (!w.failed) w.error = errno != 0 ? errno : EIO;
    w.failed = true;
}

void WriteOut(FileWriter& w) {
    if (w.used == 0) return;
    if (!w.failed && !WriteAt(w.fd, w.flushed, w.buffer, w.used)) Fail(w);
    w.flushed += w.used;
    w.used = 0;
}

}  // namespace

void StartWriter(FileWriter& w, int fd) {
    w = FileWriter{};
    w.fd = fd;
    w.buffer = Work().file;
}

void StartWriterInMemory(FileWriter& w, std::string& memory) {
    w = FileWriter{};
    w.memory = &memory;
    memory.clear();
}

void Put(FileWriter& w, const void* bytes, std::size_t count) {
    const auto* from = static_cast<const unsigned char*>(bytes);
    if (w.memory != nullptr) {
        w.memory->append(reinterpret_cast<const char*>(from), count);
        w.used += count;
        return;
    }
    while (count != 0) {
        if (w.used == kFileBufferSize) WriteOut(w);
        const std::size_t take = std::min(count, kFileBufferSize - w.used);
        std::memcpy(w.buffer + w.used, from, take);
        w.used += take;
        from += take;
        count -= take;
    }
}

void PutAt(FileWriter& w, std::uint64_t offset, const void* bytes, std::size_t count) {
    const auto* from = static_cast<const unsigned char*>(bytes);
    if (w.memory != nullptr) {
        std::memcpy(w.memory->data() + offset, from, count);
        return;
    }
    // The part that has been written out already, in place in the file; the rest in the buffer.
    if (offset < w.flushed) {
        const auto out = static_cast<std::size_t>(std::min<std::uint64_t>(count, w.flushed - offset));
        if (!w.failed && !WriteAt(w.fd, offset, from, out)) Fail(w);
        offset += out;
        from += out;
        count -= out;
    }
    if (count != 0) std::memcpy(w.buffer + (offset - w.flushed), from, count);
}

void PutNumberAt(FileWriter& w, std::uint64_t offset, std::size_t width, std::uint32_t value) {
    unsigned char bytes[4];
    // width must not exceed 4; 0x1234 in two bytes is 34 12.
    for (std::size_t k = 0; k < width; ++k) bytes[k] = static_cast<unsigned char>(value >> (8 * k));
    PutAt(w, offset, bytes, width);
}

void DropFrom(FileWriter& w, std::uint64_t offset) {
    if (w.memory != nullptr) {
        w.memory->resize(static_cast<std::size_t>(offset));
        w.used = static_cast<std::size_t>(offset);
        return;
    }
    if (offset >= w.flushed) {
        w.used = static_cast<std::size_t>(offset - w.flushed);
        return;
    }
    if (!w.failed && !TruncateAt(w.fd, offset)) Fail(w);
    // The emptied buffer now begins at the cut, where the next WriteOut continues.
    w.flushed = offset;
    w.used = 0;
}

bool FinishWriter(FileWriter& w) {
    if (w.memory == nullptr) WriteOut(w);
    return !w.failed;
}
