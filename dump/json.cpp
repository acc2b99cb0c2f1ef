// The JSON teller. Each fact of the walk becomes the members of an object, written as it comes,
// so nothing is held but the brackets open at the place the document has got to. Whatever
// stops the walk, Finish closes every bracket still open, so the document is always whole.
// The keys are the field names of the record tables; docs/json.md describes every one.
#include "json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "../system/diagnostics.hpp"
#include "../system/output.hpp"
#include "walk.hpp"

namespace {

// How the bytes of a text stand for the characters of a JSON string. Texts from the file take
// each byte as the character of the same number (U+0000 to U+00FF), so that any bytes come
// through and can be had back; a path is UTF-8, and a byte that is not part of a UTF-8
// character in it becomes U+FFFD.
enum class JsonChars : std::uint8_t { kOnePerByte, kUtf8 };

// The most one character of a text makes in a JSON string: \u001F.
constexpr std::size_t kWidestJsonChar = 6;

char* PutJsonEscape(char* p, unsigned char c) {
    *p++ = '\\';
    switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default:
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            p = PutHexPair(p, c);
            break;
    }
    return p;
}

// Writes text as the characters of a JSON string, without the quotes around them, escaping
// the quote, the backslash and the control characters.
void PutJsonChars(std::string_view text, JsonChars chars) {
    DumpOutput& out = *currentOutput;
    const char* const end = out.buffer + kOutputBufferSize;
    char* p = out.buffer + out.used;
    while (!text.empty()) {
        if (static_cast<std::size_t>(end - p) < kWidestJsonChar) p = FlushForRoom(p);
        const auto c = static_cast<unsigned char>(text[0]);
        std::size_t take = 1;
        if (c < 0x20 || c == '"' || c == '\\') {
            p = PutJsonEscape(p, c);
        } else if (c < 0x80) {
            *p++ = static_cast<char>(c);
        } else if (chars == JsonChars::kOnePerByte) {
            *p++ = static_cast<char>(0xC0u | c >> 6u);
            *p++ = static_cast<char>(0x80u | (c & 0x3Fu));
        } else if ((take = Utf8Length(text)) != 0) {
            std::memcpy(p, text.data(), take);
            p += take;
        } else {
            take = 1;
            *p++ = '\xEF';  // U+FFFD
            *p++ = '\xBF';
            *p++ = '\xBD';
        }
        text.remove_prefix(take);
    }
    out.used = static_cast<std::size_t>(p - out.buffer);
}

// Bytes of the file as hexadecimal text, two upper-case digits a byte, in a list of texts of
// at most kBytesPerText bytes each, so that a reader of the document need hold no more than
// that of a long run at a time.
constexpr std::size_t kBytesPerText = 65536;
constexpr std::size_t kNoText = kBytesPerText + 1;  // no text of the list is open yet

// Writes bytes on into a list of hexadecimal texts; inText counts the bytes of the text open.
void PutHexRun(std::string_view bytes, std::size_t& inText) {
    DumpOutput& out = *currentOutput;
    const char* const end = out.buffer + kOutputBufferSize;
    char* p = out.buffer + out.used;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Room for the quote, comma and quote between two texts, and a pair of digits.
        if (static_cast<std::size_t>(end - p) < 5) p = FlushForRoom(p);
        if (inText == kNoText) {
            *p++ = '"';
            inText = 0;
        } else if (inText == kBytesPerText) {
            *p++ = '"';
            *p++ = ',';
            *p++ = '"';
            inText = 0;
        }
        const std::size_t room = static_cast<std::size_t>(end - p) / 2;
        const std::size_t n = std::min({bytes.size() - at, room, kBytesPerText - inText});
        for (std::size_t k = 0; k < n; ++k) p = PutHexPair(p, static_cast<unsigned char>(bytes[at + k]));
        at += n;
        inText += n;
    }
    out.used = static_cast<std::size_t>(p - out.buffer);
}

// Ends a list of hexadecimal texts.
void EndHexRun(std::size_t inText) {
    if (inText != kNoText) Print<"\"">();
    Print<"]">();
}

