// Writes FFF files in memory: chunks around their payloads, and records with named fields,
// encoded by the file's own record encoders. Used by the example generator, the tests and the
// benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "../fff/records.hpp"

namespace fffbuild {

using Bytes = std::vector<std::uint8_t>;

inline void Put8(Bytes& b, std::uint8_t v) { b.push_back(v); }
inline void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, static_cast<std::uint16_t>(v));
    Put16(b, static_cast<std::uint16_t>(v >> 16));
}
inline void PutI16(Bytes& b, std::int16_t v) { Put16(b, static_cast<std::uint16_t>(v)); }
inline void PutI32(Bytes& b, std::int32_t v) { Put32(b, static_cast<std::uint32_t>(v)); }

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The characters of text, without a terminating NUL (add "\0" to the text to have one).
inline Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes Filled(std::size_t count, std::uint8_t value = 0) { return Bytes(count, value); }

// A chunk header whose size field says claimedSize, followed by payload.
inline Bytes ChunkClaiming(std::string_view id, std::int32_t claimedSize, const Bytes& payload) {
    Bytes b;
    b.reserve(8 + payload.size());
    for (std::size_t i = 0; i < 4; ++i) Put8(b, i < id.size() ? static_cast<std::uint8_t>(id[i]) : 0);
    PutI32(b, claimedSize);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A chunk whose size field is the size of its payload.
inline Bytes Chunk(std::string_view id, const Bytes& payload) {
    return ChunkClaiming(id, static_cast<std::int32_t>(payload.size()), payload);
}

// An FFF file: the FFFF header reporting reportedSize, then body.
inline Bytes FileClaiming(std::int32_t reportedSize, const Bytes& body) {
    return ChunkClaiming("FFFF", reportedSize, body);
}

// An FFF file whose reported size is the size of its chunks.
inline Bytes File(const Bytes& chunks) { return Chunk("FFFF", chunks); }

// The records, with every field 0 unless named, as the file's own layouts hold them.
using Id = ID;
using ProgramFields = iw_program;
using PatchFields = iw_patch;
using LfoFields = LFO;
using LayerFields = iw_layer;
using WaveFields = iw_wave;
using EnvpRecordFields = iw_envp_record;

// An ENVP chunk's head, with its header's fields beside its id.
struct EnvpFields {
    Id id{};
    std::uint8_t num_envelopes = 0;
    std::uint8_t flags = 0;
    std::uint8_t mode = 0;
    std::uint8_t index_type = 0;
};

template <std::size_t N>
Bytes BytesOf(const RecordBytes<N>& record) {
    return Bytes(record.begin(), record.end());
}

inline Bytes Program(const ProgramFields& f) { return BytesOf(Encode(f)); }
inline Bytes Patch(const PatchFields& f) { return BytesOf(Encode(f)); }
inline Bytes Layer(const LayerFields& f) { return BytesOf(Encode(f)); }
inline Bytes Wave(const WaveFields& f) { return BytesOf(Encode(f)); }
inline Bytes Envp(const EnvpFields& f) {
    return BytesOf(Encode(iw_envp{f.id, iw_envp_header{f.num_envelopes, f.flags, f.mode, f.index_type}}));
}
inline Bytes EnvpRecord(const EnvpRecordFields& f) { return BytesOf(Encode(f)); }

struct Point {
    std::uint16_t first;
    std::uint16_t second;
};

inline Bytes Points(const std::vector<Point>& points) {
    Bytes b;
    for (const Point& p : points) {
        Put16(b, p.first);
        Put16(b, p.second);
    }
    return b;
}

// An envelope whose record counts the points it is given.
inline Bytes Envelope(EnvpRecordFields record, const std::vector<Point>& attack, const std::vector<Point>& release) {
    record.nattack = static_cast<std::int16_t>(attack.size());
    record.nrelease = static_cast<std::int16_t>(release.size());
    return Join({EnvpRecord(record), Points(attack), Points(release)});
}

// Writes bytes to the file at path; returns false if that failed.
inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace fffbuild
