// The page's module: the program's walk, tellers, builder, repair and comparison, called by the
// page on the bank it holds (and, for the comparison, on a second one). The banks stay in the
// page, which hands the module their bytes as the walk reads them; what a teller writes goes back
// to the page through two channels, 0 for the output (the text, the document, the lines of the
// check or of the comparison, the bytes written) and 1 for the lines a run tells on standard
// error.
#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../dump/diff.hpp"
#include "../dump/dump.hpp"
#include "../dump/repair.hpp"
#include "../system/output.hpp"
#include "../writer/build.hpp"
#include "../writer/file.hpp"
#include "edit.hpp"
#include "outline.hpp"

// The page's side: copies up to count bytes of its bank (0 the bank shown, 1 the one it is compared
// with) from offset to the module's memory at to and returns how many; tells a bank's size; takes
// count bytes at from for a channel.
EM_JS(int, PageRead, (int bank, unsigned char* to, double offset, int count), { return Module.velmidorRead(bank, to, offset, count); });
EM_JS(double, PageSize, (int bank), { return Module.velmidorSize(bank); });
EM_JS(void, PageWrite, (int channel, const char* from, int count), { Module.velmidorWrite(channel, from, count); });

namespace {

// A bank as a stream, read front to back by the walk, and from any place by the comparison.
struct BankCookie {
    double offset;
    int bank;
};

ssize_t ReadBank(void* cookie, char* to, size_t count) {
    auto* bank = static_cast<BankCookie*>(cookie);
    const int got = PageRead(bank->bank, reinterpret_cast<unsigned char*>(to), bank->offset, static_cast<int>(std::min<size_t>(count, 1u << 30)));
    if (got < 0) {
        errno = EIO;
        return -1;
    }
    bank->offset += got;
    return got;
}

ssize_t WriteChannel(void* cookie, const char* from, size_t count) {
    PageWrite(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)), from, static_cast<int>(count));
    return static_cast<ssize_t>(count);
}

int SeekBank(void* cookie, off_t* offset, int whence) {
    auto* bank = static_cast<BankCookie*>(cookie);
    const double from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? bank->offset : PageSize(bank->bank);
    const double to = from + static_cast<double>(*offset);
    if (to < 0) {
        errno = EINVAL;
        return -1;
    }
    bank->offset = to;
    *offset = static_cast<off_t>(to);
    return 0;
}

std::FILE* OpenBank(BankCookie& cookie, int which = 0) {
    cookie.offset = 0;
    cookie.bank = which;
    return fopencookie(&cookie, "r", cookie_io_functions_t{ReadBank, nullptr, SeekBank, nullptr});
}

std::FILE* OpenChannel(int channel) {
    std::FILE* f = fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(channel)), "w",
                               cookie_io_functions_t{nullptr, WriteChannel, nullptr, nullptr});
    if (f != nullptr) (void)std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    return f;
}

void Send(int channel, std::string_view bytes) { PageWrite(channel, bytes.data(), static_cast<int>(bytes.size())); }

std::vector<Node> nodes;
std::string tables;

// The tables of the records, as the page reads them: for each record of FileRecords, its name,
// its size and its value fields (those of the records nested in it by the path of their keys),
// each with its offset in the record, its width, its type and whether it is a count; then the
// chunk header and a point, which are no records of the file's tables.
template <typename Record>
void PutFields(std::string& out, const std::string& prefix, std::size_t base, bool& first) {
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        const std::string key = prefix + std::string(F::kName);
        if constexpr (F::kType == FieldType::kRecord) {
            PutFields<typename F::Value>(out, key + "/", base + F::kOffset, first);
        } else {
            constexpr std::string_view kTypes[] = {"int", "word", "dword", "char", "byte", "record"};
            out += first ? "" : ",";
            first = false;
            out += "{\"key\":\"" + key + "\",\"offset\":" + std::to_string(base + F::kOffset) + ",\"width\":" +
                   std::to_string(F::kWidth) + ",\"type\":\"" + std::string(kTypes[static_cast<int>(F::kType)]) +
                   "\",\"count\":" + (F::kRole == Role::kCount ? "true" : "false") + "}";
        }
    });
}

