// libFuzzer entry for the repair: any bytes as the damaged file, repaired in memory by the same
// code the program runs. Beyond what the sanitizers catch, it checks what a repair promises:
// every file is repaired (status 0) or is told as one of which nothing can be written (status
// 1); what is written, the check finds no error in; a second repair of it tells nothing and
// writes it again byte for byte; nothing is changed without a line told; a file the check finds
// no error in comes back as it is, with no line, but where bytes lie behind its reported size or
// behind the layers or waves a count claims, and then every line before the end of the reported
// size tells one of the changes those make: a count made what the chunk holds, the reported size
// made true, bytes behind it dropped, a second bank's header dropped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dump/dump.hpp"
#include "dump/repair.hpp"
#include "system/output.hpp"
#include "writer/file.hpp"

namespace {

std::FILE* Reading(const std::string& bytes) {
    static char none = 0;
    std::FILE* in = fmemopen(bytes.empty() ? &none : const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (in == nullptr) std::abort();
    return in;
}

// The repair of bytes: its status, what it wrote, and the lines it told.
int Repair(const std::string& bytes, std::string& written, std::string& lines) {
    std::FILE* in = Reading(bytes);
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* diagnostics = open_memstream(&text, &length);
    if (diagnostics == nullptr) std::abort();
    FileWriter out;
    StartWriterInMemory(out, written);
    const int status = RepairFFF(in, "fuzz.fff", out, diagnostics);
    if (std::fclose(in) != 0 || std::fclose(diagnostics) != 0) std::abort();
    lines.assign(text, length);
    std::free(text);
    return status;
}

// Whether the check's lines tell an error: a line "fuzz.fff:<offset>: error: ...", not those
// words inside a data-file name a warning shows.
bool TellsAnError(const std::string& lines) {
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        const std::string line = lines.substr(at, end - at);
        std::size_t digits = 9;  // behind "fuzz.fff:"
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        if (line.compare(digits, 9, ": error: ") == 0) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

// Whether a line of the repair tells a change a file the check finds no error in may see: a
// count made what its chunk holds, the reported size made true, the bytes behind it dropped, a
// second bank's header dropped.
bool SoundFileChange(const std::string& line) {
    const std::size_t at = line.find(": repaired: ");
    if (at == std::string::npos) return false;
    const std::string what = line.substr(at + 12);
    const bool count = what.find(": nlayers ") != std::string::npos || what.find(": nwaves ") != std::string::npos ||
                       what.find(": num_envelopes ") != std::string::npos;
    return (count && what.find(" made ") != std::string::npos) || what.rfind("the reported size ", 0) == 0 ||
           what.find(" behind the reported size, in no chunk, dropped") != std::string::npos ||
           what.rfind("a second FFFF header", 0) == 0;
}

// The offset a line of the repair names, "fuzz.fff:<offset>: ...".
std::uint64_t OffsetOf(const std::string& line) {
    std::uint64_t offset = 0;
    for (std::size_t k = 9; k < line.size() && line[k] >= '0' && line[k] <= '9'; ++k) offset = offset * 10 + static_cast<std::uint64_t>(line[k] - '0');
    return offset;
}

// The check's lines of bytes.
std::string Check(const std::string& bytes) {
    std::FILE* in = Reading(bytes);
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* sink = open_memstream(&text, &length);
    if (sink == nullptr) std::abort();
    SetOutputSink(sink);
    (void)TellFFF(Telling::kCheck, in, "fuzz.fff", 0, nullptr);
    if (!FlushOutput()) std::abort();
    SetOutputSink(nullptr);
    if (std::fclose(in) != 0 || std::fclose(sink) != 0) std::abort();
    std::string lines(text, length);
    std::free(text);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    std::string repaired;
    std::string lines;
    const int status = Repair(file, repaired, lines);
    if (status == 1) return 0;
    if (status != 0) std::abort();
    // Nothing is changed without a line.
    if (lines.empty() && repaired != file) std::abort();
    if (TellsAnError(Check(repaired))) std::abort();
    std::string again;
    std::string linesAgain;
    if (Repair(repaired, again, linesAgain) != 0 || again != repaired || !linesAgain.empty()) std::abort();
    const std::string findings = Check(file);
    if (TellsAnError(findings)) return 0;
    const bool behind = findings.find("behind its reported size") != std::string::npos ||
                        findings.find("behind its layers, not used") != std::string::npos ||
                        findings.find("behind its waves, not used") != std::string::npos ||
                        findings.find("behind its envelopes, not used") != std::string::npos;
    if (!behind) {
        if (repaired != file || !lines.empty()) std::abort();
        return 0;
    }
    // What lies behind the reported size the check does not read: any change of it may be told.
    std::int32_t reported = 0;
    if (file.size() >= 8) std::memcpy(&reported, file.data() + 4, 4);  // little-endian hosts only, as libFuzzer runs
    const std::int64_t reportedEnd = std::int64_t{8} + reported;
    for (std::size_t at = 0; at < lines.size();) {
        std::size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(at, end - at);
        if (!SoundFileChange(line) && static_cast<std::int64_t>(OffsetOf(line)) < reportedEnd) std::abort();
        at = end + 1;
    }
    return 0;
}
