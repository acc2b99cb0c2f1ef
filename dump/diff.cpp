// The comparison of --diff. Two banks are compared as the trees their documents are, list by
// list: the top-level chunks, a PROG's patches, a PTCH's layers, a LAYR's waves, an ENVP's
// envelopes, an envelope's points. A walk of the whole file keeps its list of chunks, each with
// what it holds of its own (its header, its record, its text, where its bytes passed over lie),
// and the lists below as far down as they fit in a fixed number of elements. The two lists are
// matched, an element by its identifier and its record's id where it has one (an envelope and a
// point by what they hold), so that an element inserted or taken out does not shift the ones
// behind it; each pair is compared field by field, and the lists inside it the same way. A list
// the first walk did not keep is read by a walk of the chunk that holds it, where the two chunks
// are not the same bytes; where they are, all they hold is the same, and they are not read again.
//
// Each level of the tree is read by a stream of its own, as the pairs are taken in the order of
// both files, and so are the bytes compared; so the memory held is that of the elements kept,
// one list at each level and the streams' fixed buffers, and the time that of a walk of each bank
// and of a walk of each part of it that differs, for each level below the ones kept.
#include "diff.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../system/diagnostics.hpp"
#include "../system/output.hpp"
#include "../writer/keys.hpp"
#include "held.hpp"
#include "walk.hpp"

namespace {

using dockeys::Kind;
using dockeys::KindOf;

// ---- What a walk of one list keeps ----------------------------------------------------------

constexpr std::size_t kLargestOwnRecord = kLayerSize;

// An element of a list, as the walk read it: a chunk, an envelope or a point, with what it holds
// of its own, and the list it holds where the walk that read it kept that too.
struct Item {
    ChunkAt header{};            // a chunk's; an envelope's offset is that of its record
    std::uint64_t end = 0;       // where the walk ended it
    Kind kind = Kind::kUnknown;  // a chunk's, as the walk takes it where it stands
    Level level = Level::kTop;
    // Its record, as the file held it, and how much of it.
    std::uint8_t record[kLargestOwnRecord] = {};
    std::uint64_t recordAt = 0;
    std::uint32_t recordPresent = 0;
    // A CPRT text, a DATA name.
    std::string text;
    std::uint64_t textAt = 0;
    // The bytes it holds that no record takes.
    bool skipped = false;
    std::uint64_t skipAt = 0;
    std::uint32_t skipPassed = 0;
    // An envelope's lists of points: where each starts, the points read whole, the bytes of a
    // point the file ends inside.
    std::uint64_t pointsAt[2] = {};
    std::uint32_t points[2] = {};
    char partial[2][kEnvPointSize - 1] = {};
    std::uint8_t partialLength[2] = {};
    // A point.
    std::uint16_t point[2] = {};
    // What it is matched by, and what it may be paired with where that differs.
    std::uint64_t key = 0;
    std::uint32_t group = 0;
    // What it holds: a chunk's list, an envelope's points (the attack points, then the release
    // points); known where the walk kept them.
    bool listKnown = false;
    std::vector<Item> list;

    std::string_view Partial(int k) const { return std::string_view(partial[k], partialLength[k]); }
};

// What a document holds around its chunks.
struct Document {
    bool header = false;  // the file header was read: reported_size, chunks
    ChunkAt file{};
    bool completed = false;  // the walk's end, where the reported size ends
    std::uint64_t end = 0;
    bool stopped = false;
    Stop why = Stop::kNotFff;
    ChunkAt error{};
    std::uint64_t restAt = 0;
    std::uint64_t restLength = 0;
};

template <typename Record>
void Keep(Item& item, const RecordAt<Record>& record) {
    static_assert(Layout<Record>::kSize <= kLargestOwnRecord);
    EncodeAt(item.record, record.value);
    item.recordAt = record.offset;
    item.recordPresent = static_cast<std::uint32_t>(record.present);
}

// ---- Keys -----------------------------------------------------------------------------------

constexpr std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    return h * 0xFF51AFD7ED558CCDULL;
}

// Whether the chunk's record begins with an id, by which it is matched: a program, a patch, a
// layer, a wave, an envelope table.
bool HasId(Kind kind) {
    return kind == Kind::kENVP || kind == Kind::kPROG || kind == Kind::kPTCH || kind == Kind::kLAYR || kind == Kind::kWAVE;
}

void KeyChunk(Item& item) {
    item.group = static_cast<std::uint32_t>(item.kind) << 2 | static_cast<std::uint32_t>(item.level);
    item.key = Mix(Mix(item.group, item.header.blockId), HasId(item.kind) ? LoadDword(item.record) : 0);
}

void KeyEnvelope(Item& item) {
    std::uint64_t key = 1;
    for (std::size_t i = 0; i < kEnvpRecordSize; ++i) key = Mix(key, item.record[i]);
    item.key = key;
}

void KeyPoint(Item& item) { item.key = static_cast<std::uint64_t>(item.point[0]) << 16 | item.point[1]; }

// The most elements a walk keeps of the lists below the one it reads: as far down as they fit,
// so that a small bank is read in one walk and a large one in a walk for each level.
constexpr std::size_t kKeptBelow = 4096;

// The deepest a walk keeps: the elements of its list (depth 1), theirs, and so down to points.
constexpr int kDeepestKept = 5;

// The teller of the walk of one list: the elements of the list that the object walked holds
// (depth 1 inside it), each with what it holds itself, and the elements of their lists, and of
// theirs, as far down as kKeptBelow of them fit; where more come, the deepest level kept is let
// go, and its lists are read again when they are compared.
struct Scout {
    static constexpr bool kTellsSkippedBytes = false;

    std::vector<Item>& items;
    int depth = 0;                   // 0 inside the object walked, or -1 before its own header
    int deepest = kDeepestKept;    // the deepest level kept
    Document* document = nullptr;  // the walk of the whole file: what the document holds
    FffStream* fr = nullptr;
    // The points of the walk of an envelope, its attack points then its release points.
    std::vector<Item>* points = nullptr;
    int list = 0;
    Item* open[kDeepestKept + 1] = {};  // the element open at each depth
    std::size_t kept = 0;               // of the elements below depth 1

    Item* Own() { return depth >= 1 && depth <= deepest ? open[depth] : nullptr; }

