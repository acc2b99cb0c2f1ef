// The builder reads the document as a stream of events from a real JSON reader (RapidJSON's
// SAX reader) and writes the file as it goes: a chunk's header when its payload begins, a
// record when its object closes, the bytes of texts, points and byte runs as they come. It
// holds the objects open around the place it has got to, never the document, and of the file
// only what follows a size or count still to be computed: the bytes from there on wait in the
// output until the chunk or list that decides it closes. With every size and count given,
// nothing waits.
//
// Every value is checked as it comes: a key the documents do not name, a value of the wrong
// type or outside its field's type, a text character that is not a byte, a record field
// missing, a key that would put bytes out of the file's order: each refuses the document at
// once, naming the place in the document and the path to the value.
#include "build.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../system/diagnostics.hpp"
#include "../fff/ids.hpp"
#include "../fff/records.hpp"

namespace {

// ---- The document ----------------------------------------------------------------------------

constexpr std::size_t kDocBufferSize = std::size_t{1} << 16;
char docBuffer[kDocBufferSize + 1];

// The document, read through one buffer in the way the JSON reader takes a stream. It counts
// the line breaks of what it has read, so that a place in the document is told by its line and
// column. Past the end stands a NUL, which the reader takes as the end.
struct DocStream {
    using Ch = char;
    std::FILE* file = nullptr;
    char* current = docBuffer;
    char* last = docBuffer;        // the last byte of the buffer to be read
    std::size_t count = 0;         // bytes read into the buffer
    std::uint64_t start = 0;       // offset in the document of docBuffer[0]
    std::uint64_t lines = 0;       // line breaks before docBuffer[0]
    std::uint64_t lineStart = 0;   // offset of the first byte of the line docBuffer[0] is in
    bool ended = false;
    int error = 0;                 // errno of a read that failed

    void Begin(std::FILE* f) {
        file = f;
        Fill();
    }
    Ch Peek() const { return *current; }
    Ch Take() {
        const Ch c = *current;
        if (current < last) ++current;
        else if (!ended) Fill();
        return c;
    }
    std::size_t Tell() const { return static_cast<std::size_t>(start + static_cast<std::uint64_t>(current - docBuffer)); }
    // The reader never writes to a stream it reads.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

    void Fill() {
        // A document of --json is one line: its line breaks are found a block at a time.
        for (const char* at = docBuffer; (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(docBuffer + count - at)))) != nullptr; ++at) {
            ++lines;
            lineStart = start + static_cast<std::uint64_t>(at - docBuffer) + 1;
        }
        start += count;
        count = 0;
        // A read interrupted by a signal is no fault of the document and is asked again.
        while (count < kDocBufferSize) {
            errno = 0;
            count += std::fread(docBuffer + count, 1, kDocBufferSize - count, file);
            if (count == kDocBufferSize || std::ferror(file) == 0) break;
            if (errno == EINTR) {
                std::clearerr(file);
                continue;
            }
            error = errno != 0 ? errno : EIO;
            break;
        }
        current = docBuffer;
        if (count < kDocBufferSize) {
            docBuffer[count] = '\0';
            last = docBuffer + count;
            ended = true;
        } else {
            last = docBuffer + count - 1;
        }
    }

    // The line and column, from 1, of the byte at offset, which lies in the buffer or behind it.
    void Locate(std::uint64_t offset, std::uint64_t& line, std::uint64_t& column) const {
        std::uint64_t breaks = lines;
        std::uint64_t from = lineStart;
        const std::uint64_t in = std::min<std::uint64_t>(offset - std::min(offset, start), count);
        for (std::uint64_t i = 0; i < in; ++i)
            if (docBuffer[i] == '\n') {
                ++breaks;
                from = start + i + 1;
            }
        line = breaks + 1;
        column = offset - std::min(offset, from) + 1;
    }
};

// ---- The file being written -----------------------------------------------------------------

// A field whose value is known only once what follows it has been written: a size or a count.
struct Slot {
    std::uint64_t offset;  // in the file
    std::uint8_t width;    // of its bytes that the file holds
    bool open;
};

constexpr std::size_t kMostSlots = 16;
constexpr std::size_t kWriteOutAt = std::size_t{1} << 18;

struct Output {
    std::FILE* file = nullptr;
    std::vector<std::uint8_t> bytes;  // the file from offset written on
    std::uint64_t written = 0;        // bytes written out to the file
    Slot slots[kMostSlots] = {};
    bool failed = false;
    int error = 0;

    std::uint64_t Position() const { return written + bytes.size(); }

    void Write(const void* data, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), b, b + n);
        if (bytes.size() >= kWriteOutAt) WriteOut(false);
    }

    // Writes out the bytes before the first slot still open (all of them, if all).
    void WriteOut(bool all) {
        std::uint64_t upTo = Position();
        for (const Slot& s : slots)
            if (s.open) upTo = std::min(upTo, s.offset);
        if (!all && upTo - written < kWriteOutAt / 2) return;
        const auto n = static_cast<std::size_t>(upTo - written);
        if (n == 0) return;
        if (!failed && std::fwrite(bytes.data(), 1, n, file) != n) {
            failed = true;
            error = errno != 0 ? errno : EIO;
        }
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        written += n;
    }

    // A slot for a field of width bytes at offset, of which the file holds those before limit.
    int Open(std::uint64_t offset, std::size_t width, std::uint64_t limit) {
        const std::uint64_t held = limit > offset ? std::min<std::uint64_t>(width, limit - offset) : 0;
        if (held == 0) return -1;
        for (std::size_t i = 0; i < kMostSlots; ++i)
            if (!slots[i].open) {
                slots[i] = Slot{offset, static_cast<std::uint8_t>(held), true};
                return static_cast<int>(i);
            }
        return -1;  // never: a slot is open for each level of the document at the most
    }

    // Writes value, little-endian, into the slot, and closes it.
    void Fill(int slot, std::uint32_t value) {
        if (slot < 0) return;
        Slot& s = slots[slot];
        for (std::size_t k = 0; k < s.width; ++k)
            bytes[static_cast<std::size_t>(s.offset - written) + k] = static_cast<std::uint8_t>(value >> (8 * k));
        s.open = false;
        if (bytes.size() >= kWriteOutAt) WriteOut(false);
    }

    bool Finish() {
        WriteOut(true);
        if (!failed && std::fflush(file) != 0) {
            failed = true;
            error = errno != 0 ? errno : EIO;
        }
        return !failed;
    }
};

// ---- What the document holds ----------------------------------------------------------------

