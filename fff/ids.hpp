// Chunk identifiers of an FFF file, and the kinds of chunk they name: where each stands, what it
// holds, and the record at the head of its payload.
//
// An identifier is four ASCII bytes read as one little-endian 32-bit value; that value is
// what the dump compares (exactly, case included) and what it prints, so "PROG" prints as
// 474F5250.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "records.hpp"

constexpr std::uint32_t ChunkId(const char (&name)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[3])) << 24;
}

// The four characters of an identifier, in the order they stand in the file.
struct ChunkName {
    char chars[4];
    constexpr std::size_t size() const { return sizeof chars; }
};

constexpr ChunkName NameOf(std::uint32_t blockId) {
    return ChunkName{{static_cast<char>(blockId & 0xFFu), static_cast<char>(blockId >> 8 & 0xFFu),
                      static_cast<char>(blockId >> 16 & 0xFFu), static_cast<char>(blockId >> 24 & 0xFFu)}};
}

constexpr std::uint32_t kIdFFFF = ChunkId("FFFF");  // the file header
constexpr std::uint32_t kIdCPRT = ChunkId("CPRT");  // copyright text
constexpr std::uint32_t kIdDATA = ChunkId("DATA");  // disk id and data-file name
constexpr std::uint32_t kIdENVP = ChunkId("ENVP");  // envelope table
constexpr std::uint32_t kIdPROG = ChunkId("PROG");  // program, holds PTCH chunks
constexpr std::uint32_t kIdPTCH = ChunkId("PTCH");  // patch, holds LAYR chunks
constexpr std::uint32_t kIdLAYR = ChunkId("LAYR");  // layer, holds WAVE chunks
constexpr std::uint32_t kIdWAVE = ChunkId("WAVE");  // wave

static_assert(kIdFFFF == 0x46464646);
static_assert(kIdCPRT == 0x54525043);
static_assert(kIdDATA == 0x41544144);
static_assert(kIdENVP == 0x50564E45);
static_assert(kIdPROG == 0x474F5250);
static_assert(kIdPTCH == 0x48435450);
static_assert(kIdLAYR == 0x5259414C);
static_assert(kIdWAVE == 0x45564157);
static_assert(NameOf(kIdPROG).chars[0] == 'P' && NameOf(kIdPROG).chars[3] == 'G');

// Where a chunk stands: at the top level of the file, or in the list of a PROG, a PTCH or a LAYR
// chunk.
enum class Level : std::uint8_t { kTop, kInProg, kInPatch, kInLayer };

// The kinds of chunk: the file's header, each chunk the walk knows, and any other.
enum class ChunkKind : std::uint8_t { kFile, kCPRT, kDATA, kENVP, kPROG, kPTCH, kLAYR, kWAVE, kOther };

// What a kind of chunk is: its identifier, where it stands, the kind its list holds (a PROG chunk
// holds PTCH chunks, a PTCH chunk LAYR chunks, a LAYR chunk WAVE chunks), and the record at the
// head of its payload, which the walk reads whole whatever its size says.
struct KindInfo {
    std::uint32_t blockId;   // 0 for any other
    std::string_view name;   // its identifier's four characters
    Level level;
    ChunkKind holds;         // kOther: no list of chunks
    std::int32_t head;       // the bytes of its record; 0: none
    std::string_view headName;
};

constexpr KindInfo kKinds[] = {
    {kIdFFFF, "FFFF", Level::kTop, ChunkKind::kOther, 0, ""},
    {kIdCPRT, "CPRT", Level::kTop, ChunkKind::kOther, 0, ""},
    {kIdDATA, "DATA", Level::kTop, ChunkKind::kOther, kDiskIdSize, "disk id"},
    {kIdENVP, "ENVP", Level::kTop, ChunkKind::kOther, kEnvpSize, "iw_envp head"},
    {kIdPROG, "PROG", Level::kTop, ChunkKind::kPTCH, kProgramSize, "iw_program head"},
    {kIdPTCH, "PTCH", Level::kInProg, ChunkKind::kLAYR, kPatchSize, "iw_patch record"},
    {kIdLAYR, "LAYR", Level::kInPatch, ChunkKind::kWAVE, kLayerSize, "iw_layer record"},
    {kIdWAVE, "WAVE", Level::kInLayer, ChunkKind::kOther, kWaveSize, "iw_wave record"},
    {0, "", Level::kTop, ChunkKind::kOther, 0, ""},
};

constexpr const KindInfo& InfoOf(ChunkKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// The kind of a chunk by its identifier alone, wherever it stands: kOther for one the walk does
// not know.
constexpr ChunkKind KindOfId(std::uint32_t blockId) {
    switch (blockId) {
        case kIdFFFF: return ChunkKind::kFile;
        case kIdCPRT: return ChunkKind::kCPRT;
        case kIdDATA: return ChunkKind::kDATA;
        case kIdENVP: return ChunkKind::kENVP;
        case kIdPROG: return ChunkKind::kPROG;
        case kIdPTCH: return ChunkKind::kPTCH;
        case kIdLAYR: return ChunkKind::kLAYR;
        case kIdWAVE: return ChunkKind::kWAVE;
        default: return ChunkKind::kOther;
    }
}

// The kind of a chunk of identifier blockId where it stands at level: kOther where the walk does
// not know it there (an unknown chunk at the top level, a wrong identifier in a list).
constexpr ChunkKind KindAt(Level level, std::uint32_t blockId) {
    const ChunkKind kind = KindOfId(blockId);
    return kind != ChunkKind::kFile && InfoOf(kind).level == level ? kind : ChunkKind::kOther;
}

// The level of the list inside a chunk that holds one (PROG, PTCH, LAYR).
constexpr Level ListLevel(ChunkKind holder) {
    return holder == ChunkKind::kPROG ? Level::kInProg : holder == ChunkKind::kPTCH ? Level::kInPatch : Level::kInLayer;
}

// The kind of chunk that stands in the list at a level below the top: PTCH in a PROG chunk's.
constexpr ChunkKind ListKind(Level level) {
    return level == Level::kInProg ? ChunkKind::kPTCH : level == Level::kInPatch ? ChunkKind::kLAYR : ChunkKind::kWAVE;
}

// Whether the identifier is one of the chunks the walk knows, at some level.
constexpr bool IsKnownChunk(std::uint32_t blockId) {
    const ChunkKind kind = KindOfId(blockId);
    return kind != ChunkKind::kFile && kind != ChunkKind::kOther;
}

// Each kind's identifier names it.
constexpr bool KindsNamedByTheirIdentifiers() {
    for (std::size_t k = 0; k + 1 < std::size(kKinds); ++k)
        if (KindOfId(kKinds[k].blockId) != static_cast<ChunkKind>(k)) return false;
    return KindOfId(0) == ChunkKind::kOther;
}
static_assert(KindsNamedByTheirIdentifiers());
static_assert(KindAt(Level::kTop, kIdPTCH) == ChunkKind::kOther && KindAt(Level::kInProg, kIdPTCH) == ChunkKind::kPTCH);
static_assert(InfoOf(ChunkKind::kPROG).holds == ListKind(ListLevel(ChunkKind::kPROG)) &&
              InfoOf(ChunkKind::kPTCH).holds == ListKind(ListLevel(ChunkKind::kPTCH)) &&
              InfoOf(ChunkKind::kLAYR).holds == ListKind(ListLevel(ChunkKind::kLAYR)));

// A chunk header is the identifier, then the payload size as a signed 32-bit count that
// leaves the 8 header bytes out.
constexpr std::int32_t kChunkHeaderSize = 8;
