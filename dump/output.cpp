#include "output.hpp"

#include <cerrno>

DumpOutput dumpOutput{nullptr, false, 0, 0, 0, {}};

namespace {

void Fail() {
    if (!dumpOutput.failed) dumpOutput.error = errno;
    dumpOutput.failed = true;
}

void WriteOut() {
    dumpOutput.written += dumpOutput.used;
    if (dumpOutput.sink != nullptr && !dumpOutput.failed && dumpOutput.used != 0 &&
        std::fwrite(dumpOutput.buffer, 1, dumpOutput.used, dumpOutput.sink) != dumpOutput.used)
        Fail();
    dumpOutput.used = 0;
}

}  // namespace

void SetOutputSink(std::FILE* sink) {
    dumpOutput.sink = sink;
    dumpOutput.failed = false;
    dumpOutput.error = 0;
    dumpOutput.written = 0;
    dumpOutput.used = 0;
}

bool FlushOutput() {
    WriteOut();
    if (dumpOutput.sink != nullptr && !dumpOutput.failed && std::fflush(dumpOutput.sink) != 0) Fail();
    return !dumpOutput.failed;
}

char* FlushForRoom(const char* next) {
    dumpOutput.used = static_cast<std::size_t>(next - dumpOutput.buffer);
    WriteOut();
    return dumpOutput.buffer;
}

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