const std::string& Tables() {
    if (!tables.empty()) return tables;
    tables = "{\"records\":[";
    bool firstRecord = true;
    ForEachRecord([&](auto record) {
        using Record = decltype(record);
        tables += firstRecord ? "" : ",";
        firstRecord = false;
        tables += "{\"name\":\"" + std::string(Layout<Record>::kName) + "\",\"size\":" + std::to_string(Layout<Record>::kSize) + ",\"fields\":[";
        bool first = true;
        PutFields<Record>(tables, "", 0, first);
        tables += "]}";
    });
    tables += "],\"header\":{\"name\":\"chunk header\",\"size\":" + std::to_string(kChunkHeaderSize) +
              ",\"fields\":[{\"key\":\"chunk\",\"offset\":0,\"width\":4,\"type\":\"name\",\"count\":false},"
              "{\"key\":\"size\",\"offset\":4,\"width\":4,\"type\":\"long\",\"count\":false}]},"
              "\"point\":{\"name\":\"point\",\"size\":" + std::to_string(kEnvPointSize) +
              ",\"fields\":[{\"key\":\"first\",\"offset\":0,\"width\":2,\"type\":\"word\",\"count\":false},"
              "{\"key\":\"second\",\"offset\":2,\"width\":2,\"type\":\"word\",\"count\":false}]},\"stops\":[";
    for (int stop = 0; stop <= static_cast<int>(Stop::kDataTooLarge); ++stop) {
        tables += stop == 0 ? "\"" : ",\"";
        tables += StopText(static_cast<Stop>(stop));
        tables += "\"";
    }
    // The names of the kinds of node and of the nested chunks, in the order of their numbers.
    tables += "],\"kinds\":[\"file\",\"chunk\",\"unknown\",\"unexpected\",\"record\",\"text\",\"name\",\"points\","
              "\"partial\",\"skip\",\"stop\"],\"nested\":[";
    for (const Nested nested : {Nested::kPatch, Nested::kLayer, Nested::kWave}) {
        tables += nested == Nested::kPatch ? "\"" : ",\"";
        tables += NestedName(nested);
        tables += "\"";
    }
    // The lists a record can be added to, by the chunk that holds them.
    tables += "],\"additions\":[";
    for (const Addition& a : kAdditions) {
        const ChunkName name = NameOf(a.container);
        tables += a.container == kAdditions[0].container ? "{\"in\":\"" : ",{\"in\":\"";
        tables.append(name.chars, name.size());
        tables += "\",\"what\":\"" + std::string(a.what) + "\"}";
    }
    tables += "]}";
    return tables;
}

// One teller over the bank, its output to channel 0 and its lines for standard error to 1.
int Tell(Telling how, const char* name) {
    BankCookie cookie{};
    std::FILE* bank = OpenBank(cookie);
    std::FILE* out = OpenChannel(0);
    std::FILE* err = OpenChannel(1);
    SetOutputSink(out);
    if (how == Telling::kText) PrintBanner();
    const int status = TellFFF(how, bank, name, bank == nullptr ? errno : 0, err);
    (void)FlushOutput();
    SetOutputSink(nullptr);
    if (bank != nullptr) (void)std::fclose(bank);
    (void)std::fclose(out);
    (void)std::fclose(err);
    return status;
}

// The document of the bank, as --json tells it.
std::string Document(const char* name) {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    BankCookie cookie{};
    std::FILE* bank = OpenBank(cookie);
    SetOutputSink(out);
    (void)TellFFF(Telling::kJson, bank, name, 0, nullptr);
    (void)FlushOutput();
    SetOutputSink(nullptr);
    (void)std::fclose(bank);
    (void)std::fclose(out);
    std::string document(text, length);
    std::free(text);
    return document;
}

// The builder on a document held in memory, its sizes and counts as given or fitted: the bytes it
// writes to channel 0 where it writes them whole, its lines to 1.
int Build(const std::string& document, const std::string& docName, Sizes sizes = Sizes::kAsGiven) {
    std::FILE* doc = fmemopen(const_cast<char*>(document.data()), document.size(), "r");
    std::FILE* err = OpenChannel(1);
    std::string bytes;
    FileWriter out;
    StartWriterInMemory(out, bytes);
    const int status = doc != nullptr ? BuildFFF(doc, docName.c_str(), out, err, sizes) : 2;
    if (doc != nullptr) (void)std::fclose(doc);
    (void)std::fclose(err);
    if (status == 0) Send(0, bytes);
    return status;
}

}  // namespace