// The deepest the document nests: the document, its chunks, a PROG chunk, its patches, a
// patch, its layers, a layer, its waves, a wave. An ENVP chunk's envelopes, an envelope, its
// point lists and their points go less deep.
constexpr std::size_t kDeepest = 9;

void PutChunkName(std::uint32_t blockId) {
    const ChunkName name = NameOf(blockId);
    PutJsonChars(std::string_view(name.chars, name.size()), JsonChars::kOnePerByte);
}

// "present": how many bytes of something the file held, where it held fewer than it should.
void PutPresent(std::uint64_t present, std::uint64_t whole) {
    if (present < whole) Print<R"(,"present":%llu)">(present);
}

// Whether the identifier's four characters stand in a JSON string as they are, as those of
// the chunks the walk knows do.
constexpr bool IsPlainName(std::uint32_t blockId) {
    for (unsigned shift = 0; shift < 32; shift += 8) {
        const unsigned c = blockId >> shift & 0xFFu;
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    }
    return true;
}

// ---- Records, from their tables ----

// The most a field of each type writes behind its text: an 8- or signed 16-bit value the eight
// bytes of its entry (the widest, -32768, makes six), the others the digits of their widest.
constexpr std::size_t WidestNumber(FieldType type) {
    switch (type) {
        case FieldType::kWord: return 5;    // 65535
        case FieldType::kDword: return 10;  // 4294967295
        default: return kSixteenBitTouches;
    }
}

// Whether a field's text is copied wide (WideTextCopy): those whose number is written on from
// the text's end.
constexpr bool CopiesTextWide(FieldType type) { return type != FieldType::kWord && type != FieldType::kDword; }

// A record's members as JSON writes them, flattened from its table: each value field (those of
// the records nested in it too) with the fixed text that comes before it (the comma, the key,
// and the braces and keys of the nested records it opens or closes), and the text behind the
// last. The fixed texts are copied whole, so a wave is 15 copies and 15 numbers.
struct JsonLeaf {
    std::array<char, 48> before{};
    std::size_t length = 0;
};

template <typename Record>
constexpr std::size_t kLeafCount = [] {
    std::size_t count = 0;
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        if constexpr (F::kType == FieldType::kRecord) count += kLeafCount<typename F::Value>;
        else ++count;
    });
    return count;
}();

template <std::size_t N>
struct JsonMembers {
    std::array<JsonLeaf, N> leaves{};
    std::array<char, 8> after{};  // behind the last value
    std::size_t afterLength = 0;
    std::size_t widest = 0;       // the most all of it makes
};

// Lays out the members of Record: the text pending before the next value grows in text, and a
// value field closes it into a leaf.
template <typename Record, std::size_t N>
constexpr void Flatten(JsonMembers<N>& m, std::size_t& next, std::array<char, 48>& text, std::size_t& length, bool first) {
    const auto add = [&](std::string_view piece) {
        for (const char c : piece) text[length++] = c;
    };
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        if (!first) add(",");
        first = false;
        add("\"");
        add(F::kName);
        add("\":");
        if constexpr (F::kType == FieldType::kRecord) {
            add("{");
            Flatten<typename F::Value>(m, next, text, length, true);
            add("}");
        } else {
            JsonLeaf& leaf = m.leaves[next++];
            leaf.before = text;
            leaf.length = length;
            m.widest += std::max(length + WidestNumber(F::kType), CopiesTextWide(F::kType) ? WideTextCopy(length) : 0);
            text = {};
            length = 0;
        }
    });
}

template <typename Record>
constexpr JsonMembers<kLeafCount<Record>> kJsonMembers = [] {
    JsonMembers<kLeafCount<Record>> m{};
    std::size_t next = 0;
    std::array<char, 48> text{};
    std::size_t length = 0;
    Flatten<Record>(m, next, text, length, false);
    for (std::size_t i = 0; i < length; ++i) m.after[i] = text[i];
    m.afterLength = length;
    m.widest += length;
    return m;
}();

// The leaves of the fields of Record before its field I.
template <typename Record, std::size_t I>
constexpr std::size_t kLeavesBefore = [] {
    std::size_t count = 0;
    std::size_t at = 0;
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        if (at++ >= I) return;
        if constexpr (F::kType == FieldType::kRecord) count += kLeafCount<typename F::Value>;
        else ++count;
    });
    return count;
}();