    // Lets go of the elements at depth and below: the lists of the elements above them are read
    // again where they are compared.
    void LetGo(int at) {
        deepest = at - 1;
        std::vector<std::pair<std::vector<Item>*, int>> lists{{&items, 1}};
        while (!lists.empty()) {
            auto [elements, level] = lists.back();
            lists.pop_back();
            for (Item& item : *elements) {
                if (level + 1 < at) {
                    lists.emplace_back(&item.list, level + 1);
                    continue;
                }
                item.listKnown = false;
                std::vector<Item>().swap(item.list);
            }
        }
        kept = 0;
        for (std::vector<std::pair<std::vector<Item>*, int>> left{{&items, 1}}; !left.empty();) {
            auto [elements, level] = left.back();
            left.pop_back();
            for (Item& item : *elements) {
                kept += item.list.size();
                left.emplace_back(&item.list, level + 1);
            }
        }
    }

    // The list an element at depth is put into, where one is kept there; nullptr where none is.
    std::vector<Item>* ListAt(int at) {
        if (at > deepest) return nullptr;
        if (at > 1 && ++kept > kKeptBelow) {
            LetGo(at);
            return nullptr;
        }
        return at == 1 ? &items : &open[at - 1]->list;
    }
    void Element(const ChunkAt& chunk, Kind kind, Level level) {
        std::vector<Item>* into = ListAt(depth);
        if (into == nullptr) return;
        Item& item = into->emplace_back();
        item.header = chunk;
        item.kind = kind;
        item.level = level;
        open[depth] = &item;
    }
    // An element ends: what it holds is known if the levels below it are kept.
    void ElementEnd(std::uint64_t end) {
        Item* own = Own();
        if (own == nullptr) return;
        own->end = end;
        own->listKnown = depth < deepest;
        KeyChunk(*own);
    }

    void Start(FffStream& stream) { fr = &stream; }
    void OpenFailed(int) {}
    void ReadFailed(std::uint64_t, int) {}
    int Finish(int status) { return status; }

    void Header(const ChunkAt& file) {
        if (document == nullptr) return;
        document->header = true;
        document->file = file;
    }
    // What the file holds behind where the walk stopped, to its end.
    void Rest(std::uint64_t offset) {
        while (SkipBytes(*fr, 0x80000000u) != 0) {}
        document->restAt = offset;
        document->restLength = Position(*fr) - offset;
    }
    void Stopped(Stop why, const ChunkAt& at) {
        if (document == nullptr) return;
        document->stopped = true;
        document->why = why;
        document->error = at;
        Rest(at.offset + (at.present < 4 ? 0 : at.present < kChunkHeaderSize ? 4 : kChunkHeaderSize));
    }
    void End(std::uint64_t offset) {
        if (document == nullptr) return;
        document->completed = true;
        document->end = offset;
        Rest(offset);
    }

    void Chunk(const ChunkAt& chunk) {
        ++depth;
        Element(chunk, KindOf(Level::kTop, chunk.blockId), Level::kTop);
    }
    void ChunkEnd(const ChunkAt&, std::uint64_t end) {
        ElementEnd(end);
        --depth;
    }
    void Unknown(const ChunkAt&) {}
    void Skip(std::uint64_t offset, std::int32_t, std::uint32_t passed) {
        if (Item* own = Own()) {
            own->skipped = true;
            own->skipAt = offset;
            own->skipPassed = passed;
        }
    }

    void Copyright(std::uint64_t offset, std::string_view copyright) {
        if (Item* own = Own()) {
            own->text = std::string(copyright);
            own->textAt = offset;
        }
    }
    void Data(const RecordAt<iw_disk_id>& diskID, std::string_view datName) {
        if (Item* own = Own()) {
            Keep(*own, diskID);
            own->text = std::string(datName);
            own->textAt = diskID.offset + diskID.present;
        }
    }
    void Envp(const RecordAt<iw_envp>& head) {
        if (Item* own = Own()) Keep(*own, head);
    }
    void Envelope(std::int16_t, const RecordAt<iw_envp_record>& record) {
        ++depth;
        if (depth < 1) return;
        Element(ChunkAt{record.offset, 0, 0, 0}, Kind::kUnknown, Level::kTop);
        if (Item* own = Own()) Keep(*own, record);
    }
    void Points(PointList which, std::uint64_t offset, std::int16_t) {
        list = which == PointList::kAttack ? 0 : 1;
        if (Item* own = Own()) own->pointsAt[list] = offset;
    }
    void Point(std::uint16_t first, std::uint16_t second) {
        std::vector<Item>* into = nullptr;
        if (depth == 0) {
            into = points;
        } else if (Item* own = Own()) {
            ++own->points[list];
            if (depth + 1 <= deepest && ++kept <= kKeptBelow) into = &own->list;
            else if (depth + 1 <= deepest) LetGo(depth + 1);
        }
        if (into == nullptr) return;
        Item& point = into->emplace_back();
        point.point[0] = first;
        point.point[1] = second;
        KeyPoint(point);
    }
    void PointsEnd(PointList, std::uint64_t end, std::string_view partial) {
        if (Item* own = Own()) {
            const std::size_t length = std::min(partial.size(), sizeof own->partial[list]);
            if (length != 0) std::memcpy(own->partial[list], partial.data(), length);
            own->partialLength[list] = static_cast<std::uint8_t>(length);
            own->end = end;
        }
    }
    void EnvelopeEnd() {
        if (Item* own = Own()) {
            own->listKnown = depth < deepest;
            KeyEnvelope(*own);
        }
        --depth;
    }

    void Program(const RecordAt<iw_program>& program) {
        if (Item* own = Own()) Keep(*own, program);
    }
    static Level LevelOf(Nested nested) {
        return nested == Nested::kPatch ? Level::kInProg : nested == Nested::kLayer ? Level::kInPatch : Level::kInLayer;
    }
    void NestedChunk(Nested nested, const ChunkAt& chunk) {
        ++depth;
        if (depth >= 1) Element(chunk, KindOf(LevelOf(nested), chunk.blockId), LevelOf(nested));
    }
    void NestedEnd(Nested, std::uint64_t end) {
        if (depth >= 1) ElementEnd(end);
        --depth;
    }
    void Unexpected(Nested expected, const ChunkAt& chunk) {
        ++depth;
        Element(chunk, Kind::kUnexpected, LevelOf(expected));
        ElementEnd(chunk.offset + chunk.present);
        --depth;
    }
    void Patch(const RecordAt<iw_patch>& patch) {
        if (Item* own = Own()) Keep(*own, patch);
    }
    void Layer(std::int16_t, const RecordAt<iw_layer>& layer) {
        if (Item* own = Own()) Keep(*own, layer);
    }
    void Wave(std::int16_t, const RecordAt<iw_wave>& wave) {
        if (Item* own = Own()) Keep(*own, wave);
    }
};

