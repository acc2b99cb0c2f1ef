// The builder reads the document as a stream of events from a real JSON reader (RapidJSON's
// SAX reader) and writes the file as it goes: a chunk's header when its payload begins, a
// record when its object closes, the bytes of texts, points and byte runs as they come. It
// holds the objects open around the place it has got to, never the document, and nothing of
// the file: a size or count to be computed is written as 0 and put right in place when the
// chunk or list that decides it closes.
//
// Every value is checked as it comes: a key the documents do not name, a value of the wrong
// type or outside its field's type, a text character that is not a byte, a record field
// missing, a key that would put bytes out of the file's order: each refuses the document at
// once, naming the place in the document and the path to the value. A size or count given that
// is not what the document holds behind it is written as given, and told.
#include "build.hpp"

#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <cstring>
#include <string>
#include <string_view>

#include "../fff/ids.hpp"
#include "../fff/records.hpp"
#include "../system/diagnostics.hpp"
#include "document.hpp"
#include "keys.hpp"
#include "values.hpp"

namespace {

using namespace dockeys;

// The longest a string of each kind may be, in characters of the document, its escapes
// included: a byte of a text takes at most six (\u00XX).
constexpr std::size_t LongestKeyName() {
    std::size_t longest = 0;
    for (const Place place : {Place::kDocument, Place::kChunk, Place::kProgram, Place::kPatch, Place::kLayer, Place::kWave,
                              Place::kEnvp, Place::kHead, Place::kDiskId, Place::kEnvelope, Place::kPoints, Place::kId,
                              Place::kLfo, Place::kSkip, Place::kRest, Place::kError, Place::kEnd}) {
        const Keys keys = KeysOf(place);
        for (std::size_t k = 0; k < keys.count; ++k) longest = std::max(longest, keys.keys[k].name.size());
    }
    return longest;
}
constexpr std::size_t kBytesPerHexText = 65536;       // a text of a list of bytes
constexpr std::size_t kLongestPartial = 3;            // the bytes of a point the file ends inside
constexpr std::size_t kLongestKey = 6 * LongestKeyName();
constexpr std::size_t kLongestString = std::size_t{1} << 20;  // a path, an error's text
constexpr std::size_t kLongestOther = 64;             // a string where none belongs

// ---- The builder ------------------------------------------------------------------------------

// A field of the file that is put right in place once what follows it is written: a size or a
// count left out.
struct Slot {
    std::uint64_t offset = 0;
    bool open = false;
    std::uint8_t width = 0;  // of its bytes, those the file holds
};

// A size or count the document gives, kept to be set against what the document holds behind it.
struct Given {
    std::int64_t value = 0;
    DocPlace place;
    bool given = false;
    bool whole = false;  // the file holds all its bytes
};

// An object or list open in the document, with what is known of it so far. (Its members stand
// by their alignment, the widest first.)
struct Frame {
    Keys keys{nullptr, 0};    // of an object
    // A chunk.
    std::uint64_t present = kChunkHeaderSize;
    std::uint64_t payloadStart = 0;
    Slot sizeSlot;
    Slot countSlot;           // the count of the list it holds, where its record leaves it out
    Given givenSize;
    Given givenCount;
    // A record, and the objects inside it.
    std::uint64_t recordPresent = UINT64_MAX;
    Given counted;            // a record's count (nlayers, nwaves, num_envelopes) as given
    Slot attackSlot;
    Slot releaseSlot;
    Given givenAttack;
    Given givenRelease;
    int key = -1;             // the key whose value comes next, in an object
    std::uint32_t index = 0;  // the elements so far, in a list
    std::uint32_t seen = 0;   // the keys given, in an object
    int lastRank = -1;        // the last of the keys that make bytes, in their order
    // The bytes of a record's fields, where a record object or one nested in it writes them:
    // its own, or those of the record around it, at the offset of its field there.
    std::uint8_t* record = nullptr;
    std::uint32_t blockId = 0;
    std::int32_t size = 0;
    std::uint16_t point[2] = {};  // a point
    std::uint8_t bytes[kLargestRecord] = {};  // a record's, as its table lays them out
    Place place = Place::kDocument;
    Level level = Level::kTop;
    ChunkKind kind = ChunkKind::kOther;
    bool valueNext = false;   // a key has come, and its value not yet
    bool headerWritten = false;
    bool envelopeWritten = false;
    bool fieldsMissing = false;  // the envelope's record was written without a field it needs
    bool attackSeen = false;
    bool releaseSeen = false;
};

constexpr std::size_t kDeepest = 16;

struct Builder {
    Builder(DocStream& stream, FileWriter& file, const char* name, std::FILE* told, Sizes given)
        : doc(stream), out(file), docName(name), diagnostics(told), fitted(given == Sizes::kFitted) {}

    DocStream& doc;
    FileWriter& out;
    const char* docName;
    std::FILE* diagnostics;
    bool fitted;                // every size and count computed, whatever the document gives
    Frame frames[kDeepest];
    std::size_t depth = 0;
    bool done = false;          // the document has closed
    bool refused = false;
    std::string refusal;        // what is wrong, and where in the document
    DocPlace refusedAt;
    bool fileHeaderWritten = false;
    Slot reportedSlot;
    Given givenReported;
    bool reportedFinished = false;
    std::int32_t reportedSize = 0;

