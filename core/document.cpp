// The document of --json as items, from the same walk as the JSON teller: the same members in the
// same order, each value as it stands in the document, but no text to be read again. Whatever
// stops the walk, Finish closes every object and list still open, so the items always make a
// whole document.
#include <cstring>
#include <string_view>

#include "../dump/walk.hpp"
#include "../system/diagnostics.hpp"
#include "document.hpp"

namespace velmidor {
namespace {

constexpr std::size_t kBytesPerText = 65536;  // the bytes of one hexadecimal text of a list
constexpr std::size_t kDeepest = 9;           // as the JSON teller nests

struct DocumentTeller {
    static constexpr bool kTellsSkippedBytes = true;
    Document& doc;
    FffStream* fr = nullptr;
    // The objects and lists open, innermost last, and the depths of the chunk objects among them.
    std::size_t depth = 0;
    std::size_t chunkDepths[kDeepest] = {};
    std::size_t chunks = 0;
    // The list of hexadecimal texts being written: the item of its last text, and its bytes.
    std::size_t hexItem = 0;
    std::size_t hexInText = kBytesPerText;
    std::size_t pathItem = 0;  // the item of the document's path

    DocumentTeller(Document& d, std::string_view path) : doc(d) {
        Open({}, Item::kObject);
        Put("format", "velmidor");
        Number("version", 2);
        pathItem = doc.items.size();
        PathText("path", path);
    }

    void Open(std::string_view key, Item::Kind kind) {
        doc.items.push_back(Item{key, 0, 0, kind});
        ++depth;
    }
    void CloseTo(std::size_t outer) {
        while (depth > outer) {
            doc.items.push_back(Item{{}, 0, 0, Item::kEnd});
            --depth;
        }
    }
    void Number(std::string_view key, std::int64_t value) { doc.items.push_back(Item{key, value, 0, Item::kNumber}); }
    void Text(std::string_view key, std::string_view bytes, Item::Kind kind = Item::kText) {
        doc.items.push_back(Item{key, static_cast<std::int64_t>(doc.texts.size()), static_cast<std::uint32_t>(bytes.size()), kind});
        doc.texts.append(bytes);
    }
    void Put(std::string_view key, std::string_view literal) { Text(key, literal); }
    // A path, UTF-8, with every byte that is no part of a UTF-8 character made U+FFFD, as the
    // JSON teller writes it.
    void PathText(std::string_view key, std::string_view path) {
        const auto at = doc.texts.size();
        while (!path.empty()) {
            const std::size_t length = static_cast<unsigned char>(path[0]) < 0x80 ? 1 : Utf8Length(path);
            if (length == 0) {
                doc.texts.append("\xEF\xBF\xBD");
                path.remove_prefix(1);
            } else {
                doc.texts.append(path.substr(0, length));
                path.remove_prefix(length);
            }
        }
        doc.items.push_back(Item{key, static_cast<std::int64_t>(at), static_cast<std::uint32_t>(doc.texts.size() - at), Item::kPath});
    }
    void ChunkName(std::string_view key, std::uint32_t blockId) {
        const ::ChunkName name = NameOf(blockId);
        Text(key, std::string_view(name.chars, name.size()));
    }

    // Bytes of the file as a list of hexadecimal texts of at most kBytesPerText bytes each.
    void OpenHex(std::string_view key) {
        Open(key, Item::kList);
        hexInText = kBytesPerText;
    }
    void Hex(std::string_view bytes) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        while (!bytes.empty()) {
            if (hexInText == kBytesPerText) {
                hexItem = doc.items.size();
                doc.items.push_back(Item{{}, static_cast<std::int64_t>(doc.texts.size()), 0, Item::kText});
                hexInText = 0;
            }
            const std::size_t n = std::min(bytes.size(), kBytesPerText - hexInText);
            const std::size_t at = doc.texts.size();
            doc.texts.resize(at + 2 * n);
            char* p = doc.texts.data() + at;
            for (std::size_t k = 0; k < n; ++k) {
                const auto b = static_cast<unsigned char>(bytes[k]);
                *p++ = kDigits[b >> 4];
                *p++ = kDigits[b & 15];
            }
            doc.items[hexItem].textLength += static_cast<std::uint32_t>(2 * n);
            hexInText += n;
            bytes.remove_prefix(n);
        }
    }