// The kinds of value a key takes.
enum class Type : std::uint8_t {
    kNumber,   // an integer that --json tells and the file does not hold: an offset, a count
    kInt,      // the field types of the records
    kWord,
    kDword,
    kChar,
    kByte,
    kLong,
    kPresent,  // how many bytes of a header or record the file holds
    kName,     // a chunk identifier: four characters
    kText,     // bytes of the file, a character each
    kString,   // a text the file does not hold: the path, an error's text
    kFormat,   // "velmidor"
    kVersion,
    kHex,      // bytes of the file in hexadecimal
    kObject,
    kArray,
};

// The objects and lists of the document.
enum class Place : std::uint8_t {
    kDocument,
    kChunks,      // the list of top-level chunks
    kChunk,
    kNestedList,  // patches, layers, waves
    kProgram,
    kPatch,
    kLayer,
    kWave,
    kEnvp,
    kHead,
    kDiskId,
    kEnvelopes,
    kEnvelope,
    kPoints,      // attack, release
    kPointList,
    kPoint,
    kId,
    kLfo,
    kSkip,
    kRest,
    kBytes,
    kError,
    kEnd,
};

constexpr std::uint8_t kRequired = 1;  // a record field that must be given
constexpr std::uint8_t kCounted = 2;   // a count, computed where it is left out

struct KeyOf {
    std::string_view name;
    Type type;
    Place place = Place::kDocument;  // what an object or list key holds
    std::uint8_t flags = 0;
};

enum DocumentKey { kFormatKey, kVersionKey, kPathKey, kReportedSizeKey, kChunksKey, kEndKey, kErrorKey, kRestKey, kFailureKey, kStatusKey };
constexpr KeyOf kDocumentKeys[] = {
    {"format", Type::kFormat}, {"version", Type::kVersion}, {"path", Type::kString},
    {"reported_size", Type::kLong}, {"chunks", Type::kArray, Place::kChunks}, {"end", Type::kObject, Place::kEnd},
    {"error", Type::kObject, Place::kError}, {"rest", Type::kObject, Place::kRest}, {"failure", Type::kObject},
    {"status", Type::kNumber},
};

enum ChunkKey {
    kOffsetKey, kChunkKey, kSizeKey, kPresentKey, kTextKey, kDiskIdKey, kNameKey, kEnvpKey, kEnvelopesKey,
    kProgramKey, kPatchesKey, kPatchKey, kLayersKey, kLayerKey, kWavesKey, kWaveKey, kExpectedKey, kSkipKey,
};
constexpr KeyOf kChunkKeys[] = {
    {"offset", Type::kNumber}, {"chunk", Type::kName}, {"size", Type::kLong}, {"present", Type::kPresent},
    {"text", Type::kText}, {"disk_id", Type::kObject, Place::kDiskId}, {"name", Type::kText},
    {"envp", Type::kObject, Place::kEnvp}, {"envelopes", Type::kArray, Place::kEnvelopes},
    {"program", Type::kObject, Place::kProgram}, {"patches", Type::kArray, Place::kNestedList},
    {"patch", Type::kObject, Place::kPatch}, {"layers", Type::kArray, Place::kNestedList},
    {"layer", Type::kObject, Place::kLayer}, {"waves", Type::kArray, Place::kNestedList},
    {"wave", Type::kObject, Place::kWave}, {"expected", Type::kString}, {"skip", Type::kObject, Place::kSkip},
};

enum ProgramKey { kProgramOffset, kProgramId, kProgramVersion, kProgramPresent };
constexpr KeyOf kProgramKeys[] = {
    {"offset", Type::kNumber}, {"id", Type::kObject, Place::kId, kRequired},
    {"version", Type::kObject, Place::kId, kRequired}, {"present", Type::kPresent},
};

enum PatchKey {
    kPatchOffset, kPatchId, kNlayers, kLayerMode, kExclusionMode, kExclusionGroup, kEffect1, kEffect1Depth,
    kEffect2, kEffect2Depth, kBank, kPatchProgram, kPatchLayers, kPatchPresent,
};
constexpr KeyOf kPatchKeys[] = {
    {"offset", Type::kNumber}, {"id", Type::kObject, Place::kId, kRequired}, {"nlayers", Type::kInt, {}, kCounted},
    {"layer_mode", Type::kChar, {}, kRequired}, {"exclusion_mode", Type::kChar, {}, kRequired},
    {"exclusion_group", Type::kInt, {}, kRequired}, {"effect1", Type::kChar, {}, kRequired},
    {"effect1_depth", Type::kChar, {}, kRequired}, {"effect2", Type::kChar, {}, kRequired},
    {"effect2_depth", Type::kChar, {}, kRequired}, {"bank", Type::kByte, {}, kRequired},
    {"program", Type::kByte, {}, kRequired}, {"layers", Type::kDword, {}, kRequired}, {"present", Type::kPresent},
};

enum LayerKey {
    kLayerOffset, kLayerId, kNwaves, kFlags, kHighRange, kLowRange, kPan, kPanFreqScale, kTremolo, kVibrato,
    kVelocityMode, kLayerAttenuation, kFreqScale, kFreqCenter, kLayerEvent, kPenv, kVenv, kLayerWaves, kLayerPresent,
};
constexpr KeyOf kLayerKeys[] = {
    {"offset", Type::kNumber}, {"id", Type::kObject, Place::kId, kRequired}, {"nwaves", Type::kChar, {}, kCounted},
    {"flags", Type::kChar, {}, kRequired}, {"high_range", Type::kChar, {}, kRequired},
    {"low_range", Type::kChar, {}, kRequired}, {"pan", Type::kChar, {}, kRequired},
    {"pan_freq_scale", Type::kChar, {}, kRequired}, {"tremolo", Type::kObject, Place::kLfo, kRequired},
    {"vibrato", Type::kObject, Place::kLfo, kRequired}, {"velocity_mode", Type::kChar, {}, kRequired},
    {"attenuation", Type::kChar, {}, kRequired}, {"freq_scale", Type::kInt, {}, kRequired},
    {"freq_center", Type::kChar, {}, kRequired}, {"layer_event", Type::kChar, {}, kRequired},
    {"penv", Type::kObject, Place::kId, kRequired}, {"venv", Type::kObject, Place::kId, kRequired},
    {"waves", Type::kDword, {}, kRequired}, {"present", Type::kPresent},
};

