// Chunk identifiers of an FFF file.
//
// An identifier is four ASCII bytes read as one little-endian 32-bit value; that value is
// what the dump compares (exactly, case included) and what it prints, so "PROG" prints as
// 474F5250.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Whether the identifier is one of the chunks the walk knows, at some level.
constexpr bool IsKnownChunk(std::uint32_t blockId) {
    switch (blockId) {
        case kIdCPRT:
        case kIdDATA:
        case kIdENVP:
        case kIdPROG:
        case kIdPTCH:
        case kIdLAYR:
        case kIdWAVE: return true;
        default: return false;
    }
}

// A chunk header is the identifier, then the payload size as a signed 32-bit count that
// leaves the 8 header bytes out.
constexpr std::int32_t kChunkHeaderSize = 8;