    Frame& Top() { return frames[depth - 1]; }

    // ---- Refusing and telling ----

    static std::string KeyName(Place place, int key) {
        const Keys keys = KeysOf(place);
        return key >= 0 && static_cast<std::size_t>(key) < keys.count ? std::string(keys.keys[key].name) : std::string();
    }

    // The path to the object or list of frames[upTo - 1], through the keys and list places
    // around it, as chunks[3].patches[0].layers[1].layer; with pending, on to the value that
    // comes next in it, as ...layer.pan.
    std::string PathTo(std::size_t upTo, bool pending, std::string_view unknownKey = {}) const {
        std::string path;
        const auto key = [&](std::string_view name) {
            if (!path.empty()) path += '.';
            path += name;
        };
        for (std::size_t i = 0; i < upTo; ++i) {
            const Frame& f = frames[i];
            const bool innermost = i + 1 == upTo;
            if (IsList(f.place)) {
                if (!innermost || pending) {
                    path += '[';
                    path += std::to_string(f.index);
                    path += ']';
                }
            } else if (!innermost || pending) {
                if (!unknownKey.empty() && innermost) key(unknownKey);
                else if (f.key >= 0) key(KeyName(f.place, f.key));
            }
        }
        return path.empty() ? std::string("the document") : path;
    }
    std::string Path(bool pending, std::string_view unknownKey = {}) const { return PathTo(depth, pending, unknownKey); }

    bool Refuse(const std::string& what, bool pending = true, std::string_view unknownKey = {}) {
        if (!refused) {
            refused = true;
            refusedAt = doc.Here();
            refusal = Path(pending, unknownKey) + ": " + what;
        }
        return false;
    }

    // A line on diagnostics at place in the document: "velmidor: DOC:LINE:COLUMN: what".
    void Tell(const DocPlace& place, const std::string& what) const {
        std::string told = "velmidor: ";
        AppendSafely(told, docName);
        told += ':';
        told += std::to_string(place.line);
        told += ':';
        told += std::to_string(place.column);
        told += ": ";
        AppendSafely(told, what);
        told += '\n';
        WriteDiagnostic(diagnostics, told);
    }

    // A size or count given that is not what the document holds is written as given, and told.
    void TellStale(const Given& given, const std::string& path, const std::string& holds) const {
        Tell(given.place, path + ": " + std::to_string(given.value) + " written as given; " + holds +
                              " (leave it out to have it computed)");
    }

    // Where a value given is read: its place, and whether the file holds its bytes whole.
    Given GivenHere(std::int64_t value, bool whole = true) { return Given{value, doc.Here(), true, whole}; }

    // Whether a size or count is computed: left out, or the document's ones all fitted.
    bool Computed(const Given& given) const { return fitted || !given.given; }
    bool SizeComputed(const Frame& c) const { return fitted || (c.seen & 1u << kSizeKey) == 0; }

    // ---- Writing ----

    void WriteFileHeaderIfDue() {
        const Frame& d = frames[0];
        if (fileHeaderWritten || (d.seen & (1u << kReportedSizeKey | 1u << kChunksKey)) == 0) return;
        fileHeaderWritten = true;
        RecordBytes<kChunkHeaderSize> header{};
        PutDwordAt<0>(header, kIdFFFF);
        PutLongAt<4>(header, reportedSize);
        Put(out, header.data(), header.size());
        if (Computed(givenReported)) reportedSlot = Slot{4, true, 4};
    }

    // The reported size: all the bytes behind the file header, up to the rest. Where the dump
    // stopped at an error, what the chunks behind it hold is not told, and a size given is not
    // set against what stands before it.
    bool FinishReportedSize() {
        if (!fileHeaderWritten || reportedFinished) return true;
        reportedFinished = true;
        const std::uint64_t size = Position(out) - kChunkHeaderSize;
        if (reportedSlot.open) {
            if (size > INT32_MAX)
                return Refuse("the reported size, computed as " + std::to_string(size) + ", does not fit " +
                              RangeText(RangeOf(Type::kLong)));
            PutNumberAt(out, reportedSlot.offset, reportedSlot.width, static_cast<std::uint32_t>(size));
            reportedSlot.open = false;
        } else if (givenReported.given && (frames[0].seen & 1u << kErrorKey) == 0 &&
                   givenReported.value != static_cast<std::int64_t>(size)) {
            TellStale(givenReported, "reported_size", "the chunks hold " + Counted(size, "byte", "bytes"));
        }
        return true;
    }

    bool WriteChunkHeader(Frame& c, bool byPayload) {
        if ((c.seen & 1u << kChunkKey) == 0) {
            if (byPayload) return Refuse("stands before chunk: a chunk's identifier comes first, then its size and present, then what it holds");
            return Refuse("chunk is missing: a chunk begins with its identifier", false);
        }
        c.headerWritten = true;
        RecordBytes<kChunkHeaderSize> header{};
        PutDwordAt<0>(header, c.blockId);
        PutLongAt<4>(header, c.size);
        const std::uint64_t start = Position(out);
        Put(out, header.data(), static_cast<std::size_t>(c.present));
        c.payloadStart = Position(out);
        const auto held = static_cast<std::uint8_t>(c.present > 4 ? c.present - 4 : 0);
        c.givenSize.whole = held == 4;
        if (SizeComputed(c) && held != 0) c.sizeSlot = Slot{start + 4, true, held};
        c.kind = KindAt(c.level, c.blockId);
        return true;
    }