// ---- The two banks ---------------------------------------------------------------------------

// The streams of a bank: the walk of the whole file, of a top-level chunk's list, of a PTCH's
// layers or an envelope's points, of a LAYR's waves; and the bytes compared.
constexpr int kWalks = 4;
constexpr int kBytesStream = kWalks;

struct Bank {
    const char* name = nullptr;
    HeldFile held;
    std::unique_ptr<unsigned char[]> buffers[kWalks + 1];
    FffStream streams[kWalks + 1];

    // A stream, its buffer taken when it is first read.
    FffStream& Stream(int s) {
        if (!buffers[s]) {
            buffers[s].reset(new unsigned char[kStreamBufferSize]);
            streams[s] = StartStream(held.file, buffers[s].get(), 0);
        }
        return streams[s];
    }
    const FffStream* reading = nullptr;  // the stream the file's place is that of
    int error = 0;                       // a read of the file failed
    Document document;
};

// Readies stream fr of the bank to read from offset on: where the bytes it holds reach, it goes
// on there; else it starts anew there, and the file is to be taken to that place before it reads.
void MoveTo(Bank& bank, FffStream& fr, std::uint64_t offset) {
    if (offset >= Position(fr) && offset <= fr.start + fr.end) {
        fr.next = static_cast<std::size_t>(offset - fr.start);
        return;
    }
    if (bank.reading == &fr) bank.reading = nullptr;
    if (fr.drained && fr.error == 0 && offset >= fr.start + fr.end) {
        // The file ended before: there is nothing more there.
        fr.start = offset;
        fr.next = fr.end = 0;
        return;
    }
    fr.start = offset;
    fr.next = fr.end = 0;
    fr.drained = false;
}

// Gives the file to stream, at the place its next read is to come from.
bool Resume(Bank& bank, FffStream& fr) {
    if (bank.reading == &fr || fr.drained) {
        bank.reading = &fr;
        return true;
    }
    bank.reading = &fr;
    if (SeekHeld(bank.held, fr.start + fr.end)) return true;
    bank.error = errno != 0 ? errno : EIO;
    return false;
}

// Whether the walks of the bank met no failure.
bool Sound(Bank& bank, const FffStream& fr) {
    if (fr.error != 0 && bank.error == 0) bank.error = fr.error;
    return bank.error == 0;
}

// ---- Matching two lists -----------------------------------------------------------------------

struct Step {
    enum What : std::uint8_t { kPair, kOnlyA, kOnlyB } what;
    std::size_t a;
    std::size_t b;
};

// Pairs the elements of a[a0, a1) and b[b0, b1) that no key matched: those of a group, in their
// order; the others stand alone. The elements only in A come before those only in B between two
// pairs, as in a diff.
void PairByGroup(std::span<const Item> a, std::size_t a0, std::size_t a1, std::span<const Item> b, std::size_t b0, std::size_t b1,
                 std::vector<Step>& steps) {
    const std::size_t n = a1 - a0;
    const std::size_t m = b1 - b0;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    if (n != 0 && m != 0 && n * m <= 1u << 16) {
        // The longest run of pairs of one group each, in the order of both lists.
        std::vector<std::uint32_t> longest((n + 1) * (m + 1), 0);
        const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return longest[i * (m + 1) + j]; };
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                at(i, j) = a[a0 + i].group == b[b0 + j].group ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        for (std::size_t i = 0, j = 0; i < n && j < m;) {
            if (a[a0 + i].group == b[b0 + j].group && at(i, j) == at(i + 1, j + 1) + 1) {
                pairs.emplace_back(a0 + i++, b0 + j++);
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                ++i;
            } else {
                ++j;
            }
        }
    } else {
        for (std::size_t i = 0, j = 0; i < n && j < m; ++i, ++j)
            if (a[a0 + i].group == b[b0 + j].group) pairs.emplace_back(a0 + i, b0 + j);
    }
    std::size_t i = a0;
    std::size_t j = b0;
    for (const auto& [pa, pb] : pairs) {
        for (; i < pa; ++i) steps.push_back({Step::kOnlyA, i, 0});
        for (; j < pb; ++j) steps.push_back({Step::kOnlyB, 0, j});
        steps.push_back({Step::kPair, i++, j++});
    }
    for (; i < a1; ++i) steps.push_back({Step::kOnlyA, i, 0});
    for (; j < b1; ++j) steps.push_back({Step::kOnlyB, 0, j});
}