enum WaveKey {
    kWaveOffset, kWaveId, kWaveSize, kStart, kLoopstart, kLoopend, kMStart, kSampleRatio, kWaveAttenuation,
    kLowNote, kHighNote, kFormat, kMFormat, kDataId, kWavePresent,
};
constexpr KeyOf kWaveKeys[] = {
    {"offset", Type::kNumber}, {"id", Type::kObject, Place::kId, kRequired}, {"size", Type::kDword, {}, kRequired},
    {"start", Type::kDword, {}, kRequired}, {"loopstart", Type::kDword, {}, kRequired},
    {"loopend", Type::kDword, {}, kRequired}, {"m_start", Type::kDword, {}, kRequired},
    {"sample_ratio", Type::kDword, {}, kRequired}, {"attenuation", Type::kChar, {}, kRequired},
    {"low_note", Type::kChar, {}, kRequired}, {"high_note", Type::kChar, {}, kRequired},
    {"format", Type::kByte, {}, kRequired}, {"m_format", Type::kByte, {}, kRequired},
    {"data_id", Type::kObject, Place::kId, kRequired}, {"present", Type::kPresent},
};

enum EnvpKey { kEnvpOffset, kEnvpId, kEnvpHead, kEnvpPresent };
constexpr KeyOf kEnvpKeys[] = {
    {"offset", Type::kNumber}, {"id", Type::kObject, Place::kId, kRequired},
    {"h", Type::kObject, Place::kHead, kRequired}, {"present", Type::kPresent},
};

enum HeadKey { kNumEnvelopes, kHeadFlags, kMode, kIndexType };
constexpr KeyOf kHeadKeys[] = {
    {"num_envelopes", Type::kChar, {}, kCounted}, {"flags", Type::kChar, {}, kRequired},
    {"mode", Type::kChar, {}, kRequired}, {"index_type", Type::kChar, {}, kRequired},
};

enum DiskIdKey { kDiskIdOffset, kMajor, kMinor, kDiskIdPresent };
constexpr KeyOf kDiskIdKeys[] = {
    {"offset", Type::kNumber}, {"major", Type::kInt, {}, kRequired}, {"minor", Type::kInt, {}, kRequired},
    {"present", Type::kPresent},
};

enum EnvelopeKey {
    kEnvelopeOffset, kNattack, kNrelease, kSustainOffset, kSustainRate, kReleaseRate, kHirange, kPad,
    kEnvelopePresent, kAttack, kRelease,
};
constexpr KeyOf kEnvelopeKeys[] = {
    {"offset", Type::kNumber}, {"nattack", Type::kInt, {}, kCounted}, {"nrelease", Type::kInt, {}, kCounted},
    {"sustain_offset", Type::kWord, {}, kRequired}, {"sustain_rate", Type::kWord, {}, kRequired},
    {"release_rate", Type::kWord, {}, kRequired}, {"hirange", Type::kByte, {}, kRequired},
    {"pad", Type::kByte, {}, kRequired}, {"present", Type::kPresent},
    {"attack", Type::kObject, Place::kPoints}, {"release", Type::kObject, Place::kPoints},
};

enum PointsKey { kPointsOffset, kPointsList, kPartial };
constexpr KeyOf kPointsKeys[] = {
    {"offset", Type::kNumber}, {"points", Type::kArray, Place::kPointList}, {"partial", Type::kHex},
};

enum IdKey { kIdMajor, kIdMinor };
constexpr KeyOf kIdKeys[] = {{"major", Type::kInt, {}, kRequired}, {"minor", Type::kInt, {}, kRequired}};

enum LfoKey { kFreq, kDepth, kSweep, kShape, kDelay };
constexpr KeyOf kLfoKeys[] = {
    {"freq", Type::kWord, {}, kRequired}, {"depth", Type::kInt, {}, kRequired}, {"sweep", Type::kInt, {}, kRequired},
    {"shape", Type::kByte, {}, kRequired}, {"delay", Type::kByte, {}, kRequired},
};

enum SkipKey { kSkipOffset, kSkipCount, kSkipBytes, kSkipPresent };
constexpr KeyOf kSkipKeys[] = {
    {"offset", Type::kNumber}, {"count", Type::kNumber}, {"bytes", Type::kArray, Place::kBytes},
    {"present", Type::kNumber},
};

enum RestKey { kRestOffset, kRestBytes };
constexpr KeyOf kRestKeys[] = {{"offset", Type::kNumber}, {"bytes", Type::kArray, Place::kBytes}};

enum ErrorKey { kErrorOffset, kErrorChunk, kErrorSize, kErrorText };
constexpr KeyOf kErrorKeys[] = {
    {"offset", Type::kNumber}, {"chunk", Type::kName}, {"size", Type::kLong}, {"text", Type::kString},
};

constexpr KeyOf kEndKeys[] = {{"offset", Type::kNumber}};

struct Keys {
    const KeyOf* keys;
    std::size_t count;
};

template <std::size_t N>
constexpr Keys KeysOf(const KeyOf (&keys)[N]) {
    return Keys{keys, N};
}

Keys KeysOf(Place place) {
    switch (place) {
        case Place::kDocument: return KeysOf(kDocumentKeys);
        case Place::kChunk: return KeysOf(kChunkKeys);
        case Place::kProgram: return KeysOf(kProgramKeys);
        case Place::kPatch: return KeysOf(kPatchKeys);
        case Place::kLayer: return KeysOf(kLayerKeys);
        case Place::kWave: return KeysOf(kWaveKeys);
        case Place::kEnvp: return KeysOf(kEnvpKeys);
        case Place::kHead: return KeysOf(kHeadKeys);
        case Place::kDiskId: return KeysOf(kDiskIdKeys);
        case Place::kEnvelope: return KeysOf(kEnvelopeKeys);
        case Place::kPoints: return KeysOf(kPointsKeys);
        case Place::kId: return KeysOf(kIdKeys);
        case Place::kLfo: return KeysOf(kLfoKeys);
        case Place::kSkip: return KeysOf(kSkipKeys);
        case Place::kRest: return KeysOf(kRestKeys);
        case Place::kError: return KeysOf(kErrorKeys);
        case Place::kEnd: return KeysOf(kEndKeys);
        default: return Keys{nullptr, 0};
    }
}

bool IsList(Place place) {
    return place == Place::kChunks || place == Place::kNestedList || place == Place::kEnvelopes ||
           place == Place::kPointList || place == Place::kPoint || place == Place::kBytes;
}

// The chunks by what their payload holds, as the walk reads them where they stand.
enum class Kind : std::uint8_t { kCPRT, kDATA, kENVP, kPROG, kPTCH, kLAYR, kWAVE, kUnknown, kUnexpected };

// Where a chunk stands: at the top level, or in the list of a PROG, PTCH or LAYR chunk.
enum class Level : std::uint8_t { kTop, kInProg, kInPatch, kInLayer };

// The payload keys a chunk of each kind holds, in the order of the file, and those it must.
struct Payload {
    ChunkKey keys[3];
    std::size_t count;
    std::size_t required;  // the first this many
};