    void Present(std::uint64_t present, std::uint64_t whole) {
        if (present < whole) Number("present", static_cast<std::int64_t>(present));
    }

    template <typename Record>
    void Fields(const Record& record) {
        ForEachField<Record>([&](auto field) {
            using F = decltype(field);
            const auto& value = record.*F::kMember;
            if constexpr (F::kType == FieldType::kRecord) {
                Open(F::kName, Item::kObject);
                Fields(value);
                CloseTo(depth - 1);
            } else {
                Number(F::kName, static_cast<std::int64_t>(value));
            }
        });
    }
    // A record's object under key: its offset, its fields, present where the file ended in it.
    template <typename Record>
    void RecordObject(std::string_view key, const RecordAt<Record>& record) {
        Open(key, Item::kObject);
        Number("offset", static_cast<std::int64_t>(record.offset));
        Fields(record.value);
        Present(record.present, Layout<Record>::kSize);
        CloseTo(depth - 1);
    }

    void ChunkHead(const ChunkAt& chunk) {
        Open({}, Item::kObject);
        Number("offset", static_cast<std::int64_t>(chunk.offset));
        ChunkName("chunk", chunk.blockId);
        Number("size", chunk.size);
        Present(chunk.present, kChunkHeaderSize);
    }
    void OpenChunk(const ChunkAt& chunk) {
        ChunkHead(chunk);
        chunkDepths[chunks++] = depth;
    }
    void CloseChunk() { CloseTo(chunkDepths[--chunks] - 1); }

    void Start(FffStream& stream) { fr = &stream; }
    void OpenFailed(int error) {
        Open("error", Item::kObject);
        const auto at = doc.texts.size();
        doc.texts.append("ERROR: Cannot open '");
        // The path as the document has it above, made valid UTF-8.
        const Item& path = doc.items[pathItem];
        doc.texts.append(doc.texts, static_cast<std::size_t>(path.number), path.textLength);
        doc.texts.append("'.");
        doc.items.push_back(Item{"text", static_cast<std::int64_t>(at), static_cast<std::uint32_t>(doc.texts.size() - at), Item::kPath});
        CloseTo(depth - 1);
        Open("failure", Item::kObject);
        Put("what", "open");
        PathText("reason", std::strerror(error));
        CloseTo(depth - 1);
    }
    void ReadFailed(std::uint64_t offset, int error) {
        CloseTo(1);
        Open("failure", Item::kObject);
        Put("what", "read");
        Number("offset", static_cast<std::int64_t>(offset));
        PathText("reason", std::strerror(error));
        CloseTo(depth - 1);
    }
    int Finish(int status) {
        fr = nullptr;
        CloseTo(1);
        Number("status", status);
        CloseTo(0);
        doc.status = status;
        return status;
    }

    void Header(const ChunkAt& file) {
        Number("reported_size", file.size);
        Open("chunks", Item::kList);
    }
    void Stopped(Stop why, const ChunkAt& at) {
        CloseTo(1);
        Open("error", Item::kObject);
        Number("offset", static_cast<std::int64_t>(at.offset));
        if (at.present >= 4) ChunkName("chunk", at.blockId);
        if (at.present == kChunkHeaderSize) Number("size", at.size);
        Put("text", StopText(why));
        CloseTo(depth - 1);
        RecordBytes<kChunkHeaderSize> header{};
        Rest(at.offset + HeaderBytesTold(at), HeaderBytesUntold(at, header));
    }
    void End(std::uint64_t offset) {
        CloseTo(1);
        Open("end", Item::kObject);
        Number("offset", static_cast<std::int64_t>(offset));
        CloseTo(depth - 1);
        Rest(offset, {});
    }
    void Rest(std::uint64_t offset, std::string_view leading) {
        bool open = false;
        const auto put = [&](std::string_view bytes) {
            if (bytes.empty()) return;
            if (!open) {
                Open("rest", Item::kObject);
                Number("offset", static_cast<std::int64_t>(offset));
                OpenHex("bytes");
                open = true;
            }
            Hex(bytes);
        };
        put(leading);
        (void)PassBytes(*fr, UINT64_MAX, put);
        if (open) CloseTo(depth - 2);
    }

