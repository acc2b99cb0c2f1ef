/*
 * Gathers formatted text in one global buffer and moves it to the sink when room runs out or a
 * caller asks. WriteOut does every transfer, through the descriptor where there is one and through
 * stdio otherwise. The first failure is kept and stops later writes until SetOutputSink starts a
 * new run.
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
        // A write that returns 0 sets no errno, so EIO is recorded for it, and leaving here keeps
        // the loop from spinning.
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
    // Counted before the sink is looked at, so dropped text counts too.
    dumpOutput.written += dumpOutput.used;
    if (dumpOutput.sink != nullptr && !dumpOutput.failed && dumpOutput.used != 0) {
        if (dumpOutput.descriptor >= 0) {
            WriteToDescriptor(dumpOutput.buffer, dumpOutput.used);
        } else if (std::fwrite(dumpOutput.buffer, 1, dumpOutput.used, dumpOutput.sink) != dumpOutput.used) {
            Fail(errno);
        }
    }
    // Emptied even after a failure, because callers rely on getting the whole buffer back.
    dumpOutput.used = 0;
}

}  // namespace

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
    // Text still buffered is discarded, so the previous run must be flushed before the sink is
    // changed.
    dumpOutput.used = 0;
}

bool WriteOutPending() {
    WriteOut();
    return !dumpOutput.failed;
}

bool FlushOutput() {
    WriteOut();
    if (dumpOutput.sink != nullptr && dumpOutput.descriptor < 0 && !dumpOutput.failed &&
        std::fflush(dumpOutput.sink) != 0)
        Fail(errno);
    return !dumpOutput.failed;
}

char* FlushForRoom(const char* next) {
    // The caller's position runs ahead of used while it writes, so used must catch up before
    // WriteOut reads it.
    dumpOutput.used = static_cast<std::size_t>(next - dumpOutput.buffer);
    WriteOut();
    return dumpOutput.buffer;
}

char* WriteString(char* next, std::string_view text) {
    std::size_t room = static_cast<std::size_t>(dumpOutput.buffer + kOutputBufferSize - next);
    // With 10 bytes of room and a text of 65550, the first pass copies 10, the second a full
    // 65536, and the last 4 stay buffered.
    while (text.size() > room) {
        std::memcpy(next, text.data(), room);
        text.remove_prefix(room);
        next = FlushForRoom(next + room);
        room = kOutputBufferSize;
    }
    if (!text.empty()) std::memcpy(next, text.data(), text.size());
    return next + text.size();
}
