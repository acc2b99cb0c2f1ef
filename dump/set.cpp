// The edit of --set. IN is walked once by a teller that follows the document of --json as the
// walk makes it, with its paths, and finds there what each edit's path names: a run of IN's
// bytes (a field of a record, a record, a header's identifier or size, the reported size, a text,
// a list of points or a point, bytes passed over or behind the walk) and the sizes and counts
// around it. Then each value is read into the bytes it stands for, as the builder reads a value
// of a document, and IN is copied to OUT with those runs replaced: a size or count around a run
// whose length an edit changes is made what its chunk or list holds with the edit.
#include "set.hpp"

#include <rapidjson/reader.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "../system/diagnostics.hpp"
#include "../writer/keys.hpp"
#include "../writer/values.hpp"
#include "held.hpp"
#include "walk.hpp"

namespace {

using namespace dockeys;

// ---- The edits as given ----------------------------------------------------------------------

// A step of a path: a key of an object, or a place in a list.
struct Step {
    std::string key;
    std::uint32_t index = 0;
    bool isIndex = false;
};

// A JSON value as an edit gives it, numbers as they are spelt.
struct JsonNode {
    enum Kind : std::uint8_t { kNull, kBool, kNumber, kString, kObject, kList } kind = kNull;
    std::string text;               // a number's spelling, a string's characters
    std::vector<std::string> keys;  // an object's, beside its values
    std::vector<JsonNode> values;   // an object's values, a list's elements
};

// Deeper than any value of a document goes.
constexpr std::size_t kDeepestValue = 8;

// Makes the JsonNode of a value from the reader's events.
struct NodeMaker {
    JsonNode root;
    std::vector<JsonNode*> open;
    bool started = false;
    bool tooDeep = false;

    JsonNode& Next() {
        if (open.empty()) {
            started = true;
            return root;
        }
        JsonNode* top = open.back();
        top->values.emplace_back();
        return top->values.back();
    }
    bool Scalar(JsonNode::Kind kind, std::string_view text = {}) {
        JsonNode& node = Next();
        node.kind = kind;
        node.text = std::string(text);
        return true;
    }
    bool Null() { return Scalar(JsonNode::kNull); }
    bool Bool(bool) { return Scalar(JsonNode::kBool); }
    bool Int(int) { return false; }  // never: numbers come as their spelling
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return Scalar(JsonNode::kNumber, std::string_view(s, n)); }
    bool String(const char* s, rapidjson::SizeType n, bool) { return Scalar(JsonNode::kString, std::string_view(s, n)); }
    bool Open(JsonNode::Kind kind) {
        if (open.size() == kDeepestValue) {
            tooDeep = true;
            return false;
        }
        JsonNode& node = Next();
        node.kind = kind;
        open.push_back(&node);
        return true;
    }
    bool StartObject() { return Open(JsonNode::kObject); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        open.back()->keys.emplace_back(s, n);
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        open.pop_back();
        return true;
    }
    bool StartArray() { return Open(JsonNode::kList); }
    bool EndArray(rapidjson::SizeType) {
        open.pop_back();
        return true;
    }
};

// What a path names, once the walk has found it.
enum class Names : std::uint8_t {
    kUnknown,  // not found yet
    kRefused,  // nothing that can be set: told in refusal
    kNumber,   // a field of a record, a size, the reported size
    kRecord,   // a record, or a record inside one (an id, an LFO, the envp header)
    kName,     // a chunk identifier
    kText,     // a CPRT text, a DATA name
    kPoints,   // a list of points
    kPoint,    // one point
    kBytes,    // a list of bytes in hexadecimal: a skip's, the rest's
    kHex,      // one text of such a list, or the bytes of a point the file ends inside
};

struct Edit {
    std::vector<Step> steps;
    JsonNode value;
    std::string refusal;
    // What the walk found: the bytes of IN that the value stands for.
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    const FieldInfo* fields = nullptr;     // of a record
    std::size_t fieldCount = 0;
    std::string old;                       // a record's bytes in IN, whose counts stay where the value leaves them out
    std::size_t hexLimit = 0;              // the most bytes of one text in hexadecimal
    std::vector<int> chain;                // the sizes around it, fitted where its length changes
    int setsFit = -1;                      // a size or count set as given: its fit
    int listCount = -1;                    // a list of points: the count of it
    std::uint32_t oldElements = 0;         // the points it held
    // The value read.
    std::uint32_t newElements = 0;
    std::string bytes;
    std::int64_t number = 0;
    std::size_t order = 0;                 // in the order the walk found them
    Names names = Names::kUnknown;
    Type type = Type::kNumber;             // of a number
    Level level = Level::kTop;             // an identifier's: where it stands, and the kind it makes
    Kind kind = Kind::kUnknown;
    bool framed = false;                   // a record that stands on its own: offset and present are its keys
    bool dataName = false;                 // a text: a DATA chunk's name
    bool checksKind = false;               // an identifier: the kind it makes must stay
};

// A size or count of IN, fitted where an edit changes what it holds, told where it is set as
// given and is not what it holds.
struct Fit {
    std::string path;
    std::uint64_t at = 0;
    std::size_t width = 4;
    Type type = Type::kLong;
    std::int64_t given = 0;
    std::int64_t held = 0;          // what it holds in IN: bytes, or the elements of its list
    bool setAgainst = false;        // held is known, and the size or count is held to it
    std::string_view holds;         // "the chunk holds", "its list holds"
    std::string_view one;           // "byte", "LAYR chunk", ...
    std::string_view many;
    std::int64_t delta = 0;         // what the edits change of what it holds
    int setBy = -1;                 // the edit that sets it as given
};

std::string PathOf(const std::vector<Step>& steps, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count && i < steps.size(); ++i) {
        if (steps[i].isIndex) {
            path += '[' + std::to_string(steps[i].index) + ']';
        } else {
            if (!path.empty()) path += '.';
            path += steps[i].key;
        }
    }
    return path;
}

// A path: keys joined by '.', a list's key followed by [N].
bool ReadPath(std::string_view text, std::vector<Step>& steps) {
    std::size_t i = 0;
    const auto key = [&] {
        const std::size_t from = i;
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_')) ++i;
        if (i == from) return false;
        steps.push_back(Step{std::string(text.substr(from, i - from))});
        return true;
    };
    if (!key()) return false;
    while (i < text.size()) {
        if (text[i] == '.') {
            ++i;
            if (!key()) return false;
        } else if (text[i] == '[') {
            ++i;
            std::uint64_t index = 0;
            const std::size_t from = i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9' && index <= UINT32_MAX) index = index * 10 + static_cast<unsigned>(text[i++] - '0');
            if (i == from || index > UINT32_MAX || i == text.size() || text[i] != ']') return false;
            ++i;
            steps.push_back(Step{{}, static_cast<std::uint32_t>(index), true});
        } else {
            return false;
        }
    }
    return true;
}