    void Chunk(const ChunkAt& chunk) { OpenChunk(chunk); }
    void ChunkEnd(const ChunkAt&, std::uint64_t) { CloseChunk(); }
    void Unknown(const ChunkAt&) {}
    void SkipStart(std::uint64_t offset, std::int32_t skipCount) {
        CloseTo(chunkDepths[chunks - 1]);
        Open("skip", Item::kObject);
        Number("offset", static_cast<std::int64_t>(offset));
        Number("count", skipCount);
        OpenHex("bytes");
    }
    void Skipped(std::string_view bytes) { Hex(bytes); }
    void Skip(std::uint64_t, std::int32_t skipCount, std::uint32_t passed) {
        CloseTo(depth - 1);
        Present(passed, static_cast<std::uint64_t>(skipCount));
        CloseTo(depth - 1);
    }

    void Copyright(std::uint64_t, std::string_view copyright) { Text("text", copyright); }
    void Data(const RecordAt<iw_disk_id>& diskID, std::string_view datName) {
        RecordObject("disk_id", diskID);
        Text("name", datName);
    }

    void Envp(const RecordAt<iw_envp>& head) {
        RecordObject("envp", head);
        Open("envelopes", Item::kList);
    }
    void Envelope(std::int16_t, const RecordAt<iw_envp_record>& record) {
        Open({}, Item::kObject);
        Number("offset", static_cast<std::int64_t>(record.offset));
        Fields(record.value);
        Present(record.present, Layout<iw_envp_record>::kSize);
    }
    void Points(PointList list, std::uint64_t offset, std::int16_t) {
        Open(list == PointList::kAttack ? "attack" : "release", Item::kObject);
        Number("offset", static_cast<std::int64_t>(offset));
        Open("points", Item::kList);
    }
    void Point(std::uint16_t first, std::uint16_t second) {
        Open({}, Item::kList);
        Number({}, first);
        Number({}, second);
        CloseTo(depth - 1);
    }
    void PointsEnd(PointList, std::uint64_t, std::string_view partial) {
        CloseTo(depth - 1);
        // The few bytes of a point the file ends inside: one hexadecimal text.
        if (!partial.empty()) {
            hexInText = kBytesPerText;
            Hex(partial);
            doc.items[hexItem].key = "partial";
        }
        CloseTo(depth - 1);
    }
    void EnvelopeEnd() { CloseTo(depth - 1); }

    void Program(const RecordAt<iw_program>& program) {
        RecordObject("program", program);
        Open("patches", Item::kList);
    }
    void NestedChunk(Nested, const ChunkAt& chunk) { OpenChunk(chunk); }
    void NestedEnd(Nested, std::uint64_t) { CloseChunk(); }
    void Unexpected(Nested expected, const ChunkAt& chunk) {
        ChunkHead(chunk);
        Put("expected", NestedName(expected));
        CloseTo(depth - 1);
    }
    void Patch(const RecordAt<iw_patch>& patch) {
        RecordObject("patch", patch);
        Open("layers", Item::kList);
    }
    void Layer(std::int16_t, const RecordAt<iw_layer>& layer) {
        RecordObject("layer", layer);
        Open("waves", Item::kList);
    }
    void Wave(std::int16_t, const RecordAt<iw_wave>& wave) { RecordObject("wave", wave); }
};

}  // namespace

int ReadInto(Document& doc, std::FILE* file, const char* name, int openError, std::FILE* diagnostics) {
    DocumentTeller teller(doc, name);
    return TellFile(teller, file, name, openError, diagnostics);
}

}  // namespace velmidor