template <typename Top, typename Record, std::size_t First, std::size_t... I>
char* PutLeaves(char* p, const Record& record, std::index_sequence<I...>);

// Writes the field F of a record of Top, whose first leaf is Leaf: the fixed text before each of
// its values, then the value as a number of its type.
template <typename Top, std::size_t Leaf, typename F, typename Record>
[[gnu::always_inline]] inline char* PutField(char* p, const Record& record) {
    const auto& value = record.*F::kMember;
    if constexpr (F::kType == FieldType::kRecord) {
        return PutLeaves<Top, typename F::Value, Leaf>(p, value, std::make_index_sequence<kFieldCount<typename F::Value>>{});
    } else {
        constexpr const JsonLeaf& leaf = kJsonMembers<Top>.leaves[Leaf];
        static_assert(leaf.before.size() >= WideTextCopy(leaf.length), "a wide copy reads past the text");
        return PutTextAndNumber<leaf.length>(p, leaf.before.data(), value);
    }
}

template <typename Top, typename Record, std::size_t First, std::size_t... I>
[[gnu::always_inline]] inline char* PutLeaves(char* p, const Record& record, std::index_sequence<I...>) {
    ((p = PutField<Top, First + kLeavesBefore<Record, I>, std::tuple_element_t<I, typename Layout<Record>::Table>>(p, record)), ...);
    return p;
}

// A record's object: Before (its key, and the brace and the key of its offset), its offset, its
// fields, present where the file ended inside it, then After (what follows it in the chunk's
// object, the brace that closes it first). Written at p, where there is room for kWidest.
template <FixedText Before, FixedText After, typename Record>
struct RecordPiece {
    static constexpr std::string_view kBefore = Before.view();
    static constexpr std::string_view kAfter = After.view();
    static constexpr std::string_view kPresent = R"(,"present":)";
    static constexpr std::size_t kWidest =
        kBefore.size() + 20 + kJsonMembers<Record>.widest + kPresent.size() + 20 + kAfter.size();

    [[gnu::always_inline]] static char* Put(char* p, const RecordAt<Record>& record) {
        std::memcpy(p, kBefore.data(), kBefore.size());
        return PutMembers(PutUnsigned(p + kBefore.size(), record.offset), record);
    }
    // Behind its offset.
    [[gnu::always_inline]] static char* PutMembers(char* p, const RecordAt<Record>& record) {
        constexpr const auto& members = kJsonMembers<Record>;
        p = PutLeaves<Record, Record, 0>(p, record.value, std::make_index_sequence<kFieldCount<Record>>{});
        std::memcpy(p, members.after.data(), members.afterLength);
        p += members.afterLength;
        if (record.present < Layout<Record>::kSize) {
            std::memcpy(p, kPresent.data(), kPresent.size());
            p = PutUnsigned(p + kPresent.size(), record.present);
        }
        std::memcpy(p, kAfter.data(), kAfter.size());
        return p + kAfter.size();
    }
};

template <FixedText Before, FixedText After, typename Record>
void PutRecordObject(const RecordAt<Record>& record) {
    using Piece = RecordPiece<Before, After, Record>;
    OutputUpTo(Piece::Put(OutputRoom(Piece::kWidest), record));
}

// The members every chunk object begins with, for a whole header of a chunk the walk knows,
// whose identifier's four characters stand in a JSON string as they are: behind the comma
// before it where it is not the first element of its list, its offset, then its identifier
// and size (PutNameAndSize).
[[gnu::always_inline]] inline char* PutKnownChunkOffsetText(char* p, bool comma) {
    constexpr std::string_view kOffset = R"({"offset":)";
    *p = ',';
    p += comma ? 1 : 0;
    std::memcpy(p, kOffset.data(), kOffset.size());
    return p + kOffset.size();
}
[[gnu::always_inline]] inline char* PutKnownChunkOffset(char* p, const ChunkAt& chunk, bool comma) {
    return PutUnsigned(PutKnownChunkOffsetText(p, comma), chunk.offset);
}
[[gnu::always_inline]] inline char* PutNameAndSize(char* p, const ChunkAt& chunk) {
    constexpr std::string_view kChunk = R"(,"chunk":")";
    constexpr std::string_view kSize = R"(","size":)";
    std::memcpy(p, kChunk.data(), kChunk.size());
    p += kChunk.size();
    const ChunkName name = NameOf(chunk.blockId);
    std::memcpy(p, name.chars, 4);
    std::memcpy(p + 4, kSize.data(), kSize.size());
    return PutLong(p + 4 + kSize.size(), chunk.size);
}
constexpr std::size_t kWidestKnownHead = 1 + 10 + 20 + 10 + 4 + 9 + 11;