    // A count of a list that closes: into the slot its record left for it, or set against the
    // count given. A signed count of 0 or below stands for an empty list, as the walk reads it.
    bool FinishCount(Slot& slot, const Given& given, std::uint32_t count, const CountField& field, const std::string& path,
                     std::string_view element, std::string_view elements) {
        if (slot.open) {
            const Range range = RangeOf(field.type);
            if (count > range.high)
                return Refuse("the computed " + std::string(field.name) + ", " + std::to_string(count) + ", does not fit " +
                                  RangeText(range),
                              false);
            PutNumberAt(out, slot.offset, slot.width, count);
            slot.open = false;
            return true;
        }
        const bool agrees = given.value == count || (field.type == Type::kInt && given.value <= 0 && count == 0);
        if (given.given && given.whole && !agrees)
            TellStale(given, path + "." + std::string(field.name), "its list holds " + Counted(count, element, elements));
        return true;
    }

    // Writes the record of a record object that closes: the bytes of it the file holds, and a
    // slot for a count it leaves out.
    // How many bytes of a count the file holds, of a record of which it holds held.
    static std::uint8_t CountHeld(std::uint64_t held, const CountField& count) {
        return static_cast<std::uint8_t>(held > count.at ? std::min<std::uint64_t>(count.width, held - count.at) : 0);
    }

    // Writes the bytes of the record of r that the file holds, and returns the offset of its
    // first, or UINT64_MAX where present is more than the record holds.
    std::uint64_t PutRecord(const Frame& r) {
        const std::size_t size = RecordSizeOf(r.place);
        if (r.recordPresent != UINT64_MAX && r.recordPresent > size) {
            (void)Refuse("present is " + std::to_string(r.recordPresent) + ", more than the record's " + std::to_string(size) + " bytes", false);
            return UINT64_MAX;
        }
        const std::uint64_t start = Position(out);
        Put(out, r.bytes, static_cast<std::size_t>(std::min<std::uint64_t>(r.recordPresent, size)));
        return start;
    }

    // Writes the record of a record object that closes, and a slot in it for the count of the
    // list of the chunk counting, where the record leaves it out.
    bool WriteRecord(const Frame& r, Frame* counting = nullptr, const CountField& count = {}) {
        const std::uint64_t start = PutRecord(r);
        if (start == UINT64_MAX) return false;
        if (counting != nullptr) {
            const std::uint8_t countHeld = CountHeld(Position(out) - start, count);
            counting->givenCount = r.counted;
            counting->givenCount.whole = countHeld == count.width;
            if (Computed(r.counted) && countHeld != 0) counting->countSlot = Slot{start + count.at, true, countHeld};
        }
        return true;
    }

    // Written where the points begin, or where the envelope closes without them. A field not given
    // before the points may still come behind them, out of the file's order, and is refused there
    // as such; one that never comes is missing, told where the envelope closes.
    bool WriteEnvelope(Frame& e, bool atPoints) {
        if (atPoints) e.fieldsMissing = !HasRequired(e);
        else if (!Missing(e)) return false;
        e.envelopeWritten = true;
        const std::uint64_t start = PutRecord(e);
        if (start == UINT64_MAX) return false;
        const std::uint64_t held = Position(out) - start;
        const std::uint8_t attackHeld = CountHeld(held, kNattack);
        const std::uint8_t releaseHeld = CountHeld(held, kNrelease);
        e.givenAttack.whole = attackHeld == kNattack.width;
        e.givenRelease.whole = releaseHeld == kNrelease.width;
        if (Computed(e.givenAttack) && attackHeld != 0) e.attackSlot = Slot{start + kNattack.at, true, attackHeld};
        if (Computed(e.givenRelease) && releaseHeld != 0) e.releaseSlot = Slot{start + kNrelease.at, true, releaseHeld};
        return true;
    }

    // Whether every required key of the object is given; refuses it if not.
    bool Missing(const Frame& f) {
        const Keys& keys = f.keys;
        for (std::size_t k = 0; k < keys.count; ++k)
            if ((keys.keys[k].flags & kRequired) != 0 && (f.seen & 1u << k) == 0)
                return Refuse(std::string(keys.keys[k].name) + " is missing", false);
        return true;
    }
    static bool HasRequired(const Frame& f) {
        const Keys& keys = f.keys;
        for (std::size_t k = 0; k < keys.count; ++k)
            if ((keys.keys[k].flags & kRequired) != 0 && (f.seen & 1u << k) == 0) return false;
        return true;
    }

    // ---- Values ----

    // Bytes in hexadecimal, written as they are decoded.
    bool PutHex(std::string_view text) {
        if (const std::string fault = PutHexBytes(text, out); !fault.empty()) return Refuse(fault);
        return !out.failed;
    }

    // How the number just read is written in the document, for a message.
    std::string Spelt() const {
        char text[2 * kLongestNumber];
        return std::string(doc.NumberText(text));
    }

    bool Integer(const Value& v, Type type, std::int64_t& result) {
        std::string fault;
        return IntegerOf(v, type, result, fault, [&] { return Spelt(); }) || Refuse(fault);
    }