Payload PayloadOf(Kind kind) {
    switch (kind) {
        case Kind::kCPRT: return {{kTextKey}, 1, 1};
        case Kind::kDATA: return {{kDiskIdKey, kNameKey}, 2, 2};
        case Kind::kENVP: return {{kEnvpKey, kEnvelopesKey, kSkipKey}, 3, 2};
        case Kind::kPROG: return {{kProgramKey, kPatchesKey, kSkipKey}, 3, 2};
        case Kind::kPTCH: return {{kPatchKey, kLayersKey, kSkipKey}, 3, 2};
        case Kind::kLAYR: return {{kLayerKey, kWavesKey, kSkipKey}, 3, 2};
        case Kind::kWAVE: return {{kWaveKey, kSkipKey}, 2, 1};
        case Kind::kUnknown: return {{kSkipKey}, 1, 0};
        case Kind::kUnexpected: return {{kExpectedKey}, 1, 0};
    }
    return {{}, 0, 0};
}

Kind KindOf(Level level, std::uint32_t blockId) {
    switch (level) {
        case Level::kTop:
            switch (blockId) {
                case kIdCPRT: return Kind::kCPRT;
                case kIdDATA: return Kind::kDATA;
                case kIdENVP: return Kind::kENVP;
                case kIdPROG: return Kind::kPROG;
                default: return Kind::kUnknown;
            }
        case Level::kInProg: return blockId == kIdPTCH ? Kind::kPTCH : Kind::kUnexpected;
        case Level::kInPatch: return blockId == kIdLAYR ? Kind::kLAYR : Kind::kUnexpected;
        case Level::kInLayer: return blockId == kIdWAVE ? Kind::kWAVE : Kind::kUnexpected;
    }
    return Kind::kUnknown;
}

// A value of the document as the reader hands it.
struct Value {
    enum Form : std::uint8_t { kNull, kBool, kInteger, kHuge, kFloat, kString } form;
    std::int64_t integer = 0;
    std::string_view text = {};
};

std::string_view FormName(Value::Form form) {
    switch (form) {
        case Value::kNull: return "null";
        case Value::kBool: return "true or false";
        case Value::kInteger:
        case Value::kHuge: return "a number";
        case Value::kFloat: return "a number that is not an integer";
        case Value::kString: return "a string";
    }
    return "";
}

// The range of a field type, and its name in messages.
struct Range {
    std::int64_t low;
    std::int64_t high;
    std::string_view name;
};

Range RangeOf(Type type) {
    switch (type) {
        case Type::kInt: return {-32768, 32767, "an int"};
        case Type::kWord: return {0, 65535, "a word"};
        case Type::kDword: return {0, 4294967295, "a dword"};
        case Type::kChar: return {0, 255, "a char"};
        case Type::kByte: return {0, 255, "a byte"};
        case Type::kLong: return {-2147483648LL, 2147483647, "a long"};
        default: return {INT64_MIN, INT64_MAX, "an integer"};
    }
}

// ---- The builder ------------------------------------------------------------------------------

// An object or list open in the document, with what is known of it so far.
struct Frame {
    Place place = Place::kDocument;
    Keys keys{nullptr, 0};    // of an object
    int key = -1;             // the key whose value comes next, in an object
    std::uint32_t index = 0;  // the elements so far, in a list
    std::uint32_t seen = 0;   // the keys given, in an object
    int lastRank = -1;        // the last of the keys that make bytes, in their order
    Level level = Level::kTop;
    // A chunk.
    std::uint32_t blockId = 0;
    std::int32_t size = 0;
    std::uint64_t present = kChunkHeaderSize;
    Kind kind = Kind::kUnknown;
    bool headerWritten = false;
    std::uint64_t payloadStart = 0;
    int sizeSlot = -1;
    int countSlot = -1;       // the count of the list it holds, where its record leaves it out
    // A record, and the objects inside it.
    std::uint64_t recordPresent = UINT64_MAX;
    iw_program program{};
    iw_patch patch{};
    iw_layer layer{};
    iw_wave wave{};
    iw_envp envp{};
    iw_disk_id diskId{};
    iw_envp_record envelope{};
    bool envelopeWritten = false;
    bool countGiven = false;  // an envp head: its h gives num_envelopes
    int attackSlot = -1;
    int releaseSlot = -1;
    ID id{};
    LFO lfo{};
    // A point.
    std::uint16_t point[2] = {};
};

constexpr std::size_t kDeepest = 16;

struct Builder {
    Builder(DocStream& stream, Output& output) : doc(stream), out(output) {}

    DocStream& doc;
    Output& out;
    Frame frames[kDeepest];
    std::size_t depth = 0;
    bool done = false;          // the document has closed
    bool refused = false;
    std::string refusal;        // what is wrong, and where in the document
    std::uint64_t refusedAt = 0;
    bool fileHeaderWritten = false;
    int reportedSlot = -1;
    std::int32_t reportedSize = 0;

    Frame& Top() { return frames[depth - 1]; }

    // ---- Refusing ----

    static std::string KeyName(Place place, int key) {
        const Keys keys = KeysOf(place);
        return key >= 0 && static_cast<std::size_t>(key) < keys.count ? std::string(keys.keys[key].name) : std::string();
    }