// The identifier and size of the nested chunk whose payload a record begins, in one text with
// the keys around them: the walk hands such a record only behind a header of that chunk's
// identifier.
template <typename Record>
constexpr Nested kNestedChunkOf = std::is_same_v<Record, iw_patch> ? Nested::kPatch
                                  : std::is_same_v<Record, iw_layer> ? Nested::kLayer
                                                                     : Nested::kWave;
template <typename Record>
inline constexpr auto kNestedNameAndSize = [] {
    constexpr std::string_view kChunk = R"(,"chunk":")";
    constexpr std::string_view kSize = R"(","size":)";
    std::array<char, kChunk.size() + 4 + kSize.size()> text{};
    std::size_t at = 0;
    for (const std::string_view piece : {kChunk, NestedName(kNestedChunkOf<Record>), kSize})
        for (const char c : piece) text[at++] = c;
    return text;
}();
template <typename Record>
[[gnu::always_inline]] inline char* PutNestedNameAndSize(char* p, const ChunkAt& chunk) {
    constexpr const auto& text = kNestedNameAndSize<Record>;
    std::memcpy(p, text.data(), text.size());
    return PutLong(p + text.size(), chunk.size);
}

// A nested chunk's head and the record that begins its payload, in one piece with one check of
// room: the head waits from the header to the record, between which nothing is told, and the
// record's offset is the one behind the header. WAVE chunks are nearly all of a large file.
//
// The two offsets are 8 apart, so where the chunk's has five to eight digits and adding 8 does not
// carry past its last four, they share the digits in front of those: found once, kept in a
// register, and copied to both. It is inlined into the teller's call that hands the record, one
// call a wave, not two.
template <FixedText Before, FixedText After, typename Record>
[[gnu::always_inline, gnu::flatten]] inline void PutChunkAndRecord(const ChunkAt& chunk, bool comma, const RecordAt<Record>& record) {
    using Piece = RecordPiece<Before, After, Record>;
    char* p = OutputRoom(kWidestKnownHead + Piece::kWidest);
    const std::uint64_t high = chunk.offset / 10000;
    const auto low = static_cast<std::uint32_t>(chunk.offset - high * 10000);
    if (high == 0 || high >= 10000 || low >= 10000 - kChunkHeaderSize) {
        p = PutNestedNameAndSize<Record>(PutKnownChunkOffset(p, chunk, comma), chunk);
        std::memcpy(p, Piece::kBefore.data(), Piece::kBefore.size());
        p = PutUnsigned(p + Piece::kBefore.size(), chunk.offset + kChunkHeaderSize);
    } else {
        const std::size_t highDigits = kDecimalLengths[high];
        std::uint32_t highChars = 0;  // the four bytes at the first of its digits
        std::memcpy(&highChars, &kDecimalQuads[4 * high + 4 - highDigits], 4);
        p = PutKnownChunkOffsetText(p, comma);
        std::memcpy(p, &highChars, 4);
        CopyFour(p + highDigits, &kDecimalQuads[4 * std::size_t{low}]);
        p = PutNestedNameAndSize<Record>(p + highDigits + 4, chunk);
        std::memcpy(p, Piece::kBefore.data(), Piece::kBefore.size());
        p += Piece::kBefore.size();
        std::memcpy(p, &highChars, 4);
        CopyFour(p + highDigits, &kDecimalQuads[4 * std::size_t{low + kChunkHeaderSize}]);
        p += highDigits + 4;
    }
    OutputUpTo(Piece::PutMembers(p, record));
}

