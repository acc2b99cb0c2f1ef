// The keys of a document of velmidor --json, as --build reads them: for every object, its keys
// in the order --json writes them, the kind of value each takes, the object or list it opens,
// and whether a record needs it or it is a count that may be left out. The keys of a record's
// object are made from its table of fields in fff/, so that a field's name, type, offset and
// role are stated there alone. And the chunks by what their payload holds, as the walk reads
// them where they stand.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "../fff/ids.hpp"
#include "../fff/records.hpp"

namespace dockeys {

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
    Type type = Type::kNumber;
    Place place = Place::kDocument;  // what an object or list key holds
    std::uint8_t flags = 0;
    std::uint8_t offset = 0;  // a record field's, in its record
    std::uint8_t width = 0;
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

// ---- The keys of the records, made from their tables in fff/ ----

// The place of a record nested in another: an ID, an LFO, the envp header.
template <typename Record>
constexpr Place kNestedPlace = Place::kDocument;
template <>
inline constexpr Place kNestedPlace<ID> = Place::kId;
template <>
inline constexpr Place kNestedPlace<LFO> = Place::kLfo;
template <>
inline constexpr Place kNestedPlace<iw_envp_header> = Place::kHead;

constexpr Type TypeOf(FieldType type) {
    switch (type) {
        case FieldType::kInt: return Type::kInt;
        case FieldType::kWord: return Type::kWord;
        case FieldType::kDword: return Type::kDword;
        case FieldType::kChar: return Type::kChar;
        case FieldType::kByte: return Type::kByte;
        case FieldType::kRecord: return Type::kObject;
    }
    return Type::kNumber;
}

// The key of the field F of a record: required, but for a count, which is computed where it is
// left out.
template <typename F>
constexpr KeyOf FieldKey() {
    KeyOf key;
    key.name = F::kName;
    key.type = TypeOf(F::kType);
    key.flags = kRequired;
    if constexpr (F::kRole == Role::kCount) key.flags = kCounted;
    key.offset = static_cast<std::uint8_t>(F::kOffset);
    key.width = static_cast<std::uint8_t>(F::kWidth);
    if constexpr (F::kType == FieldType::kRecord) key.place = kNestedPlace<typename F::Value>;
    return key;
}

// The keys of the object of a record: where it stands on its own in the file, its offset
// first and present last around its fields (framed); a record nested in another, its fields
// alone. Behind them, the keys of what follows the record in its object (extra).
template <typename Record, bool Framed, std::size_t Extra = 0>
constexpr std::array<KeyOf, kFieldCount<Record> + (Framed ? 2 : 0) + Extra> RecordKeys(
    const std::array<KeyOf, Extra>& extra = {}) {
    std::array<KeyOf, kFieldCount<Record> + (Framed ? 2 : 0) + Extra> keys{};
    std::size_t i = 0;
    if (Framed) keys[i++] = KeyOf{"offset", Type::kNumber};
    ForEachField<Record>([&](auto field) { keys[i++] = FieldKey<decltype(field)>(); });
    if (Framed) keys[i++] = KeyOf{"present", Type::kPresent};
    for (const KeyOf& key : extra) keys[i++] = key;
    return keys;
}

constexpr auto kProgramKeys = RecordKeys<iw_program, true>();
constexpr auto kPatchKeys = RecordKeys<iw_patch, true>();
constexpr auto kLayerKeys = RecordKeys<iw_layer, true>();
constexpr auto kWaveKeys = RecordKeys<iw_wave, true>();
constexpr auto kEnvpKeys = RecordKeys<iw_envp, true>();
constexpr auto kDiskIdKeys = RecordKeys<iw_disk_id, true>();
constexpr auto kHeadKeys = RecordKeys<iw_envp_header, false>();
constexpr auto kIdKeys = RecordKeys<ID, false>();
constexpr auto kLfoKeys = RecordKeys<LFO, false>();
// An envelope's object holds its record, then its lists of attack and release points.
constexpr auto kEnvelopeKeys = RecordKeys<iw_envp_record, true, 2>(
    {KeyOf{"attack", Type::kObject, Place::kPoints}, KeyOf{"release", Type::kObject, Place::kPoints}});
constexpr int kEnvelopeOffset = 0;
constexpr int kAttack = static_cast<int>(kEnvelopeKeys.size()) - 2;
constexpr int kRelease = static_cast<int>(kEnvelopeKeys.size()) - 1;

// The bytes of every record the builder writes, by the place of its object in the document.
constexpr std::size_t RecordSizeOf(Place place) {
    switch (place) {
        case Place::kProgram: return kProgramSize;
        case Place::kPatch: return kPatchSize;
        case Place::kLayer: return kLayerSize;
        case Place::kWave: return kWaveSize;
        case Place::kEnvp: return kEnvpSize;
        case Place::kDiskId: return kDiskIdSize;
        case Place::kEnvelope: return kEnvpRecordSize;
        default: return 0;
    }
}
constexpr std::size_t kLargestRecord = std::max({kProgramSize, kPatchSize, kLayerSize, kWaveSize, kEnvpSize, kDiskIdSize, kEnvpRecordSize});

// A count a writer fills in once it has counted the list behind its record: its key, its type,
// and where its bytes lie in the record.
struct CountField {
    std::string_view name;
    Type type;
    std::size_t at;
    std::size_t width;
};

template <typename Record, auto Member, auto... Inner>
constexpr CountField CountFieldOf() {
    CountField count{};
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        if constexpr (std::is_same_v<std::remove_cv_t<decltype(F::kMember)>, std::remove_cv_t<decltype(Member)>>) {
            if (F::kMember != Member) return;
            if constexpr (sizeof...(Inner) == 0) {
                count = CountField{F::kName, TypeOf(F::kType), F::kOffset, F::kWidth};
            } else {
                count = CountFieldOf<typename F::Value, Inner...>();
                count.at += F::kOffset;
            }
        }
    });
    return count;
}