    // The path to where the document has got to: the keys and list places down to the value at
    // fault, as chunks[3].patches[0].layers[1].layer.pan; with pending, the key of the innermost
    // object too.
    std::string Path(bool pending, std::string_view unknownKey = {}) const {
        std::string path;
        const auto key = [&](std::string_view name) {
            if (!path.empty()) path += '.';
            path += name;
        };
        for (std::size_t i = 0; i < depth; ++i) {
            const Frame& f = frames[i];
            const bool innermost = i + 1 == depth;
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

    bool Refuse(const std::string& what, bool pending = true, std::string_view unknownKey = {}) {
        if (!refused) {
            refused = true;
            refusedAt = doc.Tell();
            refusal = Path(pending, unknownKey) + ": " + what;
        }
        return false;
    }

    // ---- Writing ----

    void WriteFileHeaderIfDue() {
        const Frame& d = frames[0];
        if (fileHeaderWritten || (d.seen & (1u << kReportedSizeKey | 1u << kChunksKey)) == 0) return;
        fileHeaderWritten = true;
        RecordBytes<kChunkHeaderSize> header{};
        PutDwordAt<0>(header, kIdFFFF);
        PutLongAt<4>(header, reportedSize);
        out.Write(header.data(), header.size());
        if ((d.seen & 1u << kReportedSizeKey) == 0) reportedSlot = out.Open(4, 4, kChunkHeaderSize);
    }

    bool FillReportedSize() {
        if (reportedSlot < 0) return true;
        const std::uint64_t size = out.Position() - kChunkHeaderSize;
        if (size > INT32_MAX) return Refuse("the reported size, computed as " + std::to_string(size) + ", does not fit a long (-2147483648 to 2147483647)");
        out.Fill(reportedSlot, static_cast<std::uint32_t>(size));
        reportedSlot = -1;
        return true;
    }

    bool WriteChunkHeader(Frame& c) {
        if ((c.seen & 1u << kChunkKey) == 0) return Refuse("chunk is missing: a chunk's identifier stands before its payload", false);
        c.headerWritten = true;
        RecordBytes<kChunkHeaderSize> header{};
        PutDwordAt<0>(header, c.blockId);
        PutLongAt<4>(header, c.size);
        const std::uint64_t start = out.Position();
        out.Write(header.data(), static_cast<std::size_t>(c.present));
        c.payloadStart = out.Position();
        if ((c.seen & 1u << kSizeKey) == 0) c.sizeSlot = out.Open(start + 4, 4, start + c.present);
        c.kind = KindOf(c.level, c.blockId);
        return true;
    }

    // A count of the list that closes, into the slot its record left for it.
    bool FillCount(int& slot, std::uint32_t count, Type type, std::string_view name) {
        if (slot < 0) return true;
        const Range range = RangeOf(type);
        if (count > range.high)
            return Refuse("the computed " + std::string(name) + ", " + std::to_string(count) + ", does not fit " +
                              std::string(range.name) + " (" + std::to_string(range.low) + " to " + std::to_string(range.high) + ")",
                          false);
        out.Fill(slot, count);
        slot = -1;
        return true;
    }

    // Writes the record of a record object that closes: the bytes of it the file holds, and a
    // slot for a count it leaves out.
    template <std::size_t N>
    bool WriteRecord(const Frame& r, const RecordBytes<N>& bytes, int* countSlot = nullptr, std::size_t countAt = 0,
                     std::size_t countWidth = 0) {
        if (r.recordPresent != UINT64_MAX && r.recordPresent > N)
            return Refuse("present is " + std::to_string(r.recordPresent) + ", more than the record's " + std::to_string(N) + " bytes", false);
        const std::uint64_t held = std::min<std::uint64_t>(r.recordPresent, N);
        const std::uint64_t start = out.Position();
        out.Write(bytes.data(), static_cast<std::size_t>(held));
        if (countSlot != nullptr) *countSlot = out.Open(start + countAt, countWidth, start + held);
        return true;
    }

    bool WriteEnvelope(Frame& e) {
        if (!Missing(e)) return false;
        e.envelopeWritten = true;
        const std::uint64_t start = out.Position();
        if (!WriteRecord(e, EncodeEnvpRecord(e.envelope))) return false;
        const std::uint64_t held = out.Position();
        if ((e.seen & 1u << kNattack) == 0) e.attackSlot = out.Open(start + kNattackAt, 2, held);
        if ((e.seen & 1u << kNrelease) == 0) e.releaseSlot = out.Open(start + kNreleaseAt, 2, held);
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

    // Bytes of the file as the document holds them; a failed write ends the reading.
    bool WriteBytes(std::string_view text) {
        out.Write(text.data(), text.size());
        return !out.failed;
    }

    // ---- Values ----

    // The bytes of a text from the file: each character one byte, U+0000 to U+00FF.
    bool Bytes(std::string_view text, std::string& bytes) {
        bytes.clear();
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                bytes += static_cast<char>(c);
            } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
                bytes += static_cast<char>((c & 0x03u) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3Fu));
            } else {
                // The reader has checked the text is UTF-8: the character starting here.
                std::uint32_t code = c & (c >= 0xF0 ? 0x07u : c >= 0xE0 ? 0x0Fu : 0x1Fu);
                while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0u) == 0x80u)
                    code = code << 6 | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
                char name[16];
                (void)std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
                return Refuse("the character " + std::string(name) +
                              " is not a byte: a text from the file holds the characters U+0000 to U+00FF, one for each byte");
            }
        }
        return true;
    }

    bool Hex(std::string_view text, std::string& bytes) {
        bytes.clear();
        const auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        if (text.size() % 2 != 0) return Refuse("an odd number of hexadecimal digits: two stand for each byte");
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const int high = digit(text[i]);
            const int low = digit(text[i + 1]);
            if (high < 0 || low < 0) return Refuse("'" + std::string(1, high < 0 ? text[i] : text[i + 1]) + "' is not a hexadecimal digit");
            bytes += static_cast<char>(high << 4 | low);
        }
        return true;
    }

    bool Integer(const Value& v, Type type, std::int64_t& result) {
        const Range range = RangeOf(type);
        if (v.form == Value::kInteger && v.integer >= range.low && v.integer <= range.high) {
            result = v.integer;
            return true;
        }
        if (v.form != Value::kInteger && v.form != Value::kHuge) {
            return Refuse("expected " + std::string(range.name) + ", found " + std::string(FormName(v.form)));
        }
        if (v.form == Value::kHuge || v.integer < range.low || v.integer > range.high) {
            const std::string shown = v.form == Value::kHuge ? std::string("the number") : std::to_string(v.integer);
            return Refuse(shown + " is outside " + std::string(range.name) + " (" + std::to_string(range.low) + " to " +
                          std::to_string(range.high) + ")");
        }
        result = v.integer;
        return true;
    }

    // A record field, into the record of the object.
    void Set(Frame& f, int key, std::int64_t v) {
        const auto i16 = static_cast<std::int16_t>(v);
        const auto u16 = static_cast<std::uint16_t>(v);
        const auto u8 = static_cast<std::uint8_t>(v);
        const auto u32 = static_cast<std::uint32_t>(v);
        switch (f.place) {
            case Place::kPatch:
                switch (key) {
                    case kNlayers: f.patch.nlayers = i16; break;
                    case kLayerMode: f.patch.layer_mode = u8; break;
                    case kExclusionMode: f.patch.exclusion_mode = u8; break;
                    case kExclusionGroup: f.patch.exclusion_group = i16; break;
                    case kEffect1: f.patch.effect1 = u8; break;
                    case kEffect1Depth: f.patch.effect1_depth = u8; break;
                    case kEffect2: f.patch.effect2 = u8; break;
                    case kEffect2Depth: f.patch.effect2_depth = u8; break;
                    case kBank: f.patch.bank = u8; break;
                    case kPatchProgram: f.patch.program = u8; break;
                    case kPatchLayers: f.patch.layers = u32; break;
                    default: break;
                }
                break;
            case Place::kLayer:
                switch (key) {
                    case kNwaves: f.layer.nwaves = u8; break;
                    case kFlags: f.layer.flags = u8; break;
                    case kHighRange: f.layer.high_range = u8; break;
                    case kLowRange: f.layer.low_range = u8; break;
                    case kPan: f.layer.pan = u8; break;
                    case kPanFreqScale: f.layer.pan_freq_scale = u8; break;
                    case kVelocityMode: f.layer.velocity_mode = u8; break;
                    case kLayerAttenuation: f.layer.attenuation = u8; break;
                    case kFreqScale: f.layer.freq_scale = i16; break;
                    case kFreqCenter: f.layer.freq_center = u8; break;
                    case kLayerEvent: f.layer.layer_event = u8; break;
                    case kLayerWaves: f.layer.waves = u32; break;
                    default: break;
                }
                break;
            case Place::kWave:
                switch (key) {
                    case kWaveSize: f.wave.size = u32; break;
                    case kStart: f.wave.start = u32; break;
                    case kLoopstart: f.wave.loopstart = u32; break;
                    case kLoopend: f.wave.loopend = u32; break;
                    case kMStart: f.wave.m_start = u32; break;
                    case kSampleRatio: f.wave.sample_ratio = u32; break;
                    case kWaveAttenuation: f.wave.attenuation = u8; break;
                    case kLowNote: f.wave.low_note = u8; break;
                    case kHighNote: f.wave.high_note = u8; break;
                    case kFormat: f.wave.format = u8; break;
                    case kMFormat: f.wave.m_format = u8; break;
                    default: break;
                }
                break;
            case Place::kHead:
                switch (key) {
                    case kNumEnvelopes: f.envp.h.num_envelopes = u8; break;
                    case kHeadFlags: f.envp.h.flags = u8; break;
                    case kMode: f.envp.h.mode = u8; break;
                    case kIndexType: f.envp.h.index_type = u8; break;
                    default: break;
                }
                break;
            case Place::kDiskId:
                if (key == kMajor) f.diskId.major_id = i16;
                if (key == kMinor) f.diskId.minor_id = i16;
                break;
            case Place::kEnvelope:
                switch (key) {
                    case kNattack: f.envelope.nattack = i16; break;
                    case kNrelease: f.envelope.nrelease = i16; break;
                    case kSustainOffset: f.envelope.sustain_offset = u16; break;
                    case kSustainRate: f.envelope.sustain_rate = u16; break;
                    case kReleaseRate: f.envelope.release_rate = u16; break;
                    case kHirange: f.envelope.hirange = u8; break;
                    case kPad: f.envelope.pad = u8; break;
                    default: break;
                }
                break;
            case Place::kId:
                if (key == kIdMajor) f.id.major_id = i16;
                if (key == kIdMinor) f.id.minor_id = i16;
                break;
            case Place::kLfo:
                switch (key) {
                    case kFreq: f.lfo.freq = u16; break;
                    case kDepth: f.lfo.depth = i16; break;
                    case kSweep: f.lfo.sweep = i16; break;
                    case kShape: f.lfo.shape = u8; break;
                    case kDelay: f.lfo.delay = u8; break;
                    default: break;
                }
                break;
            default: break;
        }
    }

    // An ID or LFO object closes: into the field of the record around it.
    void SetObject(Frame& r, const Frame& inner) {
        switch (r.place) {
            case Place::kProgram:
                if (r.key == kProgramId) r.program.id = inner.id;
                if (r.key == kProgramVersion) r.program.version = inner.id;
                break;
            case Place::kPatch: r.patch.id = inner.id; break;
            case Place::kLayer:
                if (r.key == kLayerId) r.layer.id = inner.id;
                if (r.key == kPenv) r.layer.penv = inner.id;
                if (r.key == kVenv) r.layer.venv = inner.id;
                if (r.key == kTremolo) r.layer.tremolo = inner.lfo;
                if (r.key == kVibrato) r.layer.vibrato = inner.lfo;
                break;
            case Place::kWave:
                if (r.key == kWaveId) r.wave.id = inner.id;
                if (r.key == kDataId) r.wave.data_id = inner.id;
                break;
            case Place::kEnvp:
                if (r.key == kEnvpId) r.envp.id = inner.id;
                if (r.key == kEnvpHead) r.envp.h = inner.envp.h;
                break;
            default: break;
        }
    }

    // ---- Events ----

    // Where a value of a list goes: the type of its elements.
    static Type ElementType(Place list) {
        switch (list) {
            case Place::kPointList:
            case Place::kPoint: return list == Place::kPoint ? Type::kWord : Type::kArray;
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
    bool Expect(Type& type, Place& place) {
        if (depth == 0) {
            type = Type::kObject;
            place = Place::kDocument;
            return true;
        }
        Frame& f = Top();
        if (IsList(f.place)) {
            type = ElementType(f.place);
            place = ElementPlace(f.place);
            return true;
        }
        const KeyOf& key = f.keys.keys[f.key];
        type = key.type;
        place = key.place;
        return true;
    }

    // A new object or list, with only what it uses set afresh: the records of the others are
    // left as they were, never read.
    void Push(Place place, Level level) {
        Frame& f = frames[depth++];
        f.place = place;
        f.keys = KeysOf(place);
        f.key = -1;
        f.index = 0;
        f.seen = 0;
        f.lastRank = -1;
        f.level = level;
        f.blockId = 0;
        f.size = 0;
        f.present = kChunkHeaderSize;
        f.kind = Kind::kUnknown;
        f.headerWritten = false;
        f.payloadStart = 0;
        f.sizeSlot = -1;
        f.countSlot = -1;
        f.recordPresent = UINT64_MAX;
        f.envelopeWritten = false;
        f.countGiven = false;
        f.attackSlot = -1;
        f.releaseSlot = -1;
        switch (place) {
            case Place::kProgram: f.program = iw_program{}; break;
            case Place::kPatch: f.patch = iw_patch{}; break;
            case Place::kLayer: f.layer = iw_layer{}; break;
            case Place::kWave: f.wave = iw_wave{}; break;
            case Place::kEnvp:
            case Place::kHead: f.envp = iw_envp{}; break;
            case Place::kDiskId: f.diskId = iw_disk_id{}; break;
            case Place::kEnvelope: f.envelope = iw_envp_record{}; break;
            case Place::kId: f.id = ID{}; break;
            case Place::kLfo: f.lfo = LFO{}; break;
            case Place::kPoint: f.point[0] = f.point[1] = 0; break;
            default: break;
        }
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
                level = f.kind == Kind::kPROG ? Level::kInProg : f.kind == Kind::kPTCH ? Level::kInPatch : Level::kInLayer;
            }
        }
        Push(place, level);
        return true;
    }

    static const char* TypeName(Type type) {
        switch (type) {
            case Type::kObject: return "an object";
            case Type::kArray: return "a list";
            case Type::kName:
            case Type::kText:
            case Type::kString:
            case Type::kFormat:
            case Type::kHex: return "a string";
            default: return RangeOf(type).name.data();
        }
    }

    bool OnValue(const Value& v) {
        if (refused) return false;
        if (done) return Refuse("a second document begins here: DOC holds one document, of one file");
        if (depth == 0) return Refuse(std::string("expected an object, found ") + std::string(FormName(v.form)));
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
                f.point[f.index++] = static_cast<std::uint16_t>(n);
                return true;
            }
            // A text of a list of bytes.
            if (v.form != Value::kString) return Refuse("expected a string, found " + std::string(FormName(v.form)));
            std::string bytes;
            if (!Hex(v.text, bytes)) return false;
            ++f.index;
            return WriteBytes(bytes);
        }
        std::int64_t n = 0;
        std::string bytes;
        switch (type) {
            case Type::kNumber:
                if (v.form != Value::kInteger && v.form != Value::kHuge)
                    return Refuse("expected an integer, found " + std::string(FormName(v.form)));
                return true;
            case Type::kString:
                if (v.form != Value::kString) return Refuse("expected a string, found " + std::string(FormName(v.form)));
                return true;
            case Type::kFormat:
                if (v.form != Value::kString || v.text != "velmidor")
                    return Refuse("expected \"velmidor\": this is not a document of velmidor --json");
                return true;
            case Type::kVersion:
                if (!Integer(v, Type::kNumber, n)) return false;
                if (n > 2) return Refuse("version " + std::to_string(n) + " is newer than this velmidor reads (2)");
                if (n < 1) return Refuse("version " + std::to_string(n) + " is no version of the document");
                return true;
            case Type::kPresent: {
                if (!Integer(v, Type::kLong, n)) return false;
                if (n < 0) return Refuse(std::to_string(n) + " is not a count of bytes");
                if (f.place == Place::kChunk) {
                    if (n > kChunkHeaderSize) return Refuse(std::to_string(n) + " is more than a chunk header's 8 bytes");
                    f.present = static_cast<std::uint64_t>(n);
                } else {
                    f.recordPresent = static_cast<std::uint64_t>(n);
                }
                return true;
            }
            case Type::kName:
                if (v.form != Value::kString) return Refuse("expected a string, found " + std::string(FormName(v.form)));
                if (!Bytes(v.text, bytes)) return false;
                if (bytes.size() != 4) return Refuse("a chunk identifier is four characters, not " + std::to_string(bytes.size()));
                f.blockId = LoadDword(reinterpret_cast<const std::uint8_t*>(bytes.data()));
                return true;
            case Type::kText:
                if (v.form != Value::kString) return Refuse("expected a string, found " + std::string(FormName(v.form)));
                if (!Bytes(v.text, bytes)) return false;
                return WriteBytes(bytes);
            case Type::kHex:
                if (v.form != Value::kString) return Refuse("expected a string, found " + std::string(FormName(v.form)));
                if (!Hex(v.text, bytes)) return false;
                return WriteBytes(bytes);
            default:
                break;
        }
        // A field of a record, or a size.
        if (!Integer(v, type, n)) return false;
        if (f.place == Place::kChunk || f.place == Place::kError) f.size = static_cast<std::int32_t>(n);
        else if (f.place == Place::kDocument) reportedSize = static_cast<std::int32_t>(n);
        else Set(f, f.key, n);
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
        switch (f.place) {
            case Place::kDocument: return DocumentKey(f, key);
            case Place::kChunk: return ChunkKey(f, key);
            case Place::kEnvelope:
                if (key == kAttack || key == kRelease) {
                    if (key == kAttack && (f.seen & 1u << kRelease) != 0) return Refuse("stands behind release: the attack points come first");
                    if (!f.envelopeWritten) return WriteEnvelope(f);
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
            return FillReportedSize();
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
        if (!c.headerWritten && !WriteChunkHeader(c)) return false;
        const Payload payload = PayloadOf(c.kind);
        int rank = -1;
        for (std::size_t k = 0; k < payload.count; ++k)
            if (payload.keys[k] == key) rank = static_cast<int>(k);
        if (rank < 0) return Refuse("a " + KindName(c) + " chunk holds no " + KeyName(Place::kChunk, key));
        if (rank <= c.lastRank)
            return Refuse("stands behind " + KeyName(Place::kChunk, payload.keys[c.lastRank]) + ": a chunk's keys stand in the order of the file");
        c.lastRank = rank;
        return true;
    }

    static std::string KindName(const Frame& c) {
        switch (c.kind) {
            case Kind::kCPRT: return "CPRT";
            case Kind::kDATA: return "DATA";
            case Kind::kENVP: return "ENVP";
            case Kind::kPROG: return "PROG";
            case Kind::kPTCH: return "PTCH";
            case Kind::kLAYR: return "LAYR";
            case Kind::kWAVE: return "WAVE";
            case Kind::kUnknown: return "unknown";
            case Kind::kUnexpected: return c.level == Level::kInProg ? "non-PTCH" : c.level == Level::kInPatch ? "non-LAYR" : "non-WAVE";
        }
        return "";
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
                ok = FillReportedSize();
                done = true;
                break;
            case Place::kChunk: ok = CloseChunk(f); break;
            case Place::kProgram: ok = WriteRecord(f, EncodeProgram(f.program)); break;
            case Place::kPatch: {
                Frame& chunk = frames[depth - 2];
                ok = WriteRecord(f, EncodePatch(f.patch), (f.seen & 1u << kNlayers) == 0 ? &chunk.countSlot : nullptr, kNlayersAt, 2);
                break;
            }
            case Place::kLayer: {
                Frame& chunk = frames[depth - 2];
                ok = WriteRecord(f, EncodeLayer(f.layer), (f.seen & 1u << kNwaves) == 0 ? &chunk.countSlot : nullptr, kNwavesAt, 1);
                break;
            }
            case Place::kWave: ok = WriteRecord(f, EncodeWave(f.wave)); break;
            case Place::kEnvp: {
                Frame& chunk = frames[depth - 2];
                ok = WriteRecord(f, EncodeEnvp(f.envp), f.countGiven ? nullptr : &chunk.countSlot, kNumEnvelopesAt, 1);
                break;
            }
            case Place::kHead:
                frames[depth - 2].countGiven = (f.seen & 1u << kNumEnvelopes) != 0;
                SetObject(frames[depth - 2], f);
                break;
            case Place::kDiskId: ok = WriteRecord(f, EncodeDiskId(f.diskId)); break;
            case Place::kEnvelope:
                if (!f.envelopeWritten) ok = WriteEnvelope(f);
                ok = ok && FillCount(f.attackSlot, 0, Type::kInt, "nattack") && FillCount(f.releaseSlot, 0, Type::kInt, "nrelease");
                break;
            case Place::kId:
            case Place::kLfo: SetObject(frames[depth - 2], f); break;
            case Place::kError:
                if ((f.seen & 1u << kErrorSize) != 0 && (f.seen & 1u << kErrorChunk) == 0)
                    return Refuse("size stands without chunk: a header's size follows its identifier", false);
                if ((f.seen & 1u << kErrorChunk) != 0) {
                    RecordBytes<kChunkHeaderSize> header{};
                    PutDwordAt<0>(header, f.blockId);
                    PutLongAt<4>(header, f.size);
                    out.Write(header.data(), (f.seen & 1u << kErrorSize) != 0 ? 8 : 4);
                }
                break;
            default: break;
        }
        if (!ok) return false;
        --depth;
        if (depth != 0 && IsList(Top().place)) ++Top().index;
        return !out.failed;
    }

    bool CloseChunk(Frame& c) {
        if (!c.headerWritten && !WriteChunkHeader(c)) return false;
        const Payload payload = PayloadOf(c.kind);
        for (std::size_t k = 0; k < payload.required; ++k)
            if ((c.seen & 1u << payload.keys[k]) == 0)
                return Refuse(KeyName(Place::kChunk, payload.keys[k]) + " is missing: a " + KindName(c) + " chunk holds it", false);
        const std::uint64_t size = out.Position() - c.payloadStart;
        if (c.sizeSlot >= 0 || (c.seen & 1u << kSizeKey) == 0) {
            if (size > INT32_MAX)
                return Refuse("the computed size, " + std::to_string(size) + ", does not fit a long (-2147483648 to 2147483647)", false);
            out.Fill(c.sizeSlot, static_cast<std::uint32_t>(size));
            c.sizeSlot = -1;
        }
        return true;
    }

    bool CloseList() {
        if (refused) return false;
        Frame& f = Top();
        const std::uint32_t count = f.index;
        bool ok = true;
        switch (f.place) {
            case Place::kNestedList: {
                Frame& chunk = frames[depth - 2];
                if (chunk.kind == Kind::kPTCH) ok = FillCount(chunk.countSlot, count, Type::kInt, "nlayers");
                if (chunk.kind == Kind::kLAYR) ok = FillCount(chunk.countSlot, count, Type::kChar, "nwaves");
                break;
            }
            case Place::kEnvelopes: ok = FillCount(frames[depth - 2].countSlot, count, Type::kChar, "num_envelopes"); break;
            case Place::kPointList: {
                Frame& envelope = frames[depth - 3];
                if (envelope.key == kAttack) ok = FillCount(envelope.attackSlot, count, Type::kInt, "nattack");
                else ok = FillCount(envelope.releaseSlot, count, Type::kInt, "nrelease");
                break;
            }
            case Place::kPoint: {
                if (count != 2) return Refuse("a point is two words, not " + std::to_string(count), false);
                RecordBytes<kEnvPointSize> point{};
                PutWordAt<0>(point, f.point[0]);
                PutWordAt<2>(point, f.point[1]);
                out.Write(point.data(), point.size());
                break;
            }
            default: break;
        }
        if (!ok) return false;
        --depth;
        if (depth != 0 && IsList(Top().place)) ++Top().index;
        return !out.failed;
    }

    // ---- The reader's handler ----

    bool Null() { return OnValue(Value{Value::kNull}); }
    bool Bool(bool) { return OnValue(Value{Value::kBool}); }
    bool Int(int i) { return OnValue(Value{Value::kInteger, i}); }
    bool Uint(unsigned u) { return OnValue(Value{Value::kInteger, static_cast<std::int64_t>(u)}); }
    bool Int64(std::int64_t i) { return OnValue(Value{Value::kInteger, i}); }
    bool Uint64(std::uint64_t u) {
        return OnValue(u > INT64_MAX ? Value{Value::kHuge} : Value{Value::kInteger, static_cast<std::int64_t>(u)});
    }
    bool Double(double) { return OnValue(Value{Value::kFloat}); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return OnValue(Value{Value::kFloat}); }
    bool String(const char* s, rapidjson::SizeType n, bool) { return OnValue(Value{Value::kString, 0, std::string_view(s, n)}); }
    bool StartObject() { return Open(false); }
    bool Key(const char* s, rapidjson::SizeType n, bool) { return OnKey(std::string_view(s, n)); }
    bool EndObject(rapidjson::SizeType) { return CloseObject(); }
    bool StartArray() { return Open(true); }
    bool EndArray(rapidjson::SizeType) { return CloseList(); }
};

