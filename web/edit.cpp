// The value is found by RapidJSON's SAX reader, which says where in the document each key and
// value ends; the document is the compact one --json writes, so a key's text and the colon behind
// it stand where the key ends.
#include "edit.hpp"

#include <rapidjson/reader.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "../writer/keys.hpp"

namespace {

// The document as the reader takes it, one character at a time, where the handler sees how far
// it has got. (The reader works on a copy of a stream that its traits let it copy, RapidJSON's own
// string stream among them, and the handler would see the start still.)
struct Tracked {
    using Ch = char;
    const char* src;
    const char* head;
    Ch Peek() const { return *src; }
    Ch Take() { return *src++; }
    std::size_t Tell() const { return static_cast<std::size_t>(src - head); }
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }
};

struct Range {
    std::size_t from;
    std::size_t to;
};

// An object open where the reader has got to.
struct Open {
    bool object = false;
    bool chunk = false;        // it holds a chunk key: a chunk's object
    bool hasSize = false;      // and this is its size member, a comma in front
    Range size{};
    std::int64_t offset = -1;  // the value of its offset key
    int matched = -1;          // the keys of path it stands under, from the object edited
};

// A reader's handler whose every value that is no object or list is told to Handler::Value, with
// the number where it is a whole number.
template <typename Handler>
struct Values : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
    Handler& Self() { return static_cast<Handler&>(*this); }
    bool Null() { return Self().Value(0, false); }
    bool Bool(bool) { return Self().Value(0, false); }
    bool Int(int i) { return Self().Value(i, true); }
    bool Uint(unsigned u) { return Self().Value(u, true); }
    bool Int64(std::int64_t i) { return Self().Value(i, true); }
    bool Uint64(std::uint64_t u) { return Self().Value(static_cast<std::int64_t>(u), true); }
    bool Double(double) { return Self().Value(0, false); }
    bool String(const char*, rapidjson::SizeType, bool) { return Self().Value(0, false); }
};

struct Finder : Values<Finder> {
    const Tracked& stream;
    std::uint64_t target;
    std::vector<std::string_view> path;
    std::vector<Open> open;
    std::string key;           // the reader's text of it lasts only while it tells it
    std::size_t keyFrom = 0;   // the comma or brace before the key
    std::size_t keyEnd = 0;    // behind its closing quote
    int nextMatched = -1;      // the object that opens next stands under this many keys of path
    bool valueNext = false;    // the value that comes next is the one edited
    bool found = false;
    Range value{};
    std::vector<Range> sizes;  // the sizes of the chunks around it, and the reported size
    bool hasReported = false;
    Range reported{};

    Finder(const Tracked& s, std::uint64_t t, std::string_view p) : stream(s), target(t) {
        for (std::size_t from = 0; from <= p.size();) {
            const std::size_t slash = std::min(p.find('/', from), p.size());
            path.push_back(p.substr(from, slash - from));
            from = slash + 1;
        }
    }
    std::size_t Here() const { return stream.Tell(); }

    bool Value(std::int64_t number, bool isNumber) {
        if (valueNext) {
            valueNext = false;
            found = true;
            value = Range{keyEnd + 1, Here()};
            for (const Open& o : open)
                if (o.chunk && o.hasSize) sizes.push_back(o.size);
            if (hasReported) sizes.push_back(reported);
            return false;  // nothing further is wanted
        }
        nextMatched = -1;
        if (open.empty()) return true;
        Open& o = open.back();
        if (key == "offset" && isNumber && o.offset < 0) {
            o.offset = number;
            if (static_cast<std::uint64_t>(number) == target && o.matched < 0) o.matched = 0;
        } else if (key == "size" && o.chunk) {
            o.hasSize = true;
            o.size = Range{keyFrom, Here()};
        } else if (key == "reported_size" && open.size() == 1) {
            hasReported = true;
            reported = Range{keyFrom, Here()};
        }
        return true;
    }
    bool StartObject() {
        Open o;
        o.object = true;
        o.matched = nextMatched;
        nextMatched = -1;
        valueNext = false;
        open.push_back(o);
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        key.assign(s, n);
        keyEnd = Here();
        keyFrom = keyEnd - n - 3;  // the comma, the quotes
        Open& o = open.back();
        if (key == "chunk") o.chunk = true;
        if (o.matched >= 0 && static_cast<std::size_t>(o.matched) < path.size() && key == path[static_cast<std::size_t>(o.matched)]) {
            if (static_cast<std::size_t>(o.matched) + 1 == path.size()) valueNext = true;
            else nextMatched = o.matched + 1;
        }
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        open.pop_back();
        return true;
    }
    bool StartArray() {
        nextMatched = -1;
        valueNext = false;
        open.push_back(Open{});
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        open.pop_back();
        return true;
    }
};

}  // namespace