// What is wrong with an edit as given, or nothing.
std::string ReadEdit(const std::string& given, Edit& edit) {
    const std::size_t equals = given.find('=');
    if (equals == std::string::npos) return "'" + given + "': an edit is PATH=VALUE, as chunks[3].patches[0].patch.bank=2";
    const std::string_view path(given.data(), equals);
    if (!ReadPath(path, edit.steps))
        return "'" + std::string(path) + "': not a path of the document: keys joined by '.', a list's key followed by [N], as " +
               "chunks[3].patches[0].layers[1].layer.pan";
    const std::string where = PathOf(edit.steps, edit.steps.size());
    NodeMaker maker;
    rapidjson::Reader reader;
    rapidjson::StringStream value(given.c_str() + equals + 1);
    constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
    const rapidjson::ParseResult parsed = reader.Parse<kFlags>(value, maker);
    if (maker.tooDeep) return where + ": the value is nested too deep";
    const std::string_view text(given.c_str() + equals + 1);
    if (parsed.IsError() && parsed.Code() == rapidjson::kParseErrorNumberTooBig) {
        // A number alone, whose exponent the reader takes for too large, is refused by the type
        // of what it is set to, as the builder refuses it.
        if (text.find_first_not_of("0123456789+-.eE") == std::string_view::npos) {
            edit.value.kind = JsonNode::kNumber;
            edit.value.text = std::string(text);
            return {};
        }
        return where + ": a number too large to be read";
    }
    if (parsed.IsError()) {
        if (parsed.Code() == rapidjson::kParseErrorStringInvalidEncoding)
            return where + ": the value holds a byte that is no part of a UTF-8 character: a text is written in UTF-8, a character for each byte";
        // A control character standing raw in a text, the likeliest fault in a string.
        int rawControl = -1;
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20) {
                rawControl = static_cast<unsigned char>(c);
                break;
            }
        std::string fault = where + ": the value is " + ParseErrorText(parsed.Code(), rawControl);
        if (rawControl >= 0) fault = where + ": " + ParseErrorText(parsed.Code(), rawControl);
        if (parsed.Code() == rapidjson::kParseErrorValueInvalid)
            fault += " (a value is written as JSON, a text in double quotes: " + where + "='\"...\"')";
        return fault;
    }
    edit.value = std::move(maker.root);
    return {};
}

// The value of node as the builder's checks take it.
Value ValueOf(const JsonNode& node) {
    switch (node.kind) {
        case JsonNode::kNull: return Value{Value::kNull};
        case JsonNode::kBool: return Value{Value::kBool};
        case JsonNode::kNumber: return Value{Value::kNumber, ReadNumber(node.text)};
        default: return Value{Value::kString, {}, node.text};
    }
}

// "an object", "a list", or what a scalar is.
std::string FoundName(const JsonNode& node) {
    if (node.kind == JsonNode::kObject) return "an object";
    if (node.kind == JsonNode::kList) return "a list";
    return std::string(FormName(ValueOf(node).form));
}

// ---- Finding what the paths name -------------------------------------------------------------

constexpr std::size_t kBytesPerHexText = 65536;

// An object of the document open where the walk has got to.
struct Frame {
    enum What : std::uint8_t { kDocument, kChunk, kEnvelope } what = kDocument;
    Kind kind = Kind::kUnknown;
    Level level = Level::kTop;
    std::size_t consumed = 0;   // the steps of a path that lead to it
    std::vector<int> alive;     // the edits whose paths lead through it
    std::uint32_t elements = 0; // of the list it holds
    int fit = -1;               // its size, the reported size
    int countFit = -1;          // the count of its list
    ChunkAt header{};
    // An envelope's list of points being read.
    std::uint64_t pointsAt = 0;
    std::uint32_t points = 0;
    int attackFit = -1;
    int releaseFit = -1;
};

// The key of the list a chunk of kind holds.
std::string_view ListKey(Kind kind) {
    switch (kind) {
        case Kind::kENVP: return "envelopes";
        case Kind::kPROG: return "patches";
        case Kind::kPTCH: return "layers";
        case Kind::kLAYR: return "waves";
        default: return {};
    }
}


// What the list at path holds: "chunks[3].patches holds 2 chunks, chunks[3].patches[0] and
// chunks[3].patches[1]".
std::string Elements(const std::string& path, std::uint64_t count, std::string_view one, std::string_view many) {
    if (count == 0) return path + " is empty";
    std::string text = path + " holds " + Counted(count, one, many) + ", " + path + "[0]";
    if (count == 2) text += " and " + path + "[1]";
    if (count > 2) text += " to " + path + "[" + std::to_string(count - 1) + "]";
    return text;
}