// The elements of the lists matched: those of the same key at the two ends; within, the keys
// that stand once in each list and in the same order in both; around and between those, the
// same keys at the ends of each stretch; and what is left, paired by group.
std::vector<Step> Match(std::span<const Item> a, std::span<const Item> b) {
    std::vector<Step> steps;
    std::size_t a0 = 0;
    std::size_t b0 = 0;
    std::size_t a1 = a.size();
    std::size_t b1 = b.size();
    const auto trim = [&](std::size_t& i0, std::size_t& i1, std::size_t& j0, std::size_t& j1, std::vector<Step>& head, std::size_t& tail) {
        while (i0 < i1 && j0 < j1 && a[i0].key == b[j0].key) head.push_back({Step::kPair, i0++, j0++});
        tail = 0;
        while (i1 - tail > i0 && j1 - tail > j0 && a[i1 - 1 - tail].key == b[j1 - 1 - tail].key) ++tail;
        i1 -= tail;
        j1 -= tail;
    };
    std::size_t tail = 0;
    trim(a0, a1, b0, b1, steps, tail);
    const std::size_t aEnd = a1 + tail;
    const std::size_t bEnd = b1 + tail;

    // The keys that stand once in each of the stretches left.
    std::vector<std::pair<std::uint64_t, std::size_t>> keysA;
    std::vector<std::pair<std::uint64_t, std::size_t>> keysB;
    for (std::size_t i = a0; i < a1; ++i) keysA.emplace_back(a[i].key, i);
    for (std::size_t j = b0; j < b1; ++j) keysB.emplace_back(b[j].key, j);
    std::sort(keysA.begin(), keysA.end());
    std::sort(keysB.begin(), keysB.end());
    const auto once = [](const std::vector<std::pair<std::uint64_t, std::size_t>>& keys, std::size_t k) {
        return (k == 0 || keys[k - 1].first != keys[k].first) && (k + 1 == keys.size() || keys[k + 1].first != keys[k].first);
    };
    std::vector<std::pair<std::size_t, std::size_t>> shared;  // in the order of a
    for (std::size_t i = 0, j = 0; i < keysA.size() && j < keysB.size();) {
        if (keysA[i].first < keysB[j].first) {
            ++i;
        } else if (keysB[j].first < keysA[i].first) {
            ++j;
        } else {
            if (once(keysA, i) && once(keysB, j)) shared.emplace_back(keysA[i].second, keysB[j].second);
            ++i;
            ++j;
        }
    }
    std::sort(shared.begin(), shared.end());
    // Of those, the longest run in the order of b too.
    std::vector<std::size_t> tails;  // the index in shared of the smallest end of a run of each length
    std::vector<std::size_t> before(shared.size(), SIZE_MAX);
    for (std::size_t k = 0; k < shared.size(); ++k) {
        const auto it = std::lower_bound(tails.begin(), tails.end(), shared[k].second,
                                         [&](std::size_t t, std::size_t value) { return shared[t].second < value; });
        const auto length = static_cast<std::size_t>(it - tails.begin());
        before[k] = length == 0 ? SIZE_MAX : tails[length - 1];
        if (it == tails.end()) tails.push_back(k);
        else *it = k;
    }
    std::vector<std::pair<std::size_t, std::size_t>> anchors;
    for (std::size_t k = tails.empty() ? SIZE_MAX : tails.back(); k != SIZE_MAX; k = before[k]) anchors.push_back(shared[k]);
    std::reverse(anchors.begin(), anchors.end());
    anchors.emplace_back(a1, b1);
    for (const auto& [ai, bj] : anchors) {
        std::size_t i1 = ai;
        std::size_t j1 = bj;
        std::size_t between = 0;
        trim(a0, i1, b0, j1, steps, between);
        PairByGroup(a, a0, i1, b, b0, j1, steps);
        for (std::size_t k = 0; k < between; ++k) steps.push_back({Step::kPair, i1 + k, j1 + k});
        if (ai < a1) steps.push_back({Step::kPair, ai, bj});
        a0 = ai + 1;
        b0 = bj + 1;
    }
    for (std::size_t k = 0; k < tail; ++k) steps.push_back({Step::kPair, aEnd - tail + k, bEnd - tail + k});
    return steps;
}

// ---- The lines ----------------------------------------------------------------------------------

// A path of the document, as --build's refusals print it, made only when a line needs it.
struct Path {
    const Path* parent = nullptr;
    std::string_view key;      // behind the parent
    std::int64_t index = -1;   // then a place in that list
    std::string Text() const {
        std::vector<const Path*> steps;
        for (const Path* p = this; p != nullptr; p = p->parent) steps.push_back(p);
        std::string text;
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
            if (!(*step)->key.empty()) {
                if (!text.empty()) text += '.';
                text += (*step)->key;
            }
            if ((*step)->index >= 0) text += '[' + std::to_string((*step)->index) + ']';
        }
        return text;
    }
};

std::string Joined(const Path& path, std::string_view more) {
    std::string text = path.Text();
    if (!more.empty()) {
        if (!text.empty() && more[0] != '[') text += '.';
        text += more;
    }
    return text;
}

// A text from the file as a JSON string, a character for each byte. In the lines of text the
// controls of a terminal (U+007F to U+009F) are escaped too, so that a line cannot drive one.
std::string JsonText(std::string_view bytes, bool forTerminal) {
    std::string text = "\"";
    constexpr char digits[] = "0123456789ABCDEF";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': text += "\\\""; continue;
            case '\\': text += "\\\\"; continue;
            case '\b': text += "\\b"; continue;
            case '\f': text += "\\f"; continue;
            case '\n': text += "\\n"; continue;
            case '\r': text += "\\r"; continue;
            case '\t': text += "\\t"; continue;
            default: break;
        }
        if (c < 0x20 || (forTerminal && c >= 0x7F && c < 0xA0)) {
            text += "\\u00";
            text += digits[c >> 4];
            text += digits[c & 15];
        } else if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0u | c >> 6u);
            text += static_cast<char>(0x80u | (c & 0x3Fu));
        }
    }
    return text + "\"";
}

std::string HexText(std::string_view bytes) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "\"";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text + "\"";
}

std::string IdText(const std::uint8_t* id) {
    return "{\"major\":" + std::to_string(static_cast<std::int16_t>(LoadWord(id))) +
           ",\"minor\":" + std::to_string(static_cast<std::int16_t>(LoadWord(id + 2))) + "}";
}

// What an element only in one bank is, in words and as members of JSON.
struct Alone {
    std::string words;
    std::string members;
};

struct Lines {
    DiffForm form;
    bool differ = false;

    void Put(const std::string& line) {
        differ = true;
        Print<"%s\n">(std::string_view(line));
    }
    static std::string Side(const std::string& path, std::uint64_t offset, const std::string& more) {
        return "{\"path\":" + JsonText(path, false) + ",\"offset\":" + std::to_string(offset) + more + "}";
    }
    static std::string There(const std::string& pathA, const std::string& pathB) {
        return pathA == pathB ? std::string() : " (" + pathB + " in B)";
    }

    // A value of the two banks that differs.
    void Value(const std::string& pathA, const std::string& pathB, std::uint64_t atA, std::uint64_t atB, const std::string& a,
               const std::string& b) {
        if (form == DiffForm::kJson) {
            Put("{\"diff\":\"value\",\"a\":" + Side(pathA, atA, ",\"value\":" + a) + ",\"b\":" + Side(pathB, atB, ",\"value\":" + b) + "}");
            return;
        }
        Put(pathA + ": " + a + " -> " + b + ", at " + std::to_string(atA) + " in A and " + std::to_string(atB) + " in B" + There(pathA, pathB));
    }
    // Something that only one bank holds.
    void Only(bool inA, const std::string& path, std::uint64_t at, const Alone& what) {
        if (form == DiffForm::kJson) {
            Put(std::string("{\"diff\":\"only\",\"") + (inA ? "a" : "b") + "\":" + Side(path, at, what.members) + "}");
            return;
        }
        Put(path + ": only in " + (inA ? "A" : "B") + ": " + what.words + ", at " + std::to_string(at));
    }
    // Bytes that no record holds, which differ.
    void Bytes(const std::string& pathA, const std::string& pathB, std::uint64_t atA, std::uint64_t lengthA, std::uint64_t atB,
               std::uint64_t lengthB) {
        if (form == DiffForm::kJson) {
            Put("{\"diff\":\"bytes\",\"a\":" + Side(pathA, atA, ",\"length\":" + std::to_string(lengthA)) +
                ",\"b\":" + Side(pathB, atB, ",\"length\":" + std::to_string(lengthB)) + "}");
            return;
        }
        Put(pathA + ": the bytes differ, " + Counted(lengthA) + " at " + std::to_string(atA) + " in A and " + Counted(lengthB) + " at " +
            std::to_string(atB) + " in B" + There(pathA, pathB));
    }
    static std::string Counted(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }
};