// ---- Records taken out, copied, put in ----

namespace {

using dockeys::KeyOf;
using dockeys::Kind;
using dockeys::Place;

// A new record's object: its fields 0, the records in it likewise, and the lists of points of an
// envelope empty; what --json tells and the builder does not need (offset, present) and the counts
// (which the builder fits) left out. The objects open are at most an envelope's, its lists of
// points and nothing deeper.
void PutBlank(std::string& out, Place place) {
    struct Open {
        dockeys::Keys keys;
        std::size_t next;
        bool first;
    };
    constexpr int kDeepest = 4;
    Open open[kDeepest] = {{dockeys::KeysOf(place), 0, true}};
    int depth = 1;
    out += '{';
    while (depth > 0) {
        Open& o = open[depth - 1];
        if (o.next == o.keys.count) {
            out += '}';
            --depth;
            continue;
        }
        const KeyOf& key = o.keys.keys[o.next++];
        if ((key.flags & dockeys::kRequired) == 0 && key.place != Place::kPoints && key.place != Place::kPointList) continue;
        out += o.first ? "\"" : ",\"";
        o.first = false;
        out += key.name;
        out += "\":";
        if (key.type == dockeys::Type::kArray) {
            out += "[]";
        } else if (key.type == dockeys::Type::kObject && depth < kDeepest) {
            out += '{';
            open[depth++] = Open{dockeys::KeysOf(key.place), 0, true};
        } else {
            out += '0';
        }
    }
}

// A new chunk of kind: its identifier, then what a chunk of its kind must hold, empty.
void PutBlankChunk(std::string& out, Kind kind, std::uint32_t blockId) {
    const ChunkName name = NameOf(blockId);
    out += "{\"";
    out += dockeys::kChunkKeys[dockeys::kChunkKey].name;
    out += "\":\"";
    out.append(name.chars, name.size());
    out += '"';
    const dockeys::Payload payload = dockeys::PayloadOf(kind);
    for (std::size_t i = 0; i < payload.required; ++i) {
        const KeyOf& key = dockeys::kChunkKeys[payload.keys[i]];
        out += ",\"";
        out += key.name;
        out += "\":";
        if (key.type == dockeys::Type::kArray) out += "[]";
        else PutBlank(out, key.place);
    }
    out += '}';
}

std::string Blank(std::string_view list) {
    std::string out;
    if (list == dockeys::kDocumentKeys[dockeys::kChunksKey].name) PutBlankChunk(out, Kind::kPROG, kIdPROG);
    else if (list == dockeys::kChunkKeys[dockeys::kPatchesKey].name) PutBlankChunk(out, Kind::kPTCH, kIdPTCH);
    else if (list == dockeys::kChunkKeys[dockeys::kLayersKey].name) PutBlankChunk(out, Kind::kLAYR, kIdLAYR);
    else if (list == dockeys::kChunkKeys[dockeys::kWavesKey].name) PutBlankChunk(out, Kind::kWAVE, kIdWAVE);
    else PutBlank(out, Place::kEnvelope);
    return out;
}

const Addition* AdditionTo(std::string_view list) {
    for (const Addition& a : kAdditions)
        if (a.list == list) return &a;
    return nullptr;
}

// An object or a list open where the reader has got to.
struct Frame {
    bool array = false;
    std::size_t from = 0;      // its opening brace or bracket
    bool element = false;      // an object in a list
    bool offsetNext = false;   // its first key is offset, whose value comes next
    bool target = false;       // the element, or the object, the edit is about
    bool inTarget = false;     // a list that the target holds
    std::string key;           // a list's key
};

struct Placer : Values<Placer> {
    const Tracked& stream;
    std::uint64_t target;
    std::vector<Frame> open;
    std::string key;
    bool firstKey = false;
    bool found = false;
    Range element{};           // the target's object, braces included
    bool isElement = false;
    const Addition* addition = nullptr;  // the list of the target that takes a new element
    std::size_t listClose = 0;           // its closing bracket
    bool listEmpty = false;