    // A record field, into the bytes of its record, as wide as its type: a signed value as its
    // bits.
    static void StoreField(std::uint8_t* at, const KeyOf& key, std::int64_t v) {
        if (key.width == 4) StoreDword(at, static_cast<std::uint32_t>(v));
        else if (key.width == 2) StoreWord(at, static_cast<std::uint16_t>(v));
        else at[0] = static_cast<std::uint8_t>(v);
    }

    // ---- Events ----

    // Where a value of a list goes: the type of its elements.
    static Type ElementType(Place list) {
        switch (list) {
            case Place::kPointList: return Type::kArray;
            case Place::kPoint: return Type::kWord;
            case Place::kBytes: return Type::kHex;
            default: return Type::kObject;
        }
    }

    static Place ElementPlace(Place list) {
        switch (list) {
            case Place::kChunks:
            case Place::kNestedList: return Place::kChunk;
            case Place::kEnvelopes: return Place::kEnvelope;
            case Place::kPointList: return Place::kPoint;
            default: return Place::kDocument;
        }
    }

    // What the next value is, and the object or list it opens.
    void Expect(Type& type, Place& place) const {
        if (depth == 0) {
            type = Type::kObject;
            place = Place::kDocument;
            return;
        }
        const Frame& f = frames[depth - 1];
        if (IsList(f.place)) {
            type = ElementType(f.place);
            place = ElementPlace(f.place);
            return;
        }
        const KeyOf& key = f.keys.keys[f.key];
        type = key.type;
        place = key.place;
    }

    // Whether the next string of the document is a key of the innermost object.
    bool KeyNext() const { return depth != 0 && !done && !IsList(frames[depth - 1].place) && !frames[depth - 1].valueNext; }

    // How long a string may be, as the value of a key of type, or as an element of a list. Told
    // to the document's stream by every event, for the string that may come next: a key, or a
    // value of the key just read, or an element of the list open.
    static std::size_t ValueLimit(Type type) {
        switch (type) {
            case Type::kText: return 6 * kLongestTextBytes;
            case Type::kName: return std::size_t{6} * 4;
            case Type::kHex: return 2 * kLongestPartial;
            case Type::kString: return kLongestString;
            default: return kLongestOther;
        }
    }
    static std::size_t ElementLimit(Place list) { return list == Place::kBytes ? 2 * kBytesPerHexText : kLongestOther; }

    // The document's stream has ended where a string or number passed the longest it may be.
    void RefuseOverlong() {
        if (doc.overlongNumber) {
            (void)Refuse("a number written with more than " + std::to_string(kLongestNumber) + " characters: no value needs as many");
        } else if (KeyNext()) {
            (void)Refuse("a key longer than any that docs/json.md names", false);
        } else if (depth == 0 || done) {
            (void)Refuse("expected an object, found a string");
        } else {
            Type type{};
            Place place{};
            Expect(type, place);
            const Frame& f = Top();
            switch (type) {
                case Type::kText:
                    (void)Refuse(f.key == kTextKey ? "a text of more than 128 bytes: a CPRT chunk holds at most 128"
                                                   : "a name of more than 128 bytes: a DATA chunk holds at most 132, its disk id and 128 bytes of name");
                    break;
                case Type::kName: (void)Refuse("a chunk identifier is four characters, and this is longer"); break;
                case Type::kHex:
                    (void)Refuse(IsList(f.place)
                                     ? "a text of more than " + std::to_string(kBytesPerHexText) + " bytes: a list of bytes holds texts of at most " +
                                           std::to_string(kBytesPerHexText) + " bytes, two hexadecimal digits a byte"
                                     : std::string("more than the 3 bytes of a point: partial holds the bytes of a point the file ends inside"));
                    break;
                case Type::kString:
                    (void)Refuse("a text of more than " + std::to_string(kLongestString) + " characters: no text of a document is as long");
                    break;
                case Type::kFormat: (void)Refuse("expected \"velmidor\": this is not a document of velmidor --json"); break;
                default: (void)Refuse("expected " + std::string(TypeName(type)) + ", found a string"); break;
            }
        }
        refusedAt = doc.Locate(doc.overlongAt);
    }

    // A number too large for the reader to take as a number at all.
    void RefuseHugeNumber() {
        Type type{};
        Place place{};
        if (depth != 0 && !done) Expect(type, place);
        const Range range = RangeOf(type);
        if (depth == 0 || done || range.name == RangeOf(Type::kNumber).name) (void)Refuse("a number too large to be read");
        else (void)Refuse("the number is outside " + RangeText(range));
    }

    // A new object or list, with only what it uses set afresh: the records of the others are
    // left as they were, never read.
    void Push(Place place, Level level) {
        Frame& f = frames[depth++];
        f.place = place;
        f.keys = KeysOf(place);
        f.key = -1;
        f.valueNext = false;
        f.index = 0;
        f.seen = 0;
        f.lastRank = -1;
        f.level = level;
        f.blockId = 0;
        f.size = 0;
        f.present = kChunkHeaderSize;
        f.kind = ChunkKind::kOther;
        f.headerWritten = false;
        f.payloadStart = 0;
        f.sizeSlot = Slot{};
        f.givenSize = Given{};
        f.countSlot = Slot{};
        f.givenCount = Given{};
        f.recordPresent = UINT64_MAX;
        f.counted = Given{};
        f.envelopeWritten = false;
        f.fieldsMissing = false;
        f.attackSlot = Slot{};
        f.releaseSlot = Slot{};
        f.givenAttack = Given{};
        f.givenRelease = Given{};
        f.attackSeen = false;
        f.releaseSeen = false;
        if (RecordSizeOf(place) != 0) {
            f.record = f.bytes;
            std::memset(f.bytes, 0, RecordSizeOf(place));
        } else if (place == Place::kId || place == Place::kLfo || place == Place::kHead) {
            // Into the field of the record around it that the key just read names.
            const Frame& around = frames[depth - 2];
            const KeyOf& field = around.keys.keys[around.key];
            f.record = around.record + field.offset;
            std::memset(f.record, 0, field.width);
        } else if (place == Place::kPoint) {
            f.point[0] = f.point[1] = 0;
        }
    }