// "a, b and c".
std::string Listed(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

struct Locator {
    static constexpr bool kTellsSkippedBytes = false;

    std::vector<Edit>& edits;
    std::vector<Fit>& fits;
    std::vector<Frame> frames;
    FffStream* fr = nullptr;
    std::size_t found = 0;
    std::uint64_t fileEnd = 0;
    bool headerRead = false;

    Locator(std::vector<Edit>& e, std::vector<Fit>& f) : edits(e), fits(f) {}

    // ---- Paths ----

    static const Step* StepAt(const Edit& e, std::size_t i) { return i < e.steps.size() ? &e.steps[i] : nullptr; }
    static bool KeyAt(const Edit& e, std::size_t i, std::string_view key) {
        const Step* s = StepAt(e, i);
        return s != nullptr && !s->isIndex && s->key == key;
    }
    static bool IndexAt(const Edit& e, std::size_t i, std::uint32_t index) {
        const Step* s = StepAt(e, i);
        return s != nullptr && s->isIndex && s->index == index;
    }
    bool Open(const Edit& e) const { return e.names == Names::kUnknown; }

    void Refuse(Edit& e, const std::string& why) {
        e.names = Names::kRefused;
        e.refusal = why;
    }
    // The path names nothing: what is there instead.
    void NamesNothing(Edit& e, const std::string& there) { Refuse(e, PathOf(e.steps, e.steps.size()) + ": names nothing: " + there); }
    void NotWritten(Edit& e, std::size_t at, std::string_view why) {
        Refuse(e, PathOf(e.steps, at + 1) + ": " + std::string(why) + ", not a value of the file: --set sets what the file holds");
    }
    void Found(Edit& e, Names names, std::uint64_t from, std::uint64_t to) {
        e.names = names;
        e.from = from;
        e.to = to;
        e.order = found++;
        for (const Frame& f : frames)
            if (f.fit >= 0) e.chain.push_back(f.fit);
    }

    Frame& Innermost() { return frames.back(); }

    // The edits of the open object at depth, all of whose path lies behind it (the rest are in
    // the objects inside it).
    template <typename Each>
    void ForAlive(Frame& f, Each&& each) {
        for (const int i : f.alive)
            if (Open(edits[static_cast<std::size_t>(i)])) each(edits[static_cast<std::size_t>(i)]);
    }

    int NewFit(std::string path, std::uint64_t at, std::size_t width, Type type, std::int64_t given, std::string_view holds,
               std::string_view one, std::string_view many) {
        Fit fit;
        fit.path = std::move(path);
        fit.at = at;
        fit.width = width;
        fit.type = type;
        fit.given = given;
        fit.holds = holds;
        fit.one = one;
        fit.many = many;
        fits.push_back(fit);
        return static_cast<int>(fits.size() - 1);
    }

    // A chunk of the list of the innermost object, as its element number index.
    void Enter(const ChunkAt& chunk, Kind kind, Level level) {
        Frame& around = Innermost();
        const std::uint32_t index = around.elements++;
        Frame f;
        f.what = Frame::kChunk;
        f.kind = kind;
        f.level = level;
        f.header = chunk;
        f.consumed = around.consumed + 2;
        const std::string_view listKey = around.what == Frame::kDocument ? "chunks" : ListKey(around.kind);
        ForAlive(around, [&](Edit& e) {
            if (!KeyAt(e, around.consumed, listKey)) return;
            if (IndexAt(e, around.consumed + 1, index)) f.alive.push_back(static_cast<int>(&e - edits.data()));
        });
        if (!f.alive.empty()) {
            const std::string path = PathOf(edits[static_cast<std::size_t>(f.alive[0])].steps, f.consumed);
            f.fit = NewFit(path + ".size", chunk.offset + 4, 4, Type::kLong, chunk.size, "the chunk holds", "byte", "bytes");
        }
        frames.push_back(std::move(f));
        Frame& c = Innermost();
        ForAlive(c, [&](Edit& e) { HeaderStep(c, e); });
    }

    // The keys of a chunk of kind as --json writes them.
    static std::vector<std::string_view> ChunkKeys(Kind kind) {
        std::vector<std::string_view> keys{"offset", "chunk", "size"};
        const Payload payload = PayloadOf(kind);
        for (std::size_t k = 0; k < payload.count; ++k) keys.push_back(kChunkKeys[payload.keys[k]].name);
        return keys;
    }

    // What a path says of the chunk c it has led to, where that lies in the chunk's header or is
    // a key it cannot hold.
    void HeaderStep(Frame& c, Edit& e) {
        const std::size_t at = c.consumed;
        const std::string path = PathOf(e.steps, at);
        const Step* s = StepAt(e, at);
        if (s == nullptr) {
            Refuse(e, path + ": names a whole chunk: --set sets the values of its records, its texts, points and bytes, one path each");
            return;
        }
        if (s->isIndex) {
            NamesNothing(e, path + " is a chunk, not a list");
            return;
        }
        const bool last = at + 1 == e.steps.size();
        if (s->key == "chunk" || s->key == "size") {
            if (!last) {
                NamesNothing(e, PathOf(e.steps, at + 1) + " is a value, which holds nothing more");
            } else if (s->key == "chunk") {
                if (c.header.present < 4) {
                    NamesNothing(e, "the file ends inside the identifier of " + path);
                    return;
                }
                Found(e, Names::kName, c.header.offset, c.header.offset + 4);
                e.checksKind = true;
                e.level = c.level;
                e.kind = c.kind;
            } else {
                if (c.header.present < kChunkHeaderSize) {
                    NamesNothing(e, "the file ends inside the size of " + path);
                    return;
                }
                Found(e, Names::kNumber, c.header.offset + 4, c.header.offset + kChunkHeaderSize);
                e.type = Type::kLong;
                e.setsFit = c.fit;
                if (!e.chain.empty()) e.chain.pop_back();  // the size itself, which is set as given
            }
            return;
        }
        if (s->key == "offset") {
            NotWritten(e, at, "where the chunk stands in the file");
            return;
        }
        if (s->key == "present") {
            NotWritten(e, at, "how much of the chunk's header the file holds");
            return;
        }
        if (s->key == "expected" && c.kind == Kind::kUnexpected) {
            NotWritten(e, at, "the chunk the walk expected in its place");
            return;
        }
        const Payload payload = PayloadOf(c.kind);
        for (std::size_t k = 0; k < payload.count; ++k)
            if (kChunkKeys[payload.keys[k]].name == s->key) return;  // found further on
        NamesNothing(e, path + " is " + std::string(KindText(c.kind, c.level)) + ", which holds " + Listed(ChunkKeys(c.kind)));
    }

    // A path that leads into the record of kind key that the innermost chunk holds.
    template <typename Record>
    void InRecord(const RecordAt<Record>& record, std::string_view key, bool framed, int countFit = -1) {
        Frame& c = Innermost();
        ForAlive(c, [&](Edit& e) {
            if (KeyAt(e, c.consumed, key)) IntoRecord<Record>(e, c.consumed + 1, record, framed, countFit);
        });
    }

    // Follows the steps of e from at into the fields of a record at offset, of which the file
    // holds present bytes.
    template <typename Record>
    void IntoRecord(Edit& e, std::size_t at, const RecordAt<Record>& record, bool framed, int countFit) {
        const FieldInfo* fields = FieldInfos<Record>::kFields.data();
        std::size_t count = kFieldCount<Record>;
        std::uint64_t offset = 0;
        std::size_t width = Layout<Record>::kSize;
        Type type = Type::kObject;
        bool counted = false;
        bool top = true;  // no field taken yet
        for (; at < e.steps.size(); ++at, top = false) {
            const Step& s = e.steps[at];
            const std::string path = PathOf(e.steps, at);
            if (type != Type::kObject || s.isIndex) {
                NamesNothing(e, path + (type != Type::kObject ? " is a value, which holds nothing more" : " is a record, not a list"));
                return;
            }
            if (framed && top && (s.key == "offset" || s.key == "present")) {
                NotWritten(e, at, s.key == "offset" ? "where the record stands in the file" : "how much of the record the file holds");
                return;
            }
            const FieldInfo* field = nullptr;
            for (std::size_t k = 0; k < count; ++k)
                if (fields[k].name == s.key) field = &fields[k];
            if (field == nullptr) {
                std::vector<std::string_view> names;
                for (std::size_t k = 0; k < count; ++k) names.push_back(fields[k].name);
                NamesNothing(e, path + " is " + (top ? "the record " + std::string(Layout<Record>::kName) : "a record") +
                                        ", which holds " + Listed(names));
                return;
            }
            offset += field->offset;
            counted = field->role == Role::kCount;
            if (field->nested != nullptr) {
                width = 0;
                for (std::size_t k = 0; k < field->nestedCount; ++k) width = std::max<std::size_t>(width, field->nested[k].offset + WidthOfType(field->nested[k].type));
                fields = field->nested;
                count = field->nestedCount;
            } else {
                width = WidthOfType(field->type);
                type = TypeOf(field->type);
            }
        }
        if (offset + width > record.present) {
            NamesNothing(e, "the file ends inside the record " + std::string(Layout<Record>::kName) + ", " + std::to_string(record.present) +
                                    " of its " + std::to_string(Layout<Record>::kSize) + " bytes, before the end of " + PathOf(e.steps, e.steps.size()));
            return;
        }
        const std::uint64_t from = record.offset + offset;
        if (type == Type::kObject) {
            Found(e, Names::kRecord, from, from + width);
            e.fields = fields;
            e.fieldCount = count;
            e.framed = framed && top;
            const RecordBytes<Layout<Record>::kSize> bytes = Encode(record.value);
            e.old.assign(reinterpret_cast<const char*>(bytes.data()) + offset, width);
        } else {
            Found(e, Names::kNumber, from, from + width);
            e.type = type;
            if (counted) e.setsFit = countFit;
        }
    }

    static std::size_t WidthOfType(FieldType type) {
        switch (type) {
            case FieldType::kDword: return 4;
            case FieldType::kInt:
            case FieldType::kWord: return 2;
            default: return 1;
        }
    }

    // A text of the innermost chunk: its CPRT text or its DATA name.
    void InText(std::string_view key, std::uint64_t offset, std::size_t length, bool name) {
        Frame& c = Innermost();
        ForAlive(c, [&](Edit& e) {
            if (!KeyAt(e, c.consumed, key)) return;
            if (c.consumed + 1 != e.steps.size()) {
                NamesNothing(e, PathOf(e.steps, c.consumed + 1) + " is a text, which holds nothing more");
                return;
            }
            Found(e, Names::kText, offset, offset + length);
            e.dataName = name;
        });
    }

    // A list of bytes in hexadecimal (a skip's, the rest's) under key at of e, over the bytes
    // from offset on.
    void InBytes(Edit& e, std::size_t at, std::uint64_t offset, std::uint64_t length, bool fitted) {
        const std::string path = PathOf(e.steps, at);
        const Step* s = StepAt(e, at);
        if (s == nullptr) {
            Refuse(e, path + ": names what holds bytes: they are set as " + path + ".bytes");
            return;
        }
        if (s->isIndex || (s->key != "bytes" && s->key != "offset" && s->key != "count" && s->key != "present")) {
            NamesNothing(e, path + " holds offset, " + (fitted ? "count, " : "") + "bytes" + (fitted ? " and present" : ""));
            return;
        }
        if (s->key != "bytes") {
            NotWritten(e, at, s->key == "offset" ? "where the bytes stand in the file" : s->key == "count" ? "how many bytes the chunk's size leaves for them" : "how many of them the file holds");
            return;
        }
        const Step* piece = StepAt(e, at + 1);
        if (piece == nullptr) {
            Found(e, Names::kBytes, offset, offset + length);
        } else if (!piece->isIndex || at + 2 != e.steps.size()) {
            NamesNothing(e, PathOf(e.steps, at + 1) + " is a list of texts of bytes: " + PathOf(e.steps, at + 1) + "[N]");
            return;
        } else if (std::uint64_t{piece->index} * kBytesPerHexText >= length) {
            NamesNothing(e, Elements(PathOf(e.steps, at + 1), (length + kBytesPerHexText - 1) / kBytesPerHexText, "text", "texts"));
            return;
        } else {
            const std::uint64_t from = offset + std::uint64_t{piece->index} * kBytesPerHexText;
            Found(e, Names::kHex, from, std::min(from + kBytesPerHexText, offset + length));
            e.hexLimit = kBytesPerHexText;
        }
        if (!fitted) e.chain.clear();  // the rest lies behind every chunk
    }

    // ---- The walk's facts ----

    void Start(FffStream& stream) {
        fr = &stream;
        Frame d;
        for (std::size_t i = 0; i < edits.size(); ++i)
            if (Open(edits[i])) d.alive.push_back(static_cast<int>(i));
        frames.push_back(std::move(d));
    }
    void OpenFailed(int) {}
    void ReadFailed(std::uint64_t, int) {}
    int Finish(int status) {
        fr = nullptr;
        Frame& d = frames.front();
        ForAlive(d, [&](Edit& e) {
            const Step& s = e.steps[0];
            if (s.key == "chunks") {
                const Step* place = StepAt(e, 1);
                if (!headerRead) NamesNothing(e, "IN is no FFF file, and its document holds no chunks");
                else if (place == nullptr) Refuse(e, "chunks: names the list of chunks: --set sets the values of each, one path each, as chunks[0].size");
                else if (!place->isIndex) NamesNothing(e, "chunks is a list: chunks[N]");
                else NamesNothing(e, Elements("chunks", d.elements, "chunk", "chunks"));
            } else if (s.key == "reported_size") {
                NamesNothing(e, "IN is no FFF file, and its document holds no reported size");
            } else if (s.key == "error" || s.key == "rest") {
                NamesNothing(e, "the document holds no " + s.key);
            } else if (s.key == "format" || s.key == "version" || s.key == "path" || s.key == "end" || s.key == "status" || s.key == "failure") {
                NotWritten(e, 0, "what --json tells of the file");
            } else {
                NamesNothing(e, "the document holds format, version, path, reported_size, chunks, end, error, rest and status");
            }
        });
        return status;
    }

    void Header(const ChunkAt& file) {
        headerRead = true;
        Frame& d = Innermost();
        if (d.alive.empty()) return;
        d.fit = NewFit("reported_size", 4, 4, Type::kLong, file.size, "the chunks hold", "byte", "bytes");
        ForAlive(d, [&](Edit& e) {
            if (!KeyAt(e, 0, "reported_size")) return;
            if (e.steps.size() != 1) {
                NamesNothing(e, "reported_size is a value, which holds nothing more");
                return;
            }
            Found(e, Names::kNumber, 4, kChunkHeaderSize);
            e.type = Type::kLong;
            e.setsFit = d.fit;
            e.chain.clear();
        });
    }

    // Whatever the file holds from offset on, behind where the walk stopped.
    void Rest(std::uint64_t offset) {
        while (SkipBytes(*fr, 0x80000000u) != 0) {}
        fileEnd = Position(*fr);
        Frame& d = frames.front();
        ForAlive(d, [&](Edit& e) {
            if (!KeyAt(e, 0, "rest")) return;
            if (fileEnd > offset) InBytes(e, 1, offset, fileEnd - offset, false);
        });
    }

    void Stopped(Stop, const ChunkAt& at) {
        Frame& d = frames.front();
        ForAlive(d, [&](Edit& e) {
            if (!KeyAt(e, 0, "error")) return;
            const Step* s = StepAt(e, 1);
            if (s == nullptr) {
                Refuse(e, "error: names the header where the walk stopped: --set sets its chunk and its size, one path each");
            } else if (!s->isIndex && s->key == "chunk" && at.present >= 4 && e.steps.size() == 2) {
                Found(e, Names::kName, at.offset, at.offset + 4);
                e.chain.clear();
            } else if (!s->isIndex && s->key == "size" && at.present == kChunkHeaderSize && e.steps.size() == 2) {
                Found(e, Names::kNumber, at.offset + 4, at.offset + kChunkHeaderSize);
                e.type = Type::kLong;
                e.chain.clear();
            } else if (!s->isIndex && (s->key == "offset" || s->key == "text")) {
                NotWritten(e, 1, s->key == "offset" ? "where the header stands in the file" : "the dump's text for the error");
            } else {
                std::vector<std::string_view> keys{"offset"};
                if (at.present >= 4) keys.emplace_back("chunk");
                if (at.present == kChunkHeaderSize) keys.emplace_back("size");
                keys.emplace_back("text");
                NamesNothing(e, "error holds " + Listed(keys));
            }
        });
        Rest(at.offset + HeaderBytesTold(at));
    }
    void End(std::uint64_t offset) {
        Frame& d = frames.front();
        if (d.fit >= 0) {
            fits[static_cast<std::size_t>(d.fit)].held = static_cast<std::int64_t>(offset - kChunkHeaderSize);
            fits[static_cast<std::size_t>(d.fit)].setAgainst = true;
        }
        Rest(offset);
    }

    void Chunk(const ChunkAt& chunk) {
        const Kind kind = KindOf(Level::kTop, chunk.blockId);
        Enter(chunk, kind, Level::kTop);
    }
    // A chunk, its list and its skip end at end: what remains of the paths into it names nothing.
    void Leave(std::uint64_t end) {
        Frame& c = Innermost();
        if (c.fit >= 0 && c.header.present == kChunkHeaderSize && c.kind != Kind::kUnexpected) {
            Fit& fit = fits[static_cast<std::size_t>(c.fit)];
            fit.held = static_cast<std::int64_t>(end - c.header.offset - kChunkHeaderSize);
            fit.setAgainst = true;
        }
        if (c.countFit >= 0) fits[static_cast<std::size_t>(c.countFit)].held = c.elements;
        ForAlive(c, [&](Edit& e) {
            const std::size_t at = c.consumed;
            const std::string path = PathOf(e.steps, at);
            const Step& s = e.steps[at];
            const std::string_view listKey = ListKey(c.kind);
            if (s.key == listKey) {
                const Step* place = StepAt(e, at + 1);
                if (place == nullptr) {
                    Refuse(e, PathOf(e.steps, at + 1) + ": names a list: --set sets the values of each of its elements, one path each");
                } else if (!place->isIndex) {
                    NamesNothing(e, PathOf(e.steps, at + 1) + " is a list: " + PathOf(e.steps, at + 1) + "[N]");
                } else {
                    const std::string list = PathOf(e.steps, at + 1);
                    NamesNothing(e, c.kind == Kind::kENVP ? Elements(list, c.elements, "envelope", "envelopes") : Elements(list, c.elements, "chunk", "chunks"));
                }
            } else if (s.key == "skip") {
                NamesNothing(e, path + " holds no skip: no bytes of it are passed over");
            } else {
                NamesNothing(e, "the file ends before " + PathOf(e.steps, at + 1));
            }
        });
        frames.pop_back();
    }
    void ChunkEnd(const ChunkAt&, std::uint64_t end) { Leave(end); }
    void Unknown(const ChunkAt&) {}
    void Skip(std::uint64_t offset, std::int32_t, std::uint32_t passed) {
        Frame& c = Innermost();
        ForAlive(c, [&](Edit& e) {
            if (KeyAt(e, c.consumed, "skip")) InBytes(e, c.consumed + 1, offset, passed, true);
        });
    }

    void Copyright(std::uint64_t offset, std::string_view copyright) { InText("text", offset, copyright.size(), false); }
    void Data(const RecordAt<iw_disk_id>& diskID, std::string_view datName) {
        InRecord(diskID, "disk_id", true);
        InText("name", diskID.offset + diskID.present, datName.size(), true);
    }

    // The count of the list of the innermost chunk, at where in its record.
    int CountFit(std::uint64_t recordOffset, std::size_t present, const CountField& count, std::string_view key, std::string_view one,
                 std::string_view many, std::int64_t given) {
        Frame& c = Innermost();
        if (c.alive.empty() || count.at + count.width > present) return -1;
        const std::string path = PathOf(edits[static_cast<std::size_t>(c.alive[0])].steps, c.consumed) + "." + std::string(key) +
                                 (count.name == "num_envelopes" ? ".h." : ".") + std::string(count.name);
        c.countFit = NewFit(path, recordOffset + count.at, count.width, count.type, given, "its list holds", one, many);
        fits[static_cast<std::size_t>(c.countFit)].setAgainst = true;
        return c.countFit;
    }

    void Envp(const RecordAt<iw_envp>& head) {
        const int count = CountFit(head.offset, head.present, kNumEnvelopes, "envp", "envelope", "envelopes", head.value.h.num_envelopes);
        InRecord(head, "envp", true, count);
    }
    void Envelope(std::int16_t, const RecordAt<iw_envp_record>& record) {
        Frame& around = Innermost();
        const std::uint32_t index = around.elements++;
        Frame f;
        f.what = Frame::kEnvelope;
        f.consumed = around.consumed + 2;
        ForAlive(around, [&](Edit& e) {
            if (KeyAt(e, around.consumed, "envelopes") && IndexAt(e, around.consumed + 1, index)) f.alive.push_back(static_cast<int>(&e - edits.data()));
        });
        frames.push_back(std::move(f));
        Frame& env = Innermost();
        if (env.alive.empty()) return;
        const std::string path = PathOf(edits[static_cast<std::size_t>(env.alive[0])].steps, env.consumed);
        if (record.present >= kNattack.at + kNattack.width) {
            env.attackFit = NewFit(path + ".nattack", record.offset + kNattack.at, kNattack.width, kNattack.type, record.value.nattack,
                                   "its list holds", "point", "points");
            fits[static_cast<std::size_t>(env.attackFit)].setAgainst = true;
        }
        if (record.present >= kNrelease.at + kNrelease.width) {
            env.releaseFit = NewFit(path + ".nrelease", record.offset + kNrelease.at, kNrelease.width, kNrelease.type, record.value.nrelease,
                                    "its list holds", "point", "points");
            fits[static_cast<std::size_t>(env.releaseFit)].setAgainst = true;
        }
        ForAlive(env, [&](Edit& e) {
            const std::size_t at = env.consumed;
            const Step* s = StepAt(e, at);
            if (s == nullptr) {
                Refuse(e, PathOf(e.steps, at) + ": names a whole envelope: --set sets the values of its record and its points, one path each");
                return;
            }
            if (!s->isIndex && (s->key == "attack" || s->key == "release")) return;  // found further on
            // The envelope's object holds its record's fields.
            const std::string_view key = s->isIndex ? std::string_view() : std::string_view(s->key);
            IntoRecord<iw_envp_record>(e, at, record, true, key == "nattack" ? env.attackFit : key == "nrelease" ? env.releaseFit : -1);
        });
    }
    void Points(PointList, std::uint64_t offset, std::int16_t) {
        Frame& env = Innermost();
        env.pointsAt = offset;
        env.points = 0;
    }
    void Point(std::uint16_t, std::uint16_t) { ++Innermost().points; }
    void PointsEnd(PointList list, std::uint64_t end, std::string_view partial) {
        Frame& env = Innermost();
        const int countFit = list == PointList::kAttack ? env.attackFit : env.releaseFit;
        if (countFit >= 0) fits[static_cast<std::size_t>(countFit)].held = env.points;
        const std::string_view key = list == PointList::kAttack ? "attack" : "release";
        ForAlive(env, [&](Edit& e) {
            const std::size_t at = env.consumed;
            if (!KeyAt(e, at, key)) return;
            const std::string path = PathOf(e.steps, at + 1);
            const Step* s = StepAt(e, at + 1);
            if (s == nullptr) {
                Refuse(e, path + ": names a list of points and where it stands: the points are set as " + path + ".points");
                return;
            }
            if (s->isIndex || (s->key != "points" && s->key != "partial" && s->key != "offset")) {
                NamesNothing(e, path + " holds offset, points" + std::string(partial.empty() ? "" : " and partial"));
                return;
            }
            if (s->key == "offset") {
                NotWritten(e, at + 1, "where the points stand in the file");
                return;
            }
            if (s->key == "partial") {
                if (partial.empty()) NamesNothing(e, path + " holds no partial: the file does not end inside a point of it");
                else if (at + 2 != e.steps.size()) NamesNothing(e, PathOf(e.steps, at + 2) + " is a value, which holds nothing more");
                else {
                    Found(e, Names::kHex, end - partial.size(), end);
                    e.hexLimit = 3;
                }
                return;
            }
            const std::uint64_t whole = env.pointsAt + std::uint64_t{kEnvPointSize} * env.points;
            const Step* point = StepAt(e, at + 2);
            if (point == nullptr) {
                Found(e, Names::kPoints, env.pointsAt, whole);
                e.listCount = countFit;
                e.oldElements = env.points;
                return;
            }
            const std::string pointsPath = PathOf(e.steps, at + 2);
            if (!point->isIndex) {
                NamesNothing(e, pointsPath + " is a list: " + pointsPath + "[N]");
                return;
            }
            if (point->index >= env.points) {
                NamesNothing(e, Elements(pointsPath, env.points, "point", "points"));
                return;
            }
            const std::uint64_t from = env.pointsAt + std::uint64_t{kEnvPointSize} * point->index;
            const Step* word = StepAt(e, at + 3);
            if (word == nullptr) {
                Found(e, Names::kPoint, from, from + kEnvPointSize);
            } else if (!word->isIndex || word->index > 1 || at + 4 != e.steps.size()) {
                NamesNothing(e, PathOf(e.steps, at + 3) + " is a point, two words: " + PathOf(e.steps, at + 3) + "[0] and [1]");
            } else {
                const std::uint64_t at = from + std::uint64_t{2} * word->index;
                Found(e, Names::kNumber, at, at + 2);
                e.type = Type::kWord;
            }
        });
    }
    void EnvelopeEnd() {
        Frame& env = Innermost();
        ForAlive(env, [&](Edit& e) { NamesNothing(e, "the file ends before " + PathOf(e.steps, env.consumed + 1)); });
        frames.pop_back();
    }

    void Program(const RecordAt<iw_program>& program) { InRecord(program, "program", true); }
    void NestedChunk(Nested nested, const ChunkAt& chunk) {
        const Level level = nested == Nested::kPatch ? Level::kInProg : nested == Nested::kLayer ? Level::kInPatch : Level::kInLayer;
        Enter(chunk, KindOf(level, chunk.blockId), level);
    }
    void NestedEnd(Nested, std::uint64_t end) { Leave(end); }
    void Unexpected(Nested expected, const ChunkAt& chunk) {
        const Level level = expected == Nested::kPatch ? Level::kInProg : expected == Nested::kLayer ? Level::kInPatch : Level::kInLayer;
        Enter(chunk, Kind::kUnexpected, level);
        Leave(chunk.offset + chunk.present);
    }
    void Patch(const RecordAt<iw_patch>& patch) {
        const int count = CountFit(patch.offset, patch.present, kNlayers, "patch", "LAYR chunk", "LAYR chunks", patch.value.nlayers);
        InRecord(patch, "patch", true, count);
    }
    void Layer(std::int16_t, const RecordAt<iw_layer>& layer) {
        const int count = CountFit(layer.offset, layer.present, kNwaves, "layer", "WAVE chunk", "WAVE chunks", layer.value.nwaves);
        InRecord(layer, "layer", true, count);
    }
    void Wave(std::int16_t, const RecordAt<iw_wave>& wave) { InRecord(wave, "wave", true); }
};

// ---- Reading the values ----------------------------------------------------------------------

// Reads the value of an edit into the bytes it stands for, as the builder reads a value of its
// type; what is wrong with it, with the path to the part at fault, or nothing.
struct ValueReader {
    Edit& e;

    std::string Fault(const std::string& path, const std::string& what) const { return path + ": " + what; }

    bool Integer(const JsonNode& node, Type type, std::int64_t& n, const std::string& path, std::string& fault) const {
        if (node.kind == JsonNode::kObject || node.kind == JsonNode::kList) {
            fault = Fault(path, "expected " + std::string(TypeName(type)) + ", found " + FoundName(node));
            return false;
        }
        std::string what;
        if (IntegerOf(ValueOf(node), type, n, what, [&] { return node.text; })) return true;
        fault = Fault(path, what);
        return false;
    }

    static void Store(std::string& bytes, std::size_t at, std::size_t width, std::int64_t v) {
        for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i) & 0xFFu);
    }

    // A record object into bytes, which hold the record's bytes in IN; Depth counts the records
    // around it in the value (a record nests one more at most: an id, an LFO, the envp header).
    template <int Depth = 0>
    std::string Record(const JsonNode& node, const FieldInfo* fields, std::size_t count, bool framed, std::string& bytes, std::size_t base,
                       const std::string& path) const {
        if (node.kind != JsonNode::kObject) return Fault(path, "expected an object, found " + FoundName(node));
        std::vector<bool> seen(count, false);
        bool offsetSeen = false;
        for (std::size_t k = 0; k < node.keys.size(); ++k) {
            const std::string& key = node.keys[k];
            std::string inner = path;
            inner += '.';
            inner += key;
            const JsonNode& value = node.values[k];
            if (framed && (key == "offset" || key == "present")) {
                if (key == "present") return Fault(inner, "the file holds the record whole here, and --set writes it whole");
                if (offsetSeen) return Fault(inner, "given twice");
                offsetSeen = true;
                std::int64_t n = 0;
                if (std::string fault; !Integer(value, Type::kNumber, n, inner, fault)) return fault;
                continue;
            }
            std::size_t f = count;
            for (std::size_t i = 0; i < count; ++i)
                if (fields[i].name == key) f = i;
            if (f == count) return Fault(inner, "a key that docs/json.md does not name");
            if (seen[f]) return Fault(inner, "given twice");
            seen[f] = true;
            const FieldInfo& field = fields[f];
            if (field.nested != nullptr) {
                if constexpr (Depth == 0) {
                    if (std::string fault = Record<Depth + 1>(value, field.nested, field.nestedCount, false, bytes, base + field.offset, inner);
                        !fault.empty())
                        return fault;
                    continue;
                } else {
                    return Fault(inner, "nested too deep");  // never: no record of the tables nests two deep
                }
            }
            std::int64_t n = 0;
            if (std::string fault; !Integer(value, TypeOf(field.type), n, inner, fault)) return fault;
            Store(bytes, base + field.offset, Locator::WidthOfType(field.type), n);
        }
        for (std::size_t i = 0; i < count; ++i)
            if (!seen[i] && fields[i].role != Role::kCount) return Fault(path, std::string(fields[i].name) + " is missing");
        return {};
    }

    std::string Point(const JsonNode& node, const std::string& path, std::string& bytes) const {
        if (node.kind != JsonNode::kList) return Fault(path, "expected a list, found " + FoundName(node));
        if (node.values.size() != 2) return Fault(path, "a point is two words, not " + std::to_string(node.values.size()));
        for (std::size_t i = 0; i < 2; ++i) {
            std::int64_t n = 0;
            if (std::string fault; !Integer(node.values[i], Type::kWord, n, path + "[" + std::to_string(i) + "]", fault)) return fault;
            bytes += static_cast<char>(n & 0xFF);
            bytes += static_cast<char>(n >> 8 & 0xFF);
        }
        return {};
    }

    std::string Hex(const JsonNode& node, const std::string& path, std::size_t limit, std::string& bytes) const {
        if (node.kind != JsonNode::kString) return Fault(path, "expected a string, found " + FoundName(node));
        if (node.text.size() > 2 * limit)
            return Fault(path, limit == 3 ? std::string("more than the 3 bytes of a point: partial holds the bytes of a point the file ends inside")
                                          : "a text of more than " + std::to_string(limit) + " bytes: a list of bytes holds texts of at most " +
                                                std::to_string(limit) + " bytes, two hexadecimal digits a byte");
        if (std::string fault = HexBytes(node.text, bytes); !fault.empty()) return Fault(path, fault);
        return {};
    }

    std::string Read() const {
        const std::string path = PathOf(e.steps, e.steps.size());
        const JsonNode& v = e.value;
        switch (e.names) {
            case Names::kNumber: {
                std::int64_t n = 0;
                if (std::string fault; !Integer(v, e.type, n, path, fault)) return fault;
                e.number = n;
                e.bytes.assign(e.to - e.from, '\0');
                Store(e.bytes, 0, e.bytes.size(), n);
                return {};
            }
            case Names::kRecord:
                e.bytes = e.old;
                return Record(v, e.fields, e.fieldCount, e.framed, e.bytes, 0, path);
            case Names::kName: {
                if (v.kind == JsonNode::kObject || v.kind == JsonNode::kList) return Fault(path, "expected a string, found " + FoundName(v));
                std::uint32_t blockId = 0;
                if (std::string fault = NameFault(ValueOf(v), blockId); !fault.empty()) return Fault(path, fault);
                if (e.checksKind && KindOf(e.level, blockId) != e.kind) {
                    const ChunkName name = NameOf(blockId);
                    std::string spelt(name.chars, name.size());
                    return Fault(path, "'" + spelt + "' would make " + std::string(KindText(KindOf(e.level, blockId), e.level)) + " of " + std::string(KindText(e.kind, e.level)) +
                                           ", whose bytes the walk would read otherwise: an identifier is set only to one of the same kind");
                }
                e.bytes.assign(4, '\0');
                Store(e.bytes, 0, 4, blockId);
                return {};
            }
            case Names::kText: {
                if (v.kind == JsonNode::kObject || v.kind == JsonNode::kList) return Fault(path, "expected a string, found " + FoundName(v));
                std::string bytes(6 * kLongestTextBytes + v.text.size(), '\0');
                std::size_t length = 0;
                if (v.kind == JsonNode::kString && v.text.size() > 6 * kLongestTextBytes)
                    return Fault(path, e.dataName ? "a name of more than 128 bytes: a DATA chunk holds at most 132, its disk id and 128 bytes of name"
                                                  : "a text of more than 128 bytes: a CPRT chunk holds at most 128");
                if (std::string fault = FileTextFault(ValueOf(v), e.dataName, bytes.data(), length); !fault.empty()) return Fault(path, fault);
                bytes.resize(length);
                e.bytes = bytes;
                return {};
            }
            case Names::kPoints:
                if (v.kind != JsonNode::kList) return Fault(path, "expected a list, found " + FoundName(v));
                for (std::size_t i = 0; i < v.values.size(); ++i)
                    if (std::string fault = Point(v.values[i], path + "[" + std::to_string(i) + "]", e.bytes); !fault.empty()) return fault;
                e.newElements = static_cast<std::uint32_t>(v.values.size());
                return {};
            case Names::kPoint: return Point(v, path, e.bytes);
            case Names::kBytes:
                if (v.kind != JsonNode::kList) return Fault(path, "expected a list, found " + FoundName(v));
                for (std::size_t i = 0; i < v.values.size(); ++i)
                    if (std::string fault = Hex(v.values[i], path + "[" + std::to_string(i) + "]", kBytesPerHexText, e.bytes); !fault.empty()) return fault;
                return {};
            case Names::kHex: return Hex(v, path, e.hexLimit, e.bytes);
            default: return {};
        }
    }
};

