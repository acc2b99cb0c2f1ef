#include "output.hpp"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

void Fail(int error) {
    if (!currentOutput->failed) currentOutput->error = error;
    currentOutput->failed = true;
}

// Writes count bytes to the sink's file descriptor whole. A write interrupted by a signal
// before it wrote anything is asked again, and one that wrote part of the bytes goes on
// behind them, so nothing is lost or written twice.
bool WriteToDescriptor(const char* bytes, std::size_t count) {
    while (count != 0) {
#ifdef _WIN32
        const int n = _write(currentOutput->descriptor, bytes, static_cast<unsigned>(count));
#else
        const ssize_t n = write(currentOutput->descriptor, bytes, count);
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Fail(n < 0 ? errno : EIO);
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void WriteOut() {
    currentOutput->written += currentOutput->used;
    if (currentOutput->put != nullptr && !currentOutput->failed && currentOutput->used != 0) {
        currentOutput->put(currentOutput->putTo, currentOutput->buffer, currentOutput->used);
    } else if (currentOutput->sink != nullptr && !currentOutput->failed && currentOutput->used != 0) {
        if (currentOutput->descriptor >= 0) {
            WriteToDescriptor(currentOutput->buffer, currentOutput->used);
        } else if (std::fwrite(currentOutput->buffer, 1, currentOutput->used, currentOutput->sink) != currentOutput->used) {
            Fail(errno);
        }
    }
    currentOutput->used = 0;
}

}  // namespace

void SetOutputSink(std::FILE* sink) {
    currentOutput->sink = sink;
    currentOutput->put = nullptr;
    currentOutput->putTo = nullptr;
#ifdef _WIN32
    currentOutput->descriptor = sink != nullptr ? _fileno(sink) : -1;
#else
    currentOutput->descriptor = sink != nullptr ? fileno(sink) : -1;
#endif
    currentOutput->failed = false;
    currentOutput->error = 0;
    currentOutput->written = 0;
    currentOutput->used = 0;
}

void SetOutputPut(OutputPut put, void* to) {
    SetOutputSink(nullptr);
    currentOutput->put = put;
    currentOutput->putTo = to;
}

void FailOutput(int error) { Fail(error); }

bool WriteOutPending() {
    WriteOut();
    return !currentOutput->failed;
}

bool FlushOutput() {
    WriteOut();
    if (currentOutput->sink != nullptr && currentOutput->descriptor < 0 && !currentOutput->failed &&
        std::fflush(currentOutput->sink) != 0)
        Fail(errno);
    return !currentOutput->failed;
}

char* FlushForRoom(const char* next) {
    currentOutput->used = static_cast<std::size_t>(next - currentOutput->buffer);
    WriteOut();
    return currentOutput->buffer;
}

char* WriteString(char* next, std::string_view text) {
    std::size_t room = static_cast<std::size_t>(currentOutput->buffer + kOutputBufferSize - next);
    while (text.size() > room) {
        std::memcpy(next, text.data(), room);
        text.remove_prefix(room);
        next = FlushForRoom(next + room);
        room = kOutputBufferSize;
    }
    if (!text.empty()) std::memcpy(next, text.data(), text.size());
    return next + text.size();
}
