// The value is found by RapidJSON's SAX reader, which says where in the document each key and
// value ends; the document is the compact one --json writes, so a key's text and the colon behind
// it stand where the key ends.
#include "edit.hpp"

#include <rapidjson/reader.h>

#include <algorithm>
#include <utility>
#include <vector>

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

struct Finder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Finder> {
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
    bool Null() { return Value(0, false); }
    bool Bool(bool) { return Value(0, false); }
    bool Int(int i) { return Value(i, true); }
    bool Uint(unsigned u) { return Value(u, true); }
    bool Int64(std::int64_t i) { return Value(i, true); }
    bool Uint64(std::uint64_t u) { return Value(static_cast<std::int64_t>(u), true); }
    bool Double(double) { return Value(0, false); }
    bool String(const char*, rapidjson::SizeType, bool) { return Value(0, false); }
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