constexpr CountField kNlayers = CountFieldOf<iw_patch, &iw_patch::nlayers>();
constexpr CountField kNwaves = CountFieldOf<iw_layer, &iw_layer::nwaves>();
constexpr CountField kNumEnvelopes = CountFieldOf<iw_envp, &iw_envp::h, &iw_envp_header::num_envelopes>();
constexpr CountField kNattack = CountFieldOf<iw_envp_record, &iw_envp_record::nattack>();
constexpr CountField kNrelease = CountFieldOf<iw_envp_record, &iw_envp_record::nrelease>();
static_assert(kNlayers.at == kNlayersAt && kNwaves.at == kNwavesAt && kNumEnvelopes.at == kNumEnvelopesAt &&
              kNattack.at == kNattackAt && kNrelease.at == kNreleaseAt);

enum PointsKey { kPointsOffset, kPointsList, kPartial };
constexpr KeyOf kPointsKeys[] = {
    {"offset", Type::kNumber}, {"points", Type::kArray, Place::kPointList}, {"partial", Type::kHex},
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
template <std::size_t N>
constexpr Keys KeysOf(const std::array<KeyOf, N>& keys) {
    return Keys{keys.data(), N};
}

constexpr Keys KeysOf(Place place) {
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

inline bool IsList(Place place) {
    return place == Place::kChunks || place == Place::kNestedList || place == Place::kEnvelopes ||
           place == Place::kPointList || place == Place::kPoint || place == Place::kBytes;
}

// The payload keys a chunk of each kind holds, in the order of the file, and those it must.
struct Payload {
    ChunkKey keys[3];
    std::size_t count;
    std::size_t required;  // the first this many
};

// The payload keys of a chunk of kind where it stands at level: a chunk the walk does not know
// there is an unknown chunk at the top level, and one of the wrong identifier in a list.
inline Payload PayloadOf(ChunkKind kind, Level level) {
    switch (kind) {
        case ChunkKind::kCPRT: return {{kTextKey}, 1, 1};
        case ChunkKind::kDATA: return {{kDiskIdKey, kNameKey}, 2, 2};
        case ChunkKind::kENVP: return {{kEnvpKey, kEnvelopesKey, kSkipKey}, 3, 2};
        case ChunkKind::kPROG: return {{kProgramKey, kPatchesKey, kSkipKey}, 3, 2};
        case ChunkKind::kPTCH: return {{kPatchKey, kLayersKey, kSkipKey}, 3, 2};
        case ChunkKind::kLAYR: return {{kLayerKey, kWavesKey, kSkipKey}, 3, 2};
        case ChunkKind::kWAVE: return {{kWaveKey, kSkipKey}, 2, 1};
        case ChunkKind::kFile:
        case ChunkKind::kOther: break;
    }
    if (level != Level::kTop) return {{kExpectedKey}, 1, 0};
    return {{kSkipKey}, 1, 0};
}

// A chunk as --set and --diff take it where it stands: a kind of fff/ids.hpp, or, for a chunk
// of no kind that may stand there, an unknown chunk at the top level and an unexpected one in a
// list. Made from the kinds there.
enum class Kind : std::uint8_t { kCPRT, kDATA, kENVP, kPROG, kPTCH, kLAYR, kWAVE, kUnknown, kUnexpected };

constexpr ChunkKind ChunkKindOf(Kind kind) {
    switch (kind) {
        case Kind::kCPRT: return ChunkKind::kCPRT;
        case Kind::kDATA: return ChunkKind::kDATA;
        case Kind::kENVP: return ChunkKind::kENVP;
        case Kind::kPROG: return ChunkKind::kPROG;
        case Kind::kPTCH: return ChunkKind::kPTCH;
        case Kind::kLAYR: return ChunkKind::kLAYR;
        case Kind::kWAVE: return ChunkKind::kWAVE;
        case Kind::kUnknown:
        case Kind::kUnexpected: break;
    }
    return ChunkKind::kOther;
}

inline Kind KindOf(Level level, std::uint32_t blockId) {
    const ChunkKind kind = KindAt(level, blockId);
    for (const Kind k : {Kind::kCPRT, Kind::kDATA, Kind::kENVP, Kind::kPROG, Kind::kPTCH, Kind::kLAYR, Kind::kWAVE})
        if (ChunkKindOf(k) == kind) return k;
    return level == Level::kTop ? Kind::kUnknown : Kind::kUnexpected;
}

inline Payload PayloadOf(Kind kind) { return PayloadOf(ChunkKindOf(kind), kind == Kind::kUnexpected ? Level::kInProg : Level::kTop); }

// "a CPRT chunk", "an ENVP chunk", "an unknown chunk", "a non-PTCH chunk": a chunk by its kind
// where it stands.
constexpr std::string_view KindText(Kind kind, Level level) {
    switch (kind) {
        case Kind::kCPRT: return "a CPRT chunk";
        case Kind::kDATA: return "a DATA chunk";
        case Kind::kENVP: return "an ENVP chunk";
        case Kind::kPROG: return "a PROG chunk";
        case Kind::kPTCH: return "a PTCH chunk";
        case Kind::kLAYR: return "a LAYR chunk";
        case Kind::kWAVE: return "a WAVE chunk";
        case Kind::kUnknown: return "an unknown chunk";
        case Kind::kUnexpected:
            return level == Level::kInProg ? "a non-PTCH chunk" : level == Level::kInPatch ? "a non-LAYR chunk" : "a non-WAVE chunk";
    }
    return "";
}

}  // namespace dockeys