// ---- Writing ---------------------------------------------------------------------------------

// A run of IN's bytes that OUT holds otherwise.
struct Replacement {
    std::uint64_t from;
    std::uint64_t to;
    std::string bytes;
    std::size_t order;
};

void Tell(std::FILE* diagnostics, const std::string& what) {
    std::string told = "velmidor: ";
    AppendSafely(told, what);
    told += '\n';
    WriteDiagnostic(diagnostics, told);
}

// Copies in from its start to OUT, the replacements written in place of their runs.
int Copy(const HeldFile& held, const char* inName, const std::vector<Replacement>& replacements, FileWriter& out, std::FILE* diagnostics) {
    if (!SeekHeld(held, 0)) {
        TellSystemFailure(diagnostics, "read", inName, errno);
        return 2;
    }
    std::vector<char> piece(std::size_t{1} << 17);
    std::uint64_t position = 0;
    std::size_t next = 0;
    for (;;) {
        // Up to the next run replaced, or a piece.
        std::uint64_t want = piece.size();
        if (next < replacements.size()) want = std::min<std::uint64_t>(want, replacements[next].from - position);
        if (want == 0) {
            const Replacement& r = replacements[next++];
            Put(out, r.bytes.data(), r.bytes.size());
            // Passes over the bytes it stands for.
            for (std::uint64_t skip = r.to - r.from; skip != 0;) {
                errno = 0;
                const std::size_t got = std::fread(piece.data(), 1, static_cast<std::size_t>(std::min<std::uint64_t>(skip, piece.size())), held.file);
                if (got == 0) {
                    if (std::ferror(held.file) != 0) {
                        TellSystemFailure(diagnostics, "read", inName, errno != 0 ? errno : EIO);
                        return 2;
                    }
                    break;
                }
                skip -= got;
                position += got;
            }
            continue;
        }
        errno = 0;
        const std::size_t got = std::fread(piece.data(), 1, static_cast<std::size_t>(want), held.file);
        if (got != 0) {
            Put(out, piece.data(), got);
            position += got;
            continue;
        }
        if (std::ferror(held.file) != 0) {
            if (errno == EINTR) {
                std::clearerr(held.file);
                continue;
            }
            TellSystemFailure(diagnostics, "read", inName, errno != 0 ? errno : EIO);
            return 2;
        }
        // The end of the file: a run that stands at it (an empty text at the end) is written still.
        while (next < replacements.size()) {
            const Replacement& r = replacements[next++];
            Put(out, r.bytes.data(), r.bytes.size());
        }
        break;
    }
    if (out.failed) return 2;
    return FinishWriter(out) ? 0 : 2;
}

}  // namespace