    // A value of the innermost object or list is over; the next string is a key, or an element.
    void ValueDone() {
        if (depth == 0) {
            doc.stringLimit = kLongestOther;
            return;
        }
        Frame& f = Top();
        if (IsList(f.place)) {
            ++f.index;
            doc.stringLimit = ElementLimit(f.place);
        } else {
            doc.stringLimit = kLongestKey;
        }
        f.valueNext = false;
    }

    bool Open(bool list) {
        if (refused) return false;
        if (done) return Refuse("a second document begins here: DOC holds one document, of one file");
        Type type{};
        Place place{};
        Expect(type, place);
        if (type != (list ? Type::kArray : Type::kObject))
            return Refuse(std::string("expected ") + TypeName(type) + ", found " + (list ? "a list" : "an object"));
        if (depth == kDeepest) return Refuse("nested too deep");
        Level level = depth != 0 ? Top().level : Level::kTop;
        if (depth != 0 && !IsList(Top().place)) {
            Frame& f = Top();
            if (f.place == Place::kChunk && place == Place::kNestedList) {
                level = ListLevel(f.kind);
            }
        }
        Push(place, level);
        doc.stringLimit = list ? ElementLimit(place) : kLongestKey;
        return true;
    }

    bool OnValue(const Value& v) {
        if (refused) return false;
        if (done) return Refuse("a second document begins here: DOC holds one document, of one file");
        if (depth == 0) return Refuse(std::string("expected an object, found ") + std::string(FormName(v.form)));
        if (!Scalar(v)) return false;
        ValueDone();
        return !out.failed;
    }

    bool Scalar(const Value& v) {
        Frame& f = Top();
        Type type{};
        Place place{};
        Expect(type, place);
        if (type == Type::kObject || type == Type::kArray)
            return Refuse(std::string("expected ") + TypeName(type) + ", found " + std::string(FormName(v.form)));
        if (IsList(f.place)) {
            if (f.place == Place::kPoint) {
                std::int64_t n = 0;
                if (f.index >= 2) return Refuse("a point is two words");
                if (!Integer(v, Type::kWord, n)) return false;
                f.point[f.index] = static_cast<std::uint16_t>(n);
                return true;
            }
            // A text of a list of bytes.
            if (v.form != Value::kString) return Refuse("expected a string, found " + std::string(FormName(v.form)));
            return PutHex(v.text);
        }
        std::int64_t n = 0;
        char bytes[6 * kLongestTextBytes];
        std::size_t length = 0;
        switch (type) {
            case Type::kNumber: return Integer(v, Type::kNumber, n);
            case Type::kString:
                if (v.form != Value::kString) return Refuse("expected a string, found " + std::string(FormName(v.form)));
                return true;
            case Type::kFormat:
                if (v.form != Value::kString || v.text != "velmidor")
                    return Refuse("expected \"velmidor\": this is not a document of velmidor --json");
                return true;
            case Type::kVersion:
                if (!Integer(v, Type::kNumber, n)) return false;
                if (n > 2) return Refuse("version " + Spelt() + " is newer than this velmidor reads (2)");
                if (n < 1) return Refuse("version " + Spelt() + " is no version of the document");
                return true;
            case Type::kPresent: {
                if (!Integer(v, Type::kLong, n)) return false;
                if (n < 0) return Refuse(Spelt() + " is not a count of bytes");
                if (f.place == Place::kChunk) {
                    if (n > kChunkHeaderSize) return Refuse(Spelt() + " is more than a chunk header's 8 bytes");
                    f.present = static_cast<std::uint64_t>(n);
                } else {
                    f.recordPresent = static_cast<std::uint64_t>(n);
                }
                return true;
            }
            case Type::kName:
                if (const std::string fault = NameFault(v, f.blockId); !fault.empty()) return Refuse(fault);
                return true;
            case Type::kText:
                if (const std::string fault = FileTextFault(v, f.key != kTextKey, bytes, length); !fault.empty()) return Refuse(fault);
                Put(out, bytes, length);
                return true;
            case Type::kHex:
                if (v.form != Value::kString) return Refuse("expected a string, found " + std::string(FormName(v.form)));
                if (v.text.size() > 2 * kLongestPartial)
                    return Refuse("more than the 3 bytes of a point: partial holds the bytes of a point the file ends inside");
                return PutHex(v.text);
            default:
                break;
        }
        // A field of a record, or a size.
        if (!Integer(v, type, n)) return false;
        if (f.place == Place::kChunk || f.place == Place::kError) {
            f.size = static_cast<std::int32_t>(n);
            if (f.place == Place::kChunk) f.givenSize = GivenHere(n);
        } else if (f.place == Place::kDocument) {
            reportedSize = static_cast<std::int32_t>(n);
            givenReported = GivenHere(n);
        } else {
            const KeyOf& field = f.keys.keys[f.key];
            StoreField(f.record + field.offset, field, n);
            if ((field.flags & kCounted) != 0) {
                if (f.place == Place::kEnvelope) (field.offset == kNattack.at ? f.givenAttack : f.givenRelease) = GivenHere(n);
                else f.counted = GivenHere(n);
            }
        }
        return true;
    }