void PutOtherChunkHead(const ChunkAt& chunk);

// The members every chunk object begins with: one piece for a whole header of a chunk the walk
// knows; the others through "%s", or character by character where one needs escaping.
void PutChunkHead(const ChunkAt& chunk, bool comma) {
    if (chunk.present == kChunkHeaderSize && IsKnownChunk(chunk.blockId)) {
        OutputUpTo(PutNameAndSize(PutKnownChunkOffset(OutputRoom(kWidestKnownHead), chunk, comma), chunk));
        return;
    }
    if (comma) Print<",">();
    PutOtherChunkHead(chunk);
    PutPresent(chunk.present, kChunkHeaderSize);
}

void PutOtherChunkHead(const ChunkAt& chunk) {
    if (IsPlainName(chunk.blockId)) {
        const ChunkName name = NameOf(chunk.blockId);
        Print<R"({"offset":%llu,"chunk":"%s","size":%ld)">(chunk.offset, std::string_view(name.chars, name.size()), chunk.size);
    } else {
        Print<R"({"offset":%llu,"chunk":")">(chunk.offset);
        PutChunkName(chunk.blockId);
        Print<R"(","size":%ld)">(chunk.size);
    }
}

struct JsonTeller {
    static constexpr bool kTellsSkippedBytes = true;
    std::string_view fileName;
    FffStream* fr = nullptr;
    std::size_t hexInText = kNoText;  // of the list of hexadecimal texts being written
    // The brackets open at the place the document has got to, innermost last, and whether each
    // list already holds an element.
    char closers[kDeepest] = {};
    bool holds[kDeepest] = {};
    std::size_t depth = 0;
    // The depths of the chunk objects open, innermost last.
    std::size_t chunkDepths[kDeepest] = {};
    std::size_t chunks = 0;
    // The header of the nested chunk just begun, whose head waits to be written with its record,
    // and whether its object follows a comma. The walk reads the record inside the same call that
    // hands the header, so the header it refers to is there until then; it is not copied, as the
    // walk has just written it field by field.
    const ChunkAt* nestedHead = nullptr;
    bool nestedComma = false;
    // Whether the object of the WAVE chunk just told is closed already. The walk passes over what
    // a nested chunk holds behind its record only where its size leaves a count above 0 for it,
    // so where a WAVE chunk holds no more than its record nothing is told between the record and
    // the chunk's end: the record's piece closes the chunk's object too, which is then never
    // counted among the open brackets, and the chunk's end has nothing left to close. A wave
    // costs so little that opening and closing its chunk's object would be a tenth of it.
    bool waveClosed = false;