int SetFFF(std::FILE* in, const char* inName, const std::vector<std::string>& edits, FileWriter& out, std::FILE* diagnostics) {
    std::vector<Edit> parsed(edits.size());
    bool refused = false;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (const std::string fault = ReadEdit(edits[i], parsed[i]); !fault.empty()) {
            Tell(diagnostics, fault);
            refused = true;
        }
    }
    if (refused) return 1;

    HeldFile held;
    int error = 0;
    switch (HoldFile(in, held, error)) {
        case HoldFailure::kNone: break;
        case HoldFailure::kRead:
            TellSystemFailure(diagnostics, "read", inName, error);
            ReleaseFile(held);
            return 2;
        case HoldFailure::kScratch:
            Tell(diagnostics, std::string("cannot make a scratch copy of '") + inName + "': " + std::strerror(error));
            ReleaseFile(held);
            return 2;
    }
    if (held.scratch != nullptr && !SeekHeld(held, 0)) {
        TellSystemFailure(diagnostics, "read", inName, errno);
        ReleaseFile(held);
        return 2;
    }

    // Where each path leads in IN.
    std::vector<Fit> fits;
    Locator locator(parsed, fits);
    FffStream fr = StartStream(held.file);
    locator.Start(fr);
    const int walked = WalkFFF(fr, locator);
    (void)locator.Finish(walked);
    if (fr.error != 0) {
        TellSystemFailure(diagnostics, "read", inName, fr.error);
        ReleaseFile(held);
        return 2;
    }

    // The values, into their bytes.
    for (Edit& e : parsed) {
        if (e.names == Names::kRefused) {
            Tell(diagnostics, e.refusal);
            refused = true;
            continue;
        }
        if (const std::string fault = ValueReader{e}.Read(); !fault.empty()) {
            Tell(diagnostics, fault);
            refused = true;
        }
    }
    // No two edits may set the same bytes.
    std::vector<Edit*> ordered;
    for (Edit& e : parsed)
        if (e.names != Names::kRefused) ordered.push_back(&e);
    std::sort(ordered.begin(), ordered.end(), [](const Edit* a, const Edit* b) { return a->from != b->from ? a->from < b->from : a->order < b->order; });
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        const Edit& a = *ordered[i - 1];
        const Edit& b = *ordered[i];
        if (b.from < a.to || (b.from == a.from && b.to == a.to && a.order == b.order)) {
            const std::string pathA = PathOf(a.steps, a.steps.size());
            const std::string pathB = PathOf(b.steps, b.steps.size());
            Tell(diagnostics, pathB + ": " + (pathA == pathB ? std::string("set twice") : "sets bytes that " + pathA + ", set too, sets"));
            refused = true;
        }
    }
    if (refused) {
        ReleaseFile(held);
        return 1;
    }

    // What the edits change of the sizes and counts around them.
    for (const Edit* e : ordered) {
        const auto delta = static_cast<std::int64_t>(e->bytes.size()) - static_cast<std::int64_t>(e->to - e->from);
        if (delta != 0)
            for (const int f : e->chain) fits[static_cast<std::size_t>(f)].delta += delta;
        if (e->listCount >= 0) fits[static_cast<std::size_t>(e->listCount)].delta += static_cast<std::int64_t>(e->newElements) - e->oldElements;
        if (e->setsFit >= 0 && e->names == Names::kNumber) fits[static_cast<std::size_t>(e->setsFit)].setBy = static_cast<int>(e - parsed.data());
    }
    std::vector<Replacement> replacements;
    replacements.reserve(ordered.size() + fits.size());
    for (const Edit* e : ordered) replacements.push_back(Replacement{e->from, e->to, e->bytes, e->order});
    for (const Fit& fit : fits) {
        if (fit.setBy >= 0) {
            const Edit& e = parsed[static_cast<std::size_t>(fit.setBy)];
            const std::int64_t holds = fit.held + fit.delta;
            const bool agrees = e.number == holds || (fit.type == Type::kInt && e.number <= 0 && holds == 0);
            if (fit.setAgainst && !agrees)
                Tell(diagnostics, fit.path + ": " + std::to_string(e.number) + " written as given; " + std::string(fit.holds) + " " +
                                      Counted(static_cast<std::uint64_t>(std::max<std::int64_t>(holds, 0)), fit.one, fit.many));
            continue;
        }
        if (fit.delta == 0) continue;
        // Where no edit sets it, the size or count is made what it holds with the edits.
        const std::int64_t made = (fit.setAgainst ? fit.held : fit.given) + fit.delta;
        const Range range = RangeOf(fit.type);
        if (made < range.low || made > range.high) {
            Tell(diagnostics, fit.path + ": the computed " + (fit.path == "reported_size" ? std::string("reported size") : fit.path.substr(fit.path.rfind('.') + 1)) +
                                  ", " + std::to_string(made) + ", does not fit " + RangeText(range));
            refused = true;
            continue;
        }
        // Where it was not what it held before, the edit makes it so: told.
        if (fit.setAgainst && fit.given != fit.held && !(fit.type == Type::kInt && fit.given <= 0 && fit.held == 0))
            Tell(diagnostics, fit.path + ": " + std::to_string(fit.given) + " made " + std::to_string(made) + ": " + std::string(fit.holds) + " " +
                                  Counted(static_cast<std::uint64_t>(made), fit.one, fit.many) + " with the edit, and held " +
                                  Counted(static_cast<std::uint64_t>(fit.held), fit.one, fit.many) + " before it, not " + std::to_string(fit.given));
        std::string bytes(fit.width, '\0');
        for (std::size_t i = 0; i < fit.width; ++i) bytes[i] = static_cast<char>(static_cast<std::uint64_t>(made) >> (8 * i) & 0xFFu);
        // A count or size inside a run an edit sets is the edit's.
        bool inside = false;
        for (const Edit* e : ordered) inside = inside || (fit.at < e->to && e->from < fit.at + fit.width);
        if (!inside) replacements.push_back(Replacement{fit.at, fit.at + fit.width, bytes, 0});
    }
    if (refused) {
        ReleaseFile(held);
        return 1;
    }
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.from != b.from ? a.from < b.from : a.order < b.order; });
    const int status = Copy(held, inName, replacements, out, diagnostics);
    ReleaseFile(held);
    return status;
}