extern "C" {

// The text dump (how 0, with the banner), the document (1) or the check's lines (2) of the bank,
// named name; returns the status the program ends with.
EMSCRIPTEN_KEEPALIVE int velmidor_tell(int how, const char* name) {
    return Tell(how == 1 ? Telling::kJson : how == 2 ? Telling::kCheck : Telling::kText, name);
}

// The nodes of the bank of size bytes, as the walk reads it; returns how many. The bank is
// walked twice, first to count them, and the last bank's nodes are given back before.
EMSCRIPTEN_KEEPALIVE int velmidor_outline(double size) {
    std::vector<Node>().swap(nodes);
    for (std::vector<Node>* into : {static_cast<std::vector<Node>*>(nullptr), &nodes}) {
        BankCookie cookie{};
        std::FILE* bank = OpenBank(cookie);
        OutlineTeller teller{into, {}, static_cast<std::uint64_t>(size)};
        (void)TellFile(teller, bank, "", 0, nullptr);
        if (bank != nullptr) (void)std::fclose(bank);
        if (into == nullptr) nodes.reserve(static_cast<std::size_t>(teller.count));
    }
    return static_cast<int>(nodes.size());
}

EMSCRIPTEN_KEEPALIVE const Node* velmidor_nodes() { return nodes.data(); }

EMSCRIPTEN_KEEPALIVE const char* velmidor_tables() { return Tables().c_str(); }

// The bank the builder writes from a document of length bytes, with every size and count fitted
// where fit (--build --fit); returns its status.
EMSCRIPTEN_KEEPALIVE int velmidor_build(const char* document, int length, const char* docName, int fit) {
    return Build(std::string(document, static_cast<std::size_t>(length)), docName, fit != 0 ? Sizes::kFitted : Sizes::kAsGiven);
}

// The repair of the bank: its bytes to channel 0 where it writes them, its lines to 1.
EMSCRIPTEN_KEEPALIVE int velmidor_repair(const char* name) {
    BankCookie cookie{};
    std::FILE* bank = OpenBank(cookie);
    std::FILE* err = OpenChannel(1);
    std::string bytes;
    FileWriter out;
    StartWriterInMemory(out, bytes);
    const int status = bank != nullptr ? RepairFFF(bank, name, out, err) : 2;
    if (bank != nullptr) (void)std::fclose(bank);
    (void)std::fclose(err);
    if (status == 0) Send(0, bytes);
    return status;
}

// The bank with one value edited: the value under path in the object of the bank's document
// whose offset is offset written as value (resized: a text, whose chunk's sizes are computed
// again), built as --build builds the document so edited. Returns the builder's status, or 3
// where the document holds no such value.
EMSCRIPTEN_KEEPALIVE int velmidor_edit(const char* name, double offset, const char* path, const char* value, int resized) {
    std::string document = Document(name);
    if (!EditDocument(document, static_cast<std::uint64_t>(offset), path, value, resized != 0)) return 3;
    return Build(document, std::string(name) + ".json");
}

// The bank with a record taken out (how 0), copied behind itself (1), or put in (2) at the end of
// the list of the chunk at offset (0: the file), built as --build --fit builds the document so
// edited. Returns the builder's status, or 3 where the document holds no such record or list.
EMSCRIPTEN_KEEPALIVE int velmidor_restructure(const char* name, double offset, int how) {
    std::string document = Document(name);
    if (!RestructureDocument(document, static_cast<std::uint64_t>(offset), static_cast<Restructure>(how))) return 3;
    return Build(document, std::string(name) + ".json", Sizes::kFitted);
}

// The differences of the bank shown (A) and the one it is compared with (B), as --diff tells them
// (as JSON lines where json); returns the status --diff ends with.
EMSCRIPTEN_KEEPALIVE int velmidor_diff(int json, const char* aName, const char* bName) {
    BankCookie cookies[2]{};
    std::FILE* a = OpenBank(cookies[0], 0);
    std::FILE* b = OpenBank(cookies[1], 1);
    std::FILE* out = OpenChannel(0);
    std::FILE* err = OpenChannel(1);
    SetOutputSink(out);
    const int status = a != nullptr && b != nullptr ? DiffFFF(a, aName, b, bName, json != 0 ? DiffForm::kJson : DiffForm::kText, err) : 2;
    (void)FlushOutput();
    SetOutputSink(nullptr);
    for (std::FILE* f : {a, b, out, err})
        if (f != nullptr) (void)std::fclose(f);
    return status;
}

}  // extern "C"