    Placer(const Tracked& s, std::uint64_t t) : stream(s), target(t) {}
    std::size_t Here() const { return stream.Tell(); }

    bool Value(std::int64_t number, bool isNumber) {
        if (!open.empty() && open.back().offsetNext) {
            Frame& o = open.back();
            o.offsetNext = false;
            if (isNumber && o.element && static_cast<std::uint64_t>(number) == target) o.target = true;
        }
        return true;
    }
    bool StartObject() {
        if (!open.empty()) open.back().offsetNext = false;
        Frame f;
        f.from = Here() - 1;
        f.element = !open.empty() && open.back().array;
        f.target = open.empty() && target == 0;  // the document, for the file's list of chunks
        open.push_back(f);
        firstKey = true;
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        key.assign(s, n);
        open.back().offsetNext = firstKey && key == "offset";
        firstKey = false;
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        const Frame f = open.back();
        open.pop_back();
        if (!f.target) return true;
        found = true;
        element = Range{f.from, Here()};
        isElement = f.element;
        return false;  // nothing further is wanted
    }
    bool StartArray() {
        if (!open.empty()) open.back().offsetNext = false;
        Frame f;
        f.array = true;
        f.from = Here() - 1;
        f.inTarget = !open.empty() && open.back().target;
        f.key = key;
        open.push_back(f);
        firstKey = false;
        return true;
    }
    bool EndArray(rapidjson::SizeType count) {
        const Frame f = open.back();
        open.pop_back();
        if (f.inTarget && addition == nullptr && (addition = AdditionTo(f.key)) != nullptr) {
            listClose = Here() - 1;
            listEmpty = count == 0;
        }
        return true;
    }
};

}  // namespace

const Addition kAdditions[5] = {
    {kIdFFFF, dockeys::kDocumentKeys[dockeys::kChunksKey].name, "program"},
    {kIdPROG, dockeys::kChunkKeys[dockeys::kPatchesKey].name, "patch"},
    {kIdPTCH, dockeys::kChunkKeys[dockeys::kLayersKey].name, "layer"},
    {kIdLAYR, dockeys::kChunkKeys[dockeys::kWavesKey].name, "wave"},
    {kIdENVP, dockeys::kChunkKeys[dockeys::kEnvelopesKey].name, "envelope"},
};

bool RestructureDocument(std::string& document, std::uint64_t offset, Restructure how) {
    Tracked stream{document.c_str(), document.c_str()};
    Placer placer(stream, offset);
    rapidjson::Reader reader;
    reader.Parse<rapidjson::kParseStopWhenDoneFlag>(stream, placer);
    if (!placer.found) return false;
    const Range e = placer.element;
    switch (how) {
        case Restructure::kRemove:
            if (!placer.isElement) return false;
            // The element and the comma that parts it from the one before, or from the one behind.
            if (document[e.from - 1] == ',') document.erase(e.from - 1, e.to - e.from + 1);
            else if (document[e.to] == ',') document.erase(e.from, e.to - e.from + 1);
            else document.erase(e.from, e.to - e.from);
            return true;
        case Restructure::kDuplicate:
            if (!placer.isElement) return false;
            document.insert(e.to, "," + document.substr(e.from, e.to - e.from));
            return true;
        case Restructure::kAdd:
            if (placer.addition == nullptr) return false;
            document.insert(placer.listClose, (placer.listEmpty ? "" : ",") + Blank(placer.addition->list));
            return true;
    }
    return false;
}

bool EditDocument(std::string& document, std::uint64_t objectOffset, std::string_view path, std::string_view value, bool resized) {
    Tracked stream{document.c_str(), document.c_str()};
    Finder finder(stream, objectOffset, path);
    rapidjson::Reader reader;
    reader.Parse<rapidjson::kParseStopWhenDoneFlag>(stream, finder);
    if (!finder.found || document[finder.value.from - 1] != ':') return false;
    std::vector<std::pair<Range, std::string_view>> changes{{finder.value, value}};
    if (resized)
        for (const Range& size : finder.sizes) changes.push_back({size, {}});
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first.from > b.first.from; });
    for (const auto& [range, text] : changes) document.replace(range.from, range.to - range.from, text);
    return true;
}