// "a LAYR chunk, id {...}", "an unknown chunk \"INFO\"".
Alone ChunkAlone(const Item& item, bool forTerminal) {
    const ChunkName name = NameOf(item.header.blockId);
    const std::string identifier = JsonText(std::string_view(name.chars, name.size()), forTerminal);
    Alone alone;
    alone.members = ",\"what\":\"chunk\",\"chunk\":" + JsonText(std::string_view(name.chars, name.size()), false);
    switch (item.kind) {
        case Kind::kUnknown: alone.words = "an unknown chunk " + identifier; break;
        case Kind::kUnexpected:
            alone.words = "a chunk " + identifier + " where a " + std::string(item.level == Level::kInProg ? "PTCH" : item.level == Level::kInPatch ? "LAYR" : "WAVE") +
                          " chunk is expected";
            break;
        case Kind::kENVP: alone.words = "an ENVP chunk"; break;
        default: alone.words = "a " + std::string(name.chars, name.size()) + " chunk"; break;
    }
    if (HasId(item.kind) && item.recordPresent >= 4) {
        alone.words += ", id " + IdText(item.record);
        alone.members += ",\"id\":" + IdText(item.record);
    }
    return alone;
}

// ---- The comparison ---------------------------------------------------------------------------

// A count of a record, held to what its list holds: where the count agrees with its list in each
// bank, a count that differs follows from the lists, and is no difference of its own.
struct Counts {
    std::string_view name;       // the count's field
    std::int64_t heldA = -1;     // what each list holds; -1 where the count is held to nothing
    std::int64_t heldB = -1;
    std::string_view name2;      // an envelope's second count
    std::int64_t held2A = -1;
    std::int64_t held2B = -1;
};

bool Agrees(std::int64_t value, std::int64_t held, bool signedCount) { return held >= 0 && (value == held || (signedCount && value <= 0 && held == 0)); }

std::int64_t FieldValue(const std::uint8_t* at, FieldType type) {
    switch (type) {
        case FieldType::kInt: return static_cast<std::int16_t>(LoadWord(at));
        case FieldType::kWord: return LoadWord(at);
        case FieldType::kDword: return LoadDword(at);
        default: return at[0];
    }
}

struct Comparison {
    Bank& a;
    Bank& b;
    Lines lines;
    bool failed = false;
    bool forTerminal;

    Comparison(Bank& first, Bank& second, DiffForm form) : a(first), b(second), lines{form}, forTerminal(form == DiffForm::kText) {}

    // ---- The lists, read ----

    // Reads the list the element holds with walk number stream: its chunks, or an envelope's
    // points (attack, then release).
    bool ReadList(Bank& bank, const Item& item, int stream, std::vector<Item>& list, bool envelope = false) {
        FffStream& fr = bank.Stream(stream);
        MoveTo(bank, fr, envelope ? item.header.offset : item.header.offset + kChunkHeaderSize);
        if (!Resume(bank, fr)) return false;
        Scout scout{list};
        // As many as the record counts, where it does; more are taken as they come.
        if (item.kind == Kind::kLAYR) list.reserve(item.record[kNwavesAt]);
        if (item.kind == Kind::kPTCH) list.reserve(static_cast<std::size_t>(std::clamp<std::int16_t>(static_cast<std::int16_t>(LoadWord(item.record + kNlayersAt)), 0, 1024)));
        std::int32_t blockSize = item.header.size;
        std::int32_t sizePtch = 0;
        scout.Start(fr);
        if (envelope) {
            scout.depth = -1;
            scout.points = &list;
            ReadEnvelope(fr, 0, blockSize, scout);
        } else {
            switch (item.kind) {
                case Kind::kENVP: ProcessENVP(fr, blockSize, scout); break;
                case Kind::kPROG: PrintPROG(fr, blockSize, scout); break;
                case Kind::kPTCH:
                    scout.depth = -1;
                    (void)WalkPTCH(fr, scout, blockSize, item.header);
                    break;
                case Kind::kLAYR:
                    scout.depth = -1;
                    (void)WalkLAYR(fr, 0, scout, blockSize, sizePtch, item.header);
                    break;
                default: break;
            }
        }
        return Sound(bank, fr);
    }

