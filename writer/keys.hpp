// The keys of a document of velmidor --json, as --build reads them: for every object, its keys
// in the order --json writes them, the kind of value each takes, the object or list it opens,
// and whether a record needs it or it is a count that may be left out. And the chunks by what
// their payload holds, as the walk reads them where they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../fff/ids.hpp"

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
    kWaveOffset, kWaveId, kWaveSizeField, kStart, kLoopstart, kLoopend, kMStart, kSampleRatio, kWaveAttenuation,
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

inline Payload PayloadOf(Kind kind) {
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

inline Kind KindOf(Level level, std::uint32_t blockId) {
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

}  // namespace dockeys