    static bool SameName(std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
    }

    // Finds name among the keys of the object, looking first where the last key found was: the
    // tables are in --json's order, so a document it wrote finds each key at the first look.
    static int FindKey(const Frame& f, std::string_view name) {
        const Keys& keys = f.keys;
        std::size_t at = f.key < 0 ? 0 : static_cast<std::size_t>(f.key) + 1;
        for (std::size_t k = 0; k < keys.count; ++k, ++at) {
            if (at == keys.count) at = 0;
            if (SameName(keys.keys[at].name, name)) return static_cast<int>(at);
        }
        return -1;
    }

    bool OnKey(std::string_view name) {
        if (refused) return false;
        Frame& f = Top();
        const int key = FindKey(f, name);
        if (key < 0) return Refuse("a key that docs/json.md does not name", true, name);
        if ((f.seen & 1u << key) != 0) {
            f.key = key;
            return Refuse("given twice");
        }
        f.seen |= 1u << key;
        f.key = key;
        f.valueNext = true;
        doc.stringLimit = ValueLimit(f.keys.keys[key].type);
        switch (f.place) {
            case Place::kDocument: return DocumentKey(f, key);
            case Place::kChunk: return ChunkKey(f, key);
            case Place::kEnvelope:
                if (key == kAttack || key == kRelease) {
                    if (key == kAttack && (f.seen & 1u << kRelease) != 0) return Refuse("stands behind release: the attack points come first");
                    if (!f.envelopeWritten) return WriteEnvelope(f, true);
                } else if (f.envelopeWritten && key != kEnvelopeOffset) {
                    return Refuse("stands behind the points: the record's fields come first");
                }
                return true;
            case Place::kPoints:
                if (key == kPointsList && (f.seen & 1u << kPartial) != 0) return Refuse("stands behind partial: the points come first");
                return true;
            default: return true;
        }
    }

    bool DocumentKey(Frame& d, int key) {
        if (key == kFailureKey) return Refuse("the document tells a file that could not be read whole, so it cannot be built");
        int rank = -1;
        switch (key) {
            case kReportedSizeKey: rank = 0; break;
            case kChunksKey: rank = 1; break;
            case kErrorKey: rank = 2; break;
            case kRestKey: rank = 3; break;
            default: return true;
        }
        if (rank <= d.lastRank) return Refuse("stands behind " + KeyName(Place::kDocument, LastRankedDocumentKey(d.lastRank)) + ": the keys that make bytes stand in the order of the file");
        d.lastRank = rank;
        if (key == kChunksKey || key == kErrorKey) WriteFileHeaderIfDue();
        if (key == kRestKey) {
            WriteFileHeaderIfDue();
            return FinishReportedSize();
        }
        return true;
    }
    static int LastRankedDocumentKey(int rank) {
        constexpr int keys[] = {kReportedSizeKey, kChunksKey, kErrorKey, kRestKey};
        return keys[rank];
    }

    bool ChunkKey(Frame& c, int key) {
        if (key == kOffsetKey) return true;
        if (key == kChunkKey || key == kSizeKey || key == kPresentKey) {
            if (c.headerWritten) return Refuse("stands behind the chunk's payload: a chunk's header keys come first");
            return true;
        }
        if (!c.headerWritten && !WriteChunkHeader(c, true)) return false;
        const Payload payload = PayloadOf(c.kind, c.level);
        int rank = -1;
        for (std::size_t k = 0; k < payload.count; ++k)
            if (payload.keys[k] == key) rank = static_cast<int>(k);
        if (rank < 0) return Refuse(KindName(c) + " holds no " + KeyName(Place::kChunk, key));
        if (rank <= c.lastRank)
            return Refuse("stands behind " + KeyName(Place::kChunk, payload.keys[c.lastRank]) + ": a chunk's keys stand in the order of the file");
        c.lastRank = rank;
        return true;
    }

    // "a CPRT chunk", "an ENVP chunk", "an unknown chunk", "a non-PTCH chunk".
    static std::string KindName(const Frame& c) {
        if (c.kind == ChunkKind::kOther)
            return c.level == Level::kTop ? "an unknown chunk" : "a non-" + std::string(InfoOf(ListKind(c.level)).name) + " chunk";
        const std::string_view name = InfoOf(c.kind).name;
        return (name[0] == 'E' ? "an " : "a ") + std::string(name) + " chunk";
    }

