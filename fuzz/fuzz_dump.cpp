// libFuzzer entry: any bytes, told as a file by the same code the program runs, as the text
// dump, as the JSON document and as the check. Beyond what the sanitizers catch, it checks that
// each run ends with one of its statuses, that the text stays in proportion to the bytes given,
// that the JSON document is one valid document that tells the text dump byte for byte, whose
// byte ranges tile the file and which the builder writes back into the same bytes, that the
// check prints only findings, a bounded number of them, in the order of their offsets, with an
// error wherever the dump stops with one, and that the check's JSON lines tell those findings
// and its status, and its list the file's name where that status is not 0. A file compared with
// itself is the same, and a value of its document set to what it is already gives the file back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dump/diff.hpp"
#include "dump/dump.hpp"
#include "dump/set.hpp"
#include "system/output.hpp"
#include "tests/json_render.hpp"
#include "writer/build.hpp"

namespace {

// The most text a file can make: a few kilobytes for what a chunk header alone can make at
// the end of the file (255 empty envelopes), and then a bounded amount for every byte. The
// JSON document spells out every field under its name, so it is allowed more of both.
constexpr std::uint64_t kFixedText = std::uint64_t{64} * 1024;
constexpr std::uint64_t kTextPerByte = 32;
constexpr std::uint64_t kFixedJson = std::uint64_t{256} * 1024;
constexpr std::uint64_t kJsonPerByte = 128;

struct Told {
    std::string out;
    int status;
};

Told TellInMemory(Telling how, const std::uint8_t* data, std::size_t size) {
    static std::uint8_t none = 0;
    std::FILE* fffHandle = fmemopen(size != 0 ? const_cast<std::uint8_t*>(data) : &none, size, "rb");
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* sink = open_memstream(&text, &length);
    if (fffHandle == nullptr || sink == nullptr) std::abort();

    SetOutputSink(sink);
    const int status = TellFFF(how, fffHandle, "fuzz.fff", 0, nullptr);
    if (!FlushOutput()) std::abort();
    const std::uint64_t written = dumpOutput.written;
    SetOutputSink(nullptr);
    if (std::fclose(fffHandle) != 0 || std::fclose(sink) != 0) std::abort();
    Told told{std::string(text, length), status};
    std::free(text);

    const bool json = how == Telling::kJson || how == Telling::kCheckJson;
    const bool check = how == Telling::kCheck || how == Telling::kCheckList || how == Telling::kCheckJson;
    if (written > (json ? kFixedJson + kJsonPerByte * size : kFixedText + kTextPerByte * size)) std::abort();
    if (check ? status != 0 && status != 1 : status != 0 && status != -1 && status != -2) std::abort();
    return told;
}

// Every line of the check is "fuzz.fff:<offset>: error: ...", "...: warning: ..." or
// "fuzz.fff: ok", the last only alone, and the offsets, each a byte of the file or its end,
// never go down; returns whether any is an error.
bool OnlyFindings(const std::string& out, std::size_t size) {
    if (out == "fuzz.fff: ok\n") return false;
    std::size_t lines = 0;
    bool errors = false;
    unsigned long long last = 0;
    for (std::size_t at = 0; at < out.size(); ++lines) {
        const std::size_t end = out.find('\n', at);
        if (end == std::string::npos) std::abort();
        const std::string line = out.substr(at, end - at);
        const std::size_t digits = line.find_first_not_of("0123456789", 9);
        if (line.compare(0, 9, "fuzz.fff:") != 0 || digits == 9 || digits == std::string::npos) std::abort();
        const unsigned long long offset = std::stoull(line.substr(9, digits - 9));
        if (offset < last || offset > size) std::abort();
        last = offset;
        if (line.compare(digits, 9, ": error: ") == 0) errors = true;
        else if (line.compare(digits, 11, ": warning: ") != 0) std::abort();
        at = end + 1;
    }
    // A finding needs a header, a record or a skip of its own, but for those told once at the
    // end of the file.
    if (lines == 0 || lines > 16 + size / 2) std::abort();
    return errors;
}

// The file the builder writes from document.
std::string Built(const std::string& document) {
    std::FILE* doc = fmemopen(const_cast<char*>(document.data()), document.size(), "rb");
    if (doc == nullptr) std::abort();
    std::string file;
    FileWriter out;
    StartWriterInMemory(out, file);
    // The document of a file whose sizes lie tells them; only a refusal or a failure is wrong.
    if (BuildFFF(doc, "fuzz.json", out, nullptr) != 0) std::abort();
    if (std::fclose(doc) != 0) std::abort();
    return file;
}

std::FILE* InMemory(const std::uint8_t* data, std::size_t size) {
    static std::uint8_t none = 0;
    std::FILE* file = fmemopen(size != 0 ? const_cast<std::uint8_t*>(data) : &none, size, "rb");
    if (file == nullptr) std::abort();
    return file;
}

// The file compared with itself: nothing told, status 0.
void SameAsItself(const std::uint8_t* data, std::size_t size) {
    std::FILE* a = InMemory(data, size);
    std::FILE* b = InMemory(data, size);
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* sink = open_memstream(&text, &length);
    if (sink == nullptr) std::abort();
    SetOutputSink(sink);
    const int status = DiffFFF(a, "a.fff", b, "b.fff", DiffForm::kText, nullptr);
    if (!FlushOutput()) std::abort();
    SetOutputSink(nullptr);
    if (std::fclose(a) != 0 || std::fclose(b) != 0 || std::fclose(sink) != 0) std::abort();
    std::free(text);
    if (status != 0 || length != 0) std::abort();
}

// A few values of the document, as --set names them, with their values in JSON: the reported
// size, the first chunks' sizes, texts and the first fields of their records; none of what the
// file ends inside, whose values are not all in it.
std::vector<std::pair<std::string, std::string>> Values(const jsonrender::json& document) {
    std::vector<std::pair<std::string, std::string>> found;
    std::vector<std::pair<const jsonrender::json*, std::string>> open{{&document, ""}};
    while (!open.empty() && found.size() < 6) {
        const auto [value, path] = open.front();
        open.erase(open.begin());
        if (value->is_array()) {
            for (std::size_t i = 0; i < value->size() && i < 2; ++i) {
                std::string at = path;
                at += '[';
                at += std::to_string(i);
                at += ']';
                open.emplace_back(&(*value)[i], at);
            }
            continue;
        }
        if (!value->is_object() || value->contains("present")) continue;
        for (const auto& [key, member] : value->items()) {
            std::string at = path;
            if (!at.empty()) at += '.';
            at += key;
            if (key == "reported_size" || key == "size" || key == "text" || key == "name" || key == "major" || key == "pan" || key == "points")
                found.emplace_back(at, member.dump());
            if (key == "chunks" || key == "patches" || key == "layers" || key == "waves" || key == "envelopes" || key == "layer" || key == "id" ||
                key == "disk_id" || key == "attack")
                open.emplace_back(&member, at);
        }
    }
    return found;
}

// Each of them set to what it is: the same bytes.
void SetAsItIs(const std::uint8_t* data, std::size_t size, const jsonrender::json& document) {
    for (const auto& [path, value] : Values(document)) {
        std::FILE* in = InMemory(data, size);
        std::string file;
        FileWriter out;
        StartWriterInMemory(out, file);
        std::string edit = path;
        edit += '=';
        edit += value;
        if (SetFFF(in, "fuzz.fff", {edit}, out, nullptr) != 0) std::abort();
        if (std::fclose(in) != 0 || file != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Told text = TellInMemory(Telling::kText, data, size);
    const Told json = TellInMemory(Telling::kJson, data, size);
    if (json.status != text.status || json.out.empty() || json.out.find('\n') != json.out.size() - 1) std::abort();
    try {
        const jsonrender::json document = jsonrender::json::parse(json.out);
        if (jsonrender::RenderText(document) != text.out || document.at("status") != text.status) std::abort();
        if (!jsonrender::TilingFault(jsonrender::ByteRanges(document), size).empty()) std::abort();
        if (Built(json.out) != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
        SetAsItIs(data, size, document);
    } catch (const std::exception&) {
        std::abort();
    }
    const Told check = TellInMemory(Telling::kCheck, data, size);
    const bool errors = OnlyFindings(check.out, size);
    if (check.status != (errors ? 1 : 0) || (text.status != 0 && !errors)) std::abort();
    const Told lines = TellInMemory(Telling::kCheckJson, data, size);
    try {
        const jsonrender::CheckTold told = jsonrender::RenderCheck(lines.out);
        if (told.text != check.out || told.status != check.status || lines.status != check.status) std::abort();
    } catch (const std::exception&) {
        std::abort();
    }
    const Told list = TellInMemory(Telling::kCheckList, data, size);
    if (list.out != (check.status != 0 ? "fuzz.fff\n" : "") || list.status != check.status) std::abort();
    SameAsItself(data, size);
    return 0;
}