    explicit JsonTeller(std::string_view name) : fileName(name) {
        Print<R"({"format":"velmidor","version":2,"path":")">();
        PutJsonChars(fileName, JsonChars::kUtf8);
        Print<"\"">();
        Open('}');
    }

    void Open(char closer) {
        closers[depth] = closer;
        holds[depth] = false;
        ++depth;
    }
    // The closers are written in one piece: at most kDeepest bytes, so one check of room. The
    // depth is counted in a local, which the stores of the text cannot be taken to change.
    void CloseTo(std::size_t outer) {
        char* p = OutputRoom(kDeepest);
        std::size_t open = depth;
        while (open > outer) *p++ = closers[--open];
        depth = open;
        OutputUpTo(p);
    }
    // Begins an element of the innermost list.
    void Element() {
        if (holds[depth - 1]) Print<",">();
        holds[depth - 1] = true;
    }
    // Whether the innermost list holds an element already; from now on, it does.
    bool NextElement() {
        const bool comma = holds[depth - 1];
        holds[depth - 1] = true;
        return comma;
    }
    void OpenChunk(const ChunkAt& chunk) {
        PutChunkHead(chunk, NextElement());
        OpenChunkObject();
    }
    void OpenChunkObject() {
        Open('}');
        chunkDepths[chunks++] = depth;
    }
    // The record of the nested chunk just begun, behind its head.
    template <FixedText Before, FixedText After, typename Record>
    void PutNestedRecord(const RecordAt<Record>& record) {
        if (nestedHead != nullptr) {
            PutChunkAndRecord<Before, After>(*nestedHead, nestedComma, record);
            nestedHead = nullptr;
        } else {
            PutRecordObject<Before, After>(record);
        }
    }
    // The same for a wave, whose chunk's object is opened only where more than its record may
    // follow in it (waveClosed).
    template <FixedText Before>
    void PutWave(const RecordAt<iw_wave>& wave) {
        if (nestedHead == nullptr) {
            PutRecordObject<Before, "}">(wave);
            return;
        }
        const ChunkAt& head = *nestedHead;
        nestedHead = nullptr;
        if (Deduct(head.size, Layout<iw_wave>::kSize) <= 0) {
            PutChunkAndRecord<Before, "}}">(head, nestedComma, wave);
            waveClosed = true;
        } else {
            PutChunkAndRecord<Before, "}">(head, nestedComma, wave);
            OpenChunkObject();
        }
    }
    void CloseChunk() { CloseTo(chunkDepths[--chunks] - 1); }

    void Start(FffStream& stream) { fr = &stream; }
    void OpenFailed(int error) {
        Print<R"(,"error":{"text":"ERROR: Cannot open ')">();
        PutJsonChars(fileName, JsonChars::kUtf8);
        Print<R"('."},"failure":{"what":"open","reason":")">();
        PutJsonChars(std::strerror(error), JsonChars::kUtf8);
        Print<"\"}">();
    }
    void ReadFailed(std::uint64_t offset, int error) {
        CloseTo(1);
        Print<R"(,"failure":{"what":"read","offset":%llu,"reason":")">(offset);
        PutJsonChars(std::strerror(error), JsonChars::kUtf8);
        Print<"\"}">();
    }
    int Finish(int status) {
        fr = nullptr;  // the walk's stream is gone with the walk
        CloseTo(1);
        Print<R"(,"status":%ld)">(static_cast<std::int32_t>(status));
        CloseTo(0);
        Print<"\n">();
        return status;
    }

    void Header(const ChunkAt& file) {
        Print<R"(,"reported_size":%ld,"chunks":[)">(file.size);
        Open(']');
    }
    void Stopped(Stop why, const ChunkAt& at) {
        CloseTo(1);
        Print<R"(,"error":{"offset":%llu)">(at.offset);
        if (at.present >= 4) {
            Print<R"(,"chunk":")">();
            PutChunkName(at.blockId);
            Print<"\"">();
        }
        if (at.present == kChunkHeaderSize) Print<R"(,"size":%ld)">(at.size);
        Print<R"(,"text":"%s"})">(StopText(why));
        // The bytes of a header the file ends inside that the error does not tell, then all
        // behind it.
        RecordBytes<kChunkHeaderSize> header{};
        PutRest(at.offset + HeaderBytesTold(at), HeaderBytesUntold(at, header));
    }
    void End(std::uint64_t offset) {
        CloseTo(1);
        Print<R"(,"end":{"offset":%llu})">(offset);
        PutRest(offset, {});
    }
    // "rest": the bytes of the file behind where the walk stopped, which it does not read, first
    // the leading bytes it did. Left out where there are none.
    void PutRest(std::uint64_t offset, std::string_view leading) {
        bool open = false;
        const auto put = [&](std::string_view bytes) {
            if (bytes.empty()) return;
            if (!open) {
                Print<R"(,"rest":{"offset":%llu,"bytes":[)">(offset);
                hexInText = kNoText;
                open = true;
            }
            PutHexRun(bytes, hexInText);
        };
        put(leading);
        (void)PassBytes(*fr, UINT64_MAX, put);
        if (!open) return;
        EndHexRun(hexInText);
        Print<"}">();
    }

    void Chunk(const ChunkAt& chunk) { OpenChunk(chunk); }
    void ChunkEnd(const ChunkAt&, std::uint64_t) { CloseChunk(); }
    void Unknown(const ChunkAt&) {}
    // A skip belongs to the chunk whose bytes it passes over: the innermost one open. Its bytes
    // follow as they are passed over.
    void SkipStart(std::uint64_t offset, std::int32_t skipCount) {
        CloseTo(chunkDepths[chunks - 1]);
        Print<R"(,"skip":{"offset":%llu,"count":%ld,"bytes":[)">(offset, skipCount);
        hexInText = kNoText;
    }
    void Skipped(std::string_view bytes) { PutHexRun(bytes, hexInText); }
    void Skip(std::uint64_t, std::int32_t skipCount, std::uint32_t passed) {
        EndHexRun(hexInText);
        PutPresent(passed, static_cast<std::uint64_t>(skipCount));
        Print<"}">();
    }

    void Copyright(std::uint64_t, std::string_view copyright) {
        Print<R"(,"text":")">();
        PutJsonChars(copyright, JsonChars::kOnePerByte);
        Print<"\"">();
    }
    void Data(const RecordAt<iw_disk_id>& diskID, std::string_view datName) {
        PutRecordObject<R"(,"disk_id":{"offset":)", R"(},"name":")">(diskID);
        PutJsonChars(datName, JsonChars::kOnePerByte);
        Print<"\"">();
    }

    void Envp(const RecordAt<iw_envp>& head) {
        PutRecordObject<R"(,"envp":{"offset":)", R"(},"envelopes":[)">(head);
        Open(']');
    }
    void Envelope(std::int16_t, const RecordAt<iw_envp_record>& record) {
        Element();
        PutRecordObject<R"({"offset":)", "">(record);
        Open('}');
    }
    void Points(PointList list, std::uint64_t offset, std::int16_t) {
        if (list == PointList::kAttack) Print<R"(,"attack":{"offset":%llu,"points":[)">(offset);
        else Print<R"(,"release":{"offset":%llu,"points":[)">(offset);
        Open('}');
        Open(']');
    }
    void Point(std::uint16_t first, std::uint16_t second) {
        Element();
        Print<"[%d,%d]">(first, second);
    }
    // The bytes of a point the file ends inside, behind the points read whole.
    void PointsEnd(PointList, std::uint64_t, std::string_view partial) {
        CloseTo(depth - 1);
        if (!partial.empty()) {
            Print<R"(,"partial":)">();
            std::size_t inText = kNoText;
            PutHexRun(partial, inText);
            Print<"\"">();
        }
        CloseTo(depth - 1);
    }
    void EnvelopeEnd() { CloseTo(depth - 1); }

    void Program(const RecordAt<iw_program>& program) {
        PutRecordObject<R"(,"program":{"offset":)", R"(},"patches":[)">(program);
        Open(']');
    }
    // A whole header waits for its record; one the file ends inside is told at once.
    void NestedChunk(Nested kind, const ChunkAt& chunk) {
        if (chunk.present != kChunkHeaderSize) {
            OpenChunk(chunk);
            return;
        }
        nestedHead = &chunk;
        nestedComma = NextElement();
        if (kind != Nested::kWave) OpenChunkObject();
    }
    void NestedEnd(Nested, std::uint64_t) {
        if (waveClosed) {
            waveClosed = false;
            return;
        }
        CloseChunk();
    }
    void Unexpected(Nested expected, const ChunkAt& chunk) {
        PutChunkHead(chunk, NextElement());
        Print<R"(,"expected":"%s"})">(NestedName(expected));
    }
    void Patch(const RecordAt<iw_patch>& patch) {
        PutNestedRecord<R"(,"patch":{"offset":)", R"(},"layers":[)">(patch);
        Open(']');
    }
    void Layer(std::int16_t, const RecordAt<iw_layer>& layer) {
        PutNestedRecord<R"(,"layer":{"offset":)", R"(},"waves":[)">(layer);
        Open(']');
    }
    void Wave(std::int16_t, const RecordAt<iw_wave>& wave) {
        PutWave<R"(,"wave":{"offset":)">(wave);
    }
};

}  // namespace

int DumpJSON(std::FILE* fffHandle, const char* fileName, int openError, std::FILE* diagnostics) {
    JsonTeller teller(fileName);
    return TellFile(teller, fffHandle, fileName, openError, diagnostics);
}

void PutJsonText(std::string_view text) { PutJsonChars(text, JsonChars::kUtf8); }