    bool CloseObject() {
        if (refused) return false;
        Frame& f = Top();
        if (!Missing(f)) return false;
        bool ok = true;
        switch (f.place) {
            case Place::kDocument:
                if ((f.seen & 1u << kFormatKey) == 0) return Refuse("format is missing: this is not a document of velmidor --json", false);
                if ((f.seen & 1u << kVersionKey) == 0) return Refuse("version is missing", false);
                WriteFileHeaderIfDue();
                ok = FinishReportedSize();
                done = true;
                break;
            case Place::kChunk: ok = CloseChunk(f); break;
            case Place::kProgram:
            case Place::kWave:
            case Place::kDiskId: ok = WriteRecord(f); break;
            case Place::kPatch: ok = WriteRecord(f, &frames[depth - 2], kNlayers); break;
            case Place::kLayer: ok = WriteRecord(f, &frames[depth - 2], kNwaves); break;
            case Place::kEnvp: ok = WriteRecord(f, &frames[depth - 2], kNumEnvelopes); break;
            case Place::kHead: frames[depth - 2].counted = f.counted; break;
            case Place::kEnvelope:
                if (!f.envelopeWritten) ok = WriteEnvelope(f, false);
                else if (f.fieldsMissing) ok = Missing(f);
                // A list left out holds no points.
                if (ok && !f.attackSeen) ok = FinishPoints(f, kAttack, 0);
                if (ok && !f.releaseSeen) ok = FinishPoints(f, kRelease, 0);
                break;
            case Place::kError:
                if ((f.seen & 1u << kErrorSize) != 0 && (f.seen & 1u << kErrorChunk) == 0)
                    return Refuse("size stands without chunk: a header's size follows its identifier", false);
                if ((f.seen & 1u << kErrorChunk) != 0) {
                    RecordBytes<kChunkHeaderSize> header{};
                    PutDwordAt<0>(header, f.blockId);
                    PutLongAt<4>(header, f.size);
                    Put(out, header.data(), (f.seen & 1u << kErrorSize) != 0 ? 8 : 4);
                }
                break;
            default: break;
        }
        if (!ok) return false;
        --depth;
        ValueDone();
        return !out.failed;
    }

    bool CloseChunk(Frame& c) {
        if (!c.headerWritten && !WriteChunkHeader(c, false)) return false;
        const Payload payload = PayloadOf(c.kind, c.level);
        for (std::size_t k = 0; k < payload.required; ++k)
            if ((c.seen & 1u << payload.keys[k]) == 0)
                return Refuse(KeyName(Place::kChunk, payload.keys[k]) + " is missing: " + KindName(c) + " holds it", false);
        const std::uint64_t size = Position(out) - c.payloadStart;
        if (SizeComputed(c)) {
            if (size > INT32_MAX)
                return Refuse("the computed size, " + std::to_string(size) + ", does not fit " + RangeText(RangeOf(Type::kLong)), false);
            if (c.sizeSlot.open) PutNumberAt(out, c.sizeSlot.offset, c.sizeSlot.width, static_cast<std::uint32_t>(size));
            c.sizeSlot.open = false;
        } else if (c.givenSize.whole && !(c.kind == ChunkKind::kOther && c.level != Level::kTop) && c.givenSize.value != static_cast<std::int64_t>(size)) {
            TellStale(c.givenSize, PathTo(depth, false) + ".size", "the chunk holds " + Counted(size, "byte", "bytes"));
        }
        return true;
    }

    // The points of an envelope's list, counted as it closes.
    bool FinishPoints(Frame& e, int list, std::uint32_t count) {
        const std::string path = PathTo(static_cast<std::size_t>(&e - frames) + 1, false);
        if (list == kAttack) return FinishCount(e.attackSlot, e.givenAttack, count, kNattack, path, "point", "points");
        return FinishCount(e.releaseSlot, e.givenRelease, count, kNrelease, path, "point", "points");
    }

    bool CloseList() {
        if (refused) return false;
        Frame& f = Top();
        const std::uint32_t count = f.index;
        bool ok = true;
        switch (f.place) {
            case Place::kNestedList: {
                Frame& chunk = frames[depth - 2];
                const std::string path = PathTo(depth - 1, false);
                if (chunk.kind == ChunkKind::kPTCH)
                    ok = FinishCount(chunk.countSlot, chunk.givenCount, count, kNlayers, path + "." + KeyName(Place::kChunk, kPatchKey), "LAYR chunk",
                                     "LAYR chunks");
                if (chunk.kind == ChunkKind::kLAYR)
                    ok = FinishCount(chunk.countSlot, chunk.givenCount, count, kNwaves, path + "." + KeyName(Place::kChunk, kLayerKey), "WAVE chunk",
                                     "WAVE chunks");
                break;
            }
            case Place::kEnvelopes: {
                Frame& chunk = frames[depth - 2];
                ok = FinishCount(chunk.countSlot, chunk.givenCount, count, kNumEnvelopes,
                                 PathTo(depth - 1, false) + "." + KeyName(Place::kChunk, kEnvpKey) + "." + std::string(NameOf<iw_envp, &iw_envp::h>()),
                                 "envelope", "envelopes");
                break;
            }
            case Place::kPointList: {
                Frame& envelope = frames[depth - 3];
                const int list = envelope.key;
                (list == kAttack ? envelope.attackSeen : envelope.releaseSeen) = true;
                ok = FinishPoints(envelope, list, count);
                break;
            }
            case Place::kPoint: {
                if (count != 2) return Refuse("a point is two words, not " + std::to_string(count), false);
                RecordBytes<kEnvPointSize> point{};
                PutWordAt<0>(point, f.point[0]);
                PutWordAt<2>(point, f.point[1]);
                Put(out, point.data(), point.size());
                break;
            }
            default: break;
        }
        if (!ok) return false;
        --depth;
        ValueDone();
        return !out.failed;
    }