DocStream docStream;

void TellRefusal(std::FILE* diagnostics, const char* docName, std::uint64_t at, const std::string& what) {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    docStream.Locate(at, line, column);
    std::string told = "velmidor: ";
    AppendSafely(told, docName);
    told += ':';
    told += std::to_string(line);
    told += ':';
    told += std::to_string(column);
    told += ": ";
    AppendSafely(told, what);
    told += '\n';
    WriteDiagnostic(diagnostics, told);
}

}  // namespace

int BuildFFF(std::FILE* doc, const char* docName, std::FILE* out, const char* outName, std::FILE* diagnostics) {
    docStream = DocStream{};
    docStream.Begin(doc);
    Output output;
    output.file = out;
    Builder builder(docStream, output);
    rapidjson::Reader reader;
    constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;
    const rapidjson::ParseResult parsed = reader.Parse<kFlags>(docStream, builder);
    if (docStream.error != 0) {
        TellSystemFailure(diagnostics, "read", docName, docStream.error);
        return 2;
    }
    if (output.failed) {
        TellSystemFailure(diagnostics, "write", outName, output.error);
        return 2;
    }
    if (builder.refused) {
        TellRefusal(diagnostics, docName, builder.refusedAt, builder.refusal);
        return 1;
    }
    if (parsed.IsError()) {
        TellRefusal(diagnostics, docName, parsed.Offset(),
                    builder.Path(true) + ": not JSON: " + rapidjson::GetParseError_En(parsed.Code()));
        return 1;
    }
    // Behind the document, only blanks.
    while (docStream.Peek() == ' ' || docStream.Peek() == '\t' || docStream.Peek() == '\n' || docStream.Peek() == '\r')
        docStream.Take();
    if (docStream.error != 0) {
        TellSystemFailure(diagnostics, "read", docName, docStream.error);
        return 2;
    }
    if (docStream.Tell() != docStream.start + docStream.count) {
        TellRefusal(diagnostics, docName, docStream.Tell(), "a second document begins here: DOC holds one document, of one file");
        return 1;
    }
    if (!output.Finish()) {
        TellSystemFailure(diagnostics, "write", outName, output.error);
        return 2;
    }
    return 0;
}
