// libFuzzer entry: any bytes, dumped as a file by the same code the program runs, with the
// text thrown away. Beyond what the sanitizers catch, it checks that the run ends with one of
// the program's statuses and that the text stays in proportion to the bytes given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dump/dump.hpp"
#include "dump/output.hpp"

namespace {

// The most text a file can make: a few kilobytes for what a chunk header alone can make at
// the end of the file (255 empty envelopes), and then a bounded amount for every byte.
constexpr std::uint64_t kFixedText = std::uint64_t{64} * 1024;
constexpr std::uint64_t kTextPerByte = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::uint8_t none = 0;
    std::FILE* fffHandle = fmemopen(size != 0 ? const_cast<std::uint8_t*>(data) : &none, size, "rb");
    if (fffHandle == nullptr) std::abort();

    SetOutputSink(nullptr);
    const int status = DumpFFF(fffHandle, "fuzz.fff", nullptr);
    if (std::fclose(fffHandle) != 0) std::abort();
    FlushOutput();

    if (status != 0 && status != -1 && status != -2) std::abort();
    if (dumpOutput.written > kFixedText + kTextPerByte * size) std::abort();
    return 0;
}