    // ---- The reader's handler ----

    bool Null() { return OnValue(Value{Value::kNull}); }
    bool Bool(bool) { return OnValue(Value{Value::kBool}); }
    bool Whole(std::int64_t n) { return OnValue(Value{Value::kNumber, DocNumber{DocNumber::kWhole, n, n < 0}}); }
    bool Int(int i) { return Whole(i); }
    bool Uint(unsigned u) { return Whole(u); }
    bool Int64(std::int64_t i) { return Whole(i); }
    bool Uint64(std::uint64_t u) {
        return u > INT64_MAX ? OnValue(Value{Value::kNumber, DocNumber{DocNumber::kHuge, 0, false}}) : Whole(static_cast<std::int64_t>(u));
    }
    // A number the reader takes for a double (a point, an exponent, more digits than 64 bits hold)
    // is taken again exactly as it is written: a whole number however it is spelt.
    bool Double(double) {
        if (doc.overlong) return false;  // cut where it passed its longest: refused as that
        char text[2 * kLongestNumber];
        return OnValue(Value{Value::kNumber, ReadNumber(doc.NumberText(text))});
    }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // never: numbers come as numbers
    bool String(const char* s, rapidjson::SizeType n, bool) { return OnValue(Value{Value::kString, {}, std::string_view(s, n)}); }
    bool StartObject() { return Open(false); }
    bool Key(const char* s, rapidjson::SizeType n, bool) { return OnKey(std::string_view(s, n)); }
    bool EndObject(rapidjson::SizeType) { return CloseObject(); }
    bool StartArray() { return Open(true); }
    bool EndArray(rapidjson::SizeType) { return CloseList(); }
};

// The reader's memory for the string or number it is reading, and the objects open. It never
// holds more than the longest string a key may hold, but where even that cannot be had, the run
// fails as any failure of the system (the reader would take a null for memory): as operator new
// does, through the handler the run has set for it, or else by std::bad_alloc.
struct ReaderMemory {
    [[maybe_unused]] static constexpr bool kNeedFree = true;
    static void NoMemory() {
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
    void* Malloc(std::size_t size) {
        if (size == 0) return nullptr;
        void* p = nullptr;
        while ((p = std::malloc(size)) == nullptr) NoMemory();
        return p;
    }
    void* Realloc(void* original, std::size_t, std::size_t size) {
        if (size == 0) {
            std::free(original);
            return nullptr;
        }
        void* p = nullptr;
        while ((p = std::realloc(original, size)) == nullptr) NoMemory();
        return p;
    }
    static void Free(void* p) { std::free(p); }
};

}  // namespace

int BuildFFF(std::FILE* doc, const char* docName, FileWriter& out, std::FILE* diagnostics, Sizes sizes) {
    DocStream docStream{};
    docStream.Begin(doc);
    Builder builder(docStream, out, docName, diagnostics, sizes);
    const auto refuse = [&](const DocPlace& at, const std::string& what) {
        builder.Tell(at, what);
        return 1;
    };
    if (docStream.error != 0) {
        TellSystemFailure(diagnostics, "read", docName, docStream.error);
        return 2;
    }
    if (!docStream.encoding.empty())
        return refuse(DocPlace{},
                      "the document: written in " + std::string(docStream.encoding) + ", where velmidor reads UTF-8, as --json writes it");
    docStream.stringLimit = kLongestOther;
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ReaderMemory> reader;
    constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;
    const rapidjson::ParseResult parsed = reader.Parse<kFlags>(docStream, builder);
    if (docStream.error != 0) {
        TellSystemFailure(diagnostics, "read", docName, docStream.error);
        return 2;
    }
    if (out.failed) return 2;
    if (docStream.overlong && !builder.refused) builder.RefuseOverlong();
    if (builder.refused) return refuse(builder.refusedAt, builder.refusal);
    if (parsed.IsError() && parsed.Code() == rapidjson::kParseErrorNumberTooBig) {
        builder.RefuseHugeNumber();
        return refuse(docStream.Locate(parsed.Offset()), builder.refusal);
    }
    if (parsed.IsError()) {
        // Where a key was to come (inside one, or behind a value), the path is the object's: the
        // key before it is no part of the fault.
        const int rawControl = docStream.RawControlHere();
        return refuse(docStream.Locate(parsed.Offset()), builder.Path(!builder.KeyNext()) + ": " + ParseErrorText(parsed.Code(), rawControl));
    }
    // Behind the document, only blanks.
    while (docStream.Peek() == ' ' || docStream.Peek() == '\t' || docStream.Peek() == '\n' || docStream.Peek() == '\r')
        docStream.Take();
    if (docStream.error != 0) {
        TellSystemFailure(diagnostics, "read", docName, docStream.error);
        return 2;
    }
    if (docStream.Tell() != docStream.start + docStream.count) {
        const char next = docStream.Peek();
        if (next == '{' || next == '[')
            return refuse(docStream.Here(), "a second document begins here: DOC holds one document, of one file");
        return refuse(docStream.Here(), "'" + std::string(1, next) + "' stands behind the document: DOC holds one document, and nothing but blanks behind it");
    }
    return FinishWriter(out) ? 0 : 2;
}