    // Whether the bytes from atA and atB are the same, read by the banks' streams of bytes.
    bool SameBytes(std::uint64_t atA, std::uint64_t atB, std::uint64_t length, bool& same) {
        FffStream& fa = a.Stream(kBytesStream);
        FffStream& fb = b.Stream(kBytesStream);
        MoveTo(a, fa, atA);
        MoveTo(b, fb, atB);
        same = true;
        unsigned char pieceA[4096];
        unsigned char pieceB[4096];
        while (length != 0 && same) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof pieceA));
            if (!Resume(a, fa)) return false;
            const std::size_t gotA = ReadBytes(fa, pieceA, want);
            if (!Resume(b, fb)) return false;
            const std::size_t gotB = ReadBytes(fb, pieceB, want);
            if (!Sound(a, fa) || !Sound(b, fb)) return false;
            same = gotA == gotB && std::memcmp(pieceA, pieceB, gotA) == 0;
            if (gotA < want) break;
            length -= want;
        }
        return true;
    }

    // Whether two elements matched are the same bytes, which the walks read the same way: then
    // all they hold is the same, and nothing of them is told, nor read again.
    bool SameElements(const Item& ia, const Item& ib) {
        const std::uint64_t length = ia.end - ia.header.offset;
        bool same = length == ib.end - ib.header.offset;
        if (same && !SameBytes(ia.header.offset, ib.header.offset, length, same)) {
            failed = true;
            return false;
        }
        return same;
    }

    // Bytes no record holds: the same, or a line.
    void CompareBytes(const std::string& pathA, const std::string& pathB, std::uint64_t atA, std::uint64_t lengthA, std::uint64_t atB,
                      std::uint64_t lengthB) {
        bool same = lengthA == lengthB;
        if (same && !SameBytes(atA, atB, lengthA, same)) {
            failed = true;
            return;
        }
        if (!same) lines.Bytes(pathA, pathB, atA, lengthA, atB, lengthB);
    }

    // ---- Values ----

    void Number(const std::string& pathA, const std::string& pathB, std::uint64_t atA, std::uint64_t atB, std::int64_t va, std::int64_t vb) {
        if (va != vb) lines.Value(pathA, pathB, atA, atB, std::to_string(va), std::to_string(vb));
    }

    // A key that one bank's document holds and the other's not (present where the file ends
    // inside a header or record): a value only in one.
    void Present(const Path& pa, const Path& pb, std::string_view key, std::uint64_t atA, std::uint64_t atB, std::uint64_t presentA,
                 std::uint64_t presentB, std::uint64_t whole) {
        if (presentA == presentB) return;
        if (presentA < whole && presentB < whole) {
            Number(Joined(pa, key), Joined(pb, key), atA, atB, static_cast<std::int64_t>(presentA), static_cast<std::int64_t>(presentB));
            return;
        }
        const bool inA = presentA < whole;
        const std::string value = std::to_string(inA ? presentA : presentB);
        lines.Only(inA, Joined(inA ? pa : pb, key), inA ? atA : atB, Alone{"the value " + value, ",\"what\":\"value\",\"value\":" + value});
    }

    // The fields of a record, leaf by leaf from its table, at base in the record that holds it:
    // those that differ, but for a count that agrees with its list in both banks.
    template <typename Record>
    void Fields(const Item& ia, const Item& ib, std::size_t base, const std::string& prefixA, const std::string& prefixB, const Counts& counts) {
        ForEachField<Record>([&](auto field) {
            using F = decltype(field);
            const std::string pathA = prefixA + "." + std::string(F::kName);
            const std::string pathB = prefixB + "." + std::string(F::kName);
            const std::size_t at = base + F::kOffset;
            if constexpr (F::kType == FieldType::kRecord) {
                Fields<typename F::Value>(ia, ib, at, pathA, pathB, counts);
            } else {
                const std::int64_t va = FieldValue(ia.record + at, F::kType);
                const std::int64_t vb = FieldValue(ib.record + at, F::kType);
                if (va == vb) return;
                if (F::kRole == Role::kCount) {
                    const bool second = F::kName == counts.name2;
                    const std::int64_t heldA = second ? counts.held2A : counts.heldA;
                    const std::int64_t heldB = second ? counts.held2B : counts.heldB;
                    const bool whole = at + F::kWidth <= std::min(ia.recordPresent, ib.recordPresent);
                    const bool signedCount = F::kType == FieldType::kInt;
                    if (whole && Agrees(va, heldA, signedCount) && Agrees(vb, heldB, signedCount)) return;
                }
                Number(pathA, pathB, ia.recordAt + at, ib.recordAt + at, va, vb);
            }
        });
    }

    template <typename Record>
    void Own(const Item& ia, const Item& ib, const Path& pa, const Path& pb, std::string_view key, const Counts& counts = {}) {
        if (std::memcmp(ia.record, ib.record, Layout<Record>::kSize) != 0)
            Fields<Record>(ia, ib, 0, Joined(pa, key), Joined(pb, key), counts);
        if (ia.recordPresent != ib.recordPresent) {
            const Path ra{&pa, key};
            const Path rb{&pb, key};
            Present(ra, rb, "present", ia.recordAt, ib.recordAt, ia.recordPresent, ib.recordPresent, Layout<Record>::kSize);
        }
    }

    void Text(const Item& ia, const Item& ib, const Path& pa, const Path& pb, std::string_view key) {
        if (ia.text != ib.text)
            lines.Value(Joined(pa, key), Joined(pb, key), ia.textAt, ib.textAt, JsonText(ia.text, forTerminal), JsonText(ib.text, forTerminal));
    }

    // ---- Elements ----

    // Whether the size of a chunk is what it holds.
    static bool SizeFits(const Item& item) {
        return item.header.present == kChunkHeaderSize && item.kind != Kind::kUnexpected &&
               static_cast<std::int64_t>(item.end - item.header.offset - kChunkHeaderSize) == item.header.size;
    }

    // Two chunks matched at Depth (0 at the top): their headers, what they hold of their own,
    // their lists, their bytes. A WAVE chunk, at the deepest level, holds no list.
    template <int Depth>
    void Chunks(const Item& ia, const Item& ib, const Path& pa, const Path& pb) {
        const bool holdsList = ia.kind == Kind::kENVP || ia.kind == Kind::kPROG || ia.kind == Kind::kPTCH || ia.kind == Kind::kLAYR;
        // A list the first walks let go of is read again, but not for chunks of the same bytes.
        if (holdsList && (!ia.listKnown || !ib.listKnown) && (SameElements(ia, ib) || failed)) return;
        if (ia.header.blockId != ib.header.blockId) {
            const ChunkName na = NameOf(ia.header.blockId);
            const ChunkName nb = NameOf(ib.header.blockId);
            lines.Value(Joined(pa, "chunk"), Joined(pb, "chunk"), ia.header.offset, ib.header.offset,
                        JsonText(std::string_view(na.chars, na.size()), forTerminal), JsonText(std::string_view(nb.chars, nb.size()), forTerminal));
        }
        if (ia.header.size != ib.header.size && !(SizeFits(ia) && SizeFits(ib)))
            Number(Joined(pa, "size"), Joined(pb, "size"), ia.header.offset + 4, ib.header.offset + 4, ia.header.size, ib.header.size);
        Present(pa, pb, "present", ia.header.offset, ib.header.offset, ia.header.present, ib.header.present, kChunkHeaderSize);

        // The lists inside, first: the counts of the records are held to them. Those the first walks
        // let go of are read again.
        std::vector<Item> readA;
        std::vector<Item> readB;
        const std::vector<Item>& listA = ia.listKnown ? ia.list : readA;
        const std::vector<Item>& listB = ib.listKnown ? ib.list : readB;
        if constexpr (Depth + 1 < kWalks) {
            if (holdsList && ((!ia.listKnown && !ReadList(a, ia, Depth + 1, readA)) || (!ib.listKnown && !ReadList(b, ib, Depth + 1, readB)))) {
                failed = true;
                return;
            }
        }
        Counts counts;
        counts.heldA = static_cast<std::int64_t>(listA.size());
        counts.heldB = static_cast<std::int64_t>(listB.size());
        switch (ia.kind) {
            case Kind::kCPRT: Text(ia, ib, pa, pb, "text"); break;
            case Kind::kDATA:
                Own<iw_disk_id>(ia, ib, pa, pb, "disk_id");
                Text(ia, ib, pa, pb, "name");
                break;
            case Kind::kENVP:
                counts.name = "num_envelopes";
                Own<iw_envp>(ia, ib, pa, pb, "envp", counts);
                Inner<Depth + 1>(listA, listB, pa, pb, "envelopes");
                break;
            case Kind::kPROG:
                Own<iw_program>(ia, ib, pa, pb, "program");
                Inner<Depth + 1>(listA, listB, pa, pb, "patches");
                break;
            case Kind::kPTCH:
                counts.name = "nlayers";
                Own<iw_patch>(ia, ib, pa, pb, "patch", counts);
                Inner<Depth + 1>(listA, listB, pa, pb, "layers");
                break;
            case Kind::kLAYR:
                counts.name = "nwaves";
                Own<iw_layer>(ia, ib, pa, pb, "layer", counts);
                Inner<Depth + 1>(listA, listB, pa, pb, "waves");
                break;
            case Kind::kWAVE: Own<iw_wave>(ia, ib, pa, pb, "wave"); break;
            default: break;
        }
        if (!failed) Skips(ia, ib, pa, pb);
    }

    void Skips(const Item& ia, const Item& ib, const Path& pa, const Path& pb) {
        if (ia.skipped && ib.skipped) {
            CompareBytes(Joined(pa, "skip.bytes"), Joined(pb, "skip.bytes"), ia.skipAt, ia.skipPassed, ib.skipAt, ib.skipPassed);
        } else if (ia.skipped || ib.skipped) {
            const Item& it = ia.skipped ? ia : ib;
            lines.Only(ia.skipped, Joined(ia.skipped ? pa : pb, "skip"), it.skipAt,
                       Alone{Lines::Counted(it.skipPassed) + " passed over", ",\"what\":\"bytes\",\"length\":" + std::to_string(it.skipPassed)});
        }
    }

    // The list a pair of chunks holds, one level deeper; none deeper than the streams go.
    template <int Depth>
    void Inner(const std::vector<Item>& listA, const std::vector<Item>& listB, const Path& pa, const Path& pb, std::string_view key) {
        if constexpr (Depth < kWalks) List<Depth>(listA, listB, pa, pb, key);
    }

    // Two envelopes matched, in the list of an ENVP chunk (Depth 1): their records, then their
    // lists of points.
    template <int Depth>
    void Envelopes(const Item& ia, const Item& ib, const Path& pa, const Path& pb) {
        static_assert(Depth + 1 < kWalks);
        if ((!ia.listKnown || !ib.listKnown) && (SameElements(ia, ib) || failed)) return;
        std::vector<Item> readA;
        std::vector<Item> readB;
        if ((!ia.listKnown && !ReadList(a, ia, Depth + 1, readA, true)) || (!ib.listKnown && !ReadList(b, ib, Depth + 1, readB, true))) {
            failed = true;
            return;
        }
        // The attack points, then the release points.
        const std::span<const Item> allA = ia.listKnown ? ia.list : readA;
        const std::span<const Item> allB = ib.listKnown ? ib.list : readB;
        const std::span<const Item> pointsA[2] = {allA.first(std::min<std::size_t>(ia.points[0], allA.size())),
                                                  allA.subspan(std::min<std::size_t>(ia.points[0], allA.size()))};
        const std::span<const Item> pointsB[2] = {allB.first(std::min<std::size_t>(ib.points[0], allB.size())),
                                                  allB.subspan(std::min<std::size_t>(ib.points[0], allB.size()))};
        Counts counts{"nattack", static_cast<std::int64_t>(ia.points[0]), static_cast<std::int64_t>(ib.points[0]), "nrelease",
                      static_cast<std::int64_t>(ia.points[1]), static_cast<std::int64_t>(ib.points[1])};
        Own<iw_envp_record>(ia, ib, pa, pb, "", counts);
        for (int k = 0; k < 2; ++k) {
            const std::string_view list = k == 0 ? "attack" : "release";
            const Path la{&pa, list};
            const Path lb{&pb, list};
            const Path pointsPathA{&la, "points"};
            const Path pointsPathB{&lb, "points"};
            const std::vector<Step> steps = Match(pointsA[k], pointsB[k]);
            for (const Step& s : steps) {
                const Path ea{&pointsPathA, {}, static_cast<std::int64_t>(s.a)};
                const Path eb{&pointsPathB, {}, static_cast<std::int64_t>(s.b)};
                const std::uint64_t atA = ia.pointsAt[k] + std::uint64_t{kEnvPointSize} * s.a;
                const std::uint64_t atB = ib.pointsAt[k] + std::uint64_t{kEnvPointSize} * s.b;
                if (s.what == Step::kPair) {
                    for (int w = 0; w < 2; ++w)
                        Number(Joined(ea, w == 0 ? "[0]" : "[1]"), Joined(eb, w == 0 ? "[0]" : "[1]"), atA + std::uint64_t{2} * static_cast<unsigned>(w),
                               atB + std::uint64_t{2} * static_cast<unsigned>(w), pointsA[k][s.a].point[w], pointsB[k][s.b].point[w]);
                    continue;
                }
                const bool inA = s.what == Step::kOnlyA;
                const Item& p = inA ? pointsA[k][s.a] : pointsB[k][s.b];
                // Built piece by piece: g++ 12 warns wrongly on "[" + a string made in place.
                std::string value(1, '[');
                value += std::to_string(p.point[0]);
                value += ',';
                value += std::to_string(p.point[1]);
                value += ']';
                lines.Only(inA, (inA ? ea : eb).Text(), inA ? atA : atB, Alone{"the point " + value, ",\"what\":\"point\",\"value\":" + value});
            }
            const std::string_view partialA = ia.Partial(k);
            const std::string_view partialB = ib.Partial(k);
            if (partialA == partialB) continue;
            const std::uint64_t endA = ia.pointsAt[k] + std::uint64_t{kEnvPointSize} * ia.points[k];
            const std::uint64_t endB = ib.pointsAt[k] + std::uint64_t{kEnvPointSize} * ib.points[k];
            if (!partialA.empty() && !partialB.empty()) {
                lines.Value(Joined(la, "partial"), Joined(lb, "partial"), endA, endB, HexText(partialA), HexText(partialB));
            } else {
                const bool inA = !partialA.empty();
                const std::string value = HexText(inA ? partialA : partialB);
                lines.Only(inA, Joined(inA ? la : lb, "partial"), inA ? endA : endB, Alone{"the bytes " + value, ",\"what\":\"value\",\"value\":" + value});
            }
        }
    }

    // Two lists of a pair, matched and compared element by element.
    template <int Depth>
    void List(const std::vector<Item>& listA, const std::vector<Item>& listB, const Path& pa, const Path& pb, std::string_view key) {
        const Path la{&pa, key};
        const Path lb{&pb, key};
        const bool envelopes = key == "envelopes";
        for (const Step& s : Match(listA, listB)) {
            if (failed) return;
            const Path ea{&la, {}, static_cast<std::int64_t>(s.a)};
            const Path eb{&lb, {}, static_cast<std::int64_t>(s.b)};
            if (s.what == Step::kPair) {
                if constexpr (Depth == 1) {
                    if (envelopes) {
                        Envelopes<Depth>(listA[s.a], listB[s.b], ea, eb);
                        continue;
                    }
                }
                Chunks<Depth>(listA[s.a], listB[s.b], ea, eb);
                continue;
            }
            const bool inA = s.what == Step::kOnlyA;
            const Item& item = inA ? listA[s.a] : listB[s.b];
            lines.Only(inA, (inA ? ea : eb).Text(), item.header.offset, envelopes ? Alone{"an envelope", ",\"what\":\"envelope\""} : ChunkAlone(item, forTerminal));
        }
    }

    // ---- The documents ----

    void Documents(const std::vector<Item>& chunksA, const std::vector<Item>& chunksB) {
        const Document& da = a.document;
        const Document& db = b.document;
        const Path root;
        if (da.header && db.header) {
            const bool fitsA = da.completed && da.file.size == static_cast<std::int64_t>(da.end - kChunkHeaderSize);
            const bool fitsB = db.completed && db.file.size == static_cast<std::int64_t>(db.end - kChunkHeaderSize);
            if (!(fitsA && fitsB)) Number("reported_size", "reported_size", 4, 4, da.file.size, db.file.size);
        } else if (da.header || db.header) {
            const bool inA = da.header;
            const std::string value = std::to_string((inA ? da : db).file.size);
            lines.Only(inA, "reported_size", 4, Alone{"the value " + value, ",\"what\":\"value\",\"value\":" + value});
        }
        List<0>(chunksA, chunksB, root, root, "chunks");
        if (failed) return;
        if (da.stopped && db.stopped) {
            const ChunkAt& ha = da.error;
            const ChunkAt& hb = db.error;
            const ChunkName na = NameOf(ha.blockId);
            const ChunkName nb = NameOf(hb.blockId);
            const std::string_view textA = StopText(da.why);
            const std::string_view textB = StopText(db.why);
            const bool chunkA = ha.present >= 4;
            const bool chunkB = hb.present >= 4;
            if (chunkA && chunkB && ha.blockId != hb.blockId)
                lines.Value("error.chunk", "error.chunk", ha.offset, hb.offset, JsonText(std::string_view(na.chars, na.size()), forTerminal),
                            JsonText(std::string_view(nb.chars, nb.size()), forTerminal));
            const bool sizeA = ha.present == kChunkHeaderSize;
            const bool sizeB = hb.present == kChunkHeaderSize;
            if (sizeA && sizeB) Number("error.size", "error.size", ha.offset + 4, hb.offset + 4, ha.size, hb.size);
            if (textA != textB) lines.Value("error.text", "error.text", ha.offset, hb.offset, JsonText(textA, false), JsonText(textB, false));
        } else if (da.stopped || db.stopped) {
            const bool inA = da.stopped;
            const Document& d = inA ? da : db;
            const std::string text = JsonText(StopText(d.why), false);
            lines.Only(inA, "error", d.error.offset, Alone{"the error " + text, ",\"what\":\"error\",\"text\":" + text});
        }
        if (da.restLength != 0 && db.restLength != 0) {
            CompareBytes("rest.bytes", "rest.bytes", da.restAt, da.restLength, db.restAt, db.restLength);
        } else if (da.restLength != 0 || db.restLength != 0) {
            const bool inA = da.restLength != 0;
            const Document& d = inA ? da : db;
            lines.Only(inA, "rest", d.restAt, Alone{Lines::Counted(d.restLength) + " behind where the walk stopped", ",\"what\":\"bytes\",\"length\":" + std::to_string(d.restLength)});
        }
    }
};

// Readies the bank: the file held; then its walk read whole, for its
// document and its chunks.
bool Open(Bank& bank, std::FILE* file, std::vector<Item>& chunks, std::FILE* diagnostics) {
    int error = 0;
    switch (HoldFile(file, bank.held, error)) {
        case HoldFailure::kNone: break;
        case HoldFailure::kRead: TellSystemFailure(diagnostics, "read", bank.name, error); return false;
        case HoldFailure::kScratch: {
            std::string told = "velmidor: cannot make a scratch copy of '";
            AppendSafely(told, bank.name);
            told += "': ";
            told += std::strerror(error);
            told += '\n';
            WriteDiagnostic(diagnostics, told);
            return false;
        }
    }
    FffStream& fr = bank.Stream(0);
    if (!SeekHeld(bank.held, 0)) {
        TellSystemFailure(diagnostics, "read", bank.name, errno);
        return false;
    }
    bank.reading = &fr;
    Scout scout{chunks};
    scout.document = &bank.document;
    scout.Start(fr);
    (void)WalkFFF(fr, scout);
    if (!Sound(bank, fr)) {
        TellSystemFailure(diagnostics, "read", bank.name, bank.error);
        return false;
    }
    return true;
}

}  // namespace

int DiffFFF(std::FILE* a, const char* aName, std::FILE* b, const char* bName, DiffForm form, std::FILE* diagnostics) {
    Bank banks[2];
    banks[0].name = aName;
    banks[1].name = bName;
    std::vector<Item> chunks[2];
    int status = 0;
    if (!Open(banks[0], a, chunks[0], diagnostics) || !Open(banks[1], b, chunks[1], diagnostics)) {
        status = 2;
    } else {
        Comparison comparison(banks[0], banks[1], form);
        comparison.Documents(chunks[0], chunks[1]);
        if (comparison.failed) {
            for (const Bank& bank : banks)
                if (bank.error != 0) TellSystemFailure(diagnostics, "read", bank.name, bank.error);
            status = 2;
        } else {
            status = comparison.lines.differ ? 1 : 0;
        }
    }
    for (Bank& bank : banks) ReleaseFile(bank.held);
    return status;
}
