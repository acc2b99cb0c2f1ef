// Writes FFF files in memory: little-endian packing, chunks and records with named fields.
// Used by the example generator, the tests and the benchmark; the dump itself never writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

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

struct Id {
    std::int16_t major = 0;
    std::int16_t minor = 0;
};

inline void PutId(Bytes& b, Id id) {
    PutI16(b, id.major);
    PutI16(b, id.minor);
}

struct ProgramFields {
    Id id{};
    Id version{};
};

inline Bytes Program(const ProgramFields& f) {
    Bytes b;
    PutId(b, f.id);
    PutId(b, f.version);
    return b;
}

struct PatchFields {
    Id id{};
    std::int16_t nlayers = 0;
    std::uint8_t layer_mode = 0;
    std::uint8_t exclusion_mode = 0;
    std::int16_t exclusion_group = 0;
    std::uint8_t effect1 = 0;
    std::uint8_t effect1_depth = 0;
    std::uint8_t effect2 = 0;
    std::uint8_t effect2_depth = 0;
    std::uint8_t bank = 0;
    std::uint8_t program = 0;
    std::uint32_t layers = 0;
};

inline Bytes Patch(const PatchFields& f) {
    Bytes b;
    PutId(b, f.id);
    PutI16(b, f.nlayers);
    Put8(b, f.layer_mode);
    Put8(b, f.exclusion_mode);
    PutI16(b, f.exclusion_group);
    Put8(b, f.effect1);
    Put8(b, f.effect1_depth);
    Put8(b, f.effect2);
    Put8(b, f.effect2_depth);
    Put8(b, f.bank);
    Put8(b, f.program);
    Put32(b, f.layers);
    return b;
}

struct LfoFields {
    std::uint16_t freq = 0;
    std::int16_t depth = 0;
    std::int16_t sweep = 0;
    std::uint8_t shape = 0;
    std::uint8_t delay = 0;
};

inline void PutLfo(Bytes& b, const LfoFields& f) {
    Put16(b, f.freq);
    PutI16(b, f.depth);
    PutI16(b, f.sweep);
    Put8(b, f.shape);
    Put8(b, f.delay);
}

struct LayerFields {
    Id id{};
    std::uint8_t nwaves = 0;
    std::uint8_t flags = 0;
    std::uint8_t high_range = 0;
    std::uint8_t low_range = 0;
    std::uint8_t pan = 0;
    std::uint8_t pan_freq_scale = 0;
    LfoFields tremolo{};
    LfoFields vibrato{};
    std::uint8_t velocity_mode = 0;
    std::uint8_t attenuation = 0;
    std::int16_t freq_scale = 0;
    std::uint8_t freq_center = 0;
    std::uint8_t layer_event = 0;
    Id penv{};
    Id venv{};
    std::uint32_t waves = 0;
};

inline Bytes Layer(const LayerFields& f) {
    Bytes b;
    PutId(b, f.id);
    Put8(b, f.nwaves);
    Put8(b, f.flags);
    Put8(b, f.high_range);
    Put8(b, f.low_range);
    Put8(b, f.pan);
    Put8(b, f.pan_freq_scale);
    PutLfo(b, f.tremolo);
    PutLfo(b, f.vibrato);
    Put8(b, f.velocity_mode);
    Put8(b, f.attenuation);
    PutI16(b, f.freq_scale);
    Put8(b, f.freq_center);
    Put8(b, f.layer_event);
    PutId(b, f.penv);
    PutId(b, f.venv);
    Put32(b, f.waves);
    return b;
}

struct WaveFields {
    Id id{};
    std::uint32_t size = 0;
    std::uint32_t start = 0;
    std::uint32_t loopstart = 0;
    std::uint32_t loopend = 0;
    std::uint32_t m_start = 0;
    std::uint32_t sample_ratio = 0;
    std::uint8_t attenuation = 0;
    std::uint8_t low_note = 0;
    std::uint8_t high_note = 0;
    std::uint8_t format = 0;
    std::uint8_t m_format = 0;
    Id data_id{};
};

inline Bytes Wave(const WaveFields& f) {
    Bytes b;
    PutId(b, f.id);
    Put32(b, f.size);
    Put32(b, f.start);
    Put32(b, f.loopstart);
    Put32(b, f.loopend);
    Put32(b, f.m_start);
    Put32(b, f.sample_ratio);
    Put8(b, f.attenuation);
    Put8(b, f.low_note);
    Put8(b, f.high_note);
    Put8(b, f.format);
    Put8(b, f.m_format);
    PutId(b, f.data_id);
    return b;
}

struct EnvpFields {
    Id id{};
    std::uint8_t num_envelopes = 0;
    std::uint8_t flags = 0;
    std::uint8_t mode = 0;
    std::uint8_t index_type = 0;
};

inline Bytes Envp(const EnvpFields& f) {
    Bytes b;
    PutId(b, f.id);
    Put8(b, f.num_envelopes);
    Put8(b, f.flags);
    Put8(b, f.mode);
    Put8(b, f.index_type);
    return b;
}

struct EnvpRecordFields {
    std::int16_t nattack = 0;
    std::int16_t nrelease = 0;
    std::uint16_t sustain_offset = 0;
    std::uint16_t sustain_rate = 0;
    std::uint16_t release_rate = 0;
    std::uint8_t hirange = 0;
    std::uint8_t pad = 0;
};

inline Bytes EnvpRecord(const EnvpRecordFields& f) {
    Bytes b;
    PutI16(b, f.nattack);
    PutI16(b, f.nrelease);
    Put16(b, f.sustain_offset);
    Put16(b, f.sustain_rate);
    Put16(b, f.release_rate);
    Put8(b, f.hirange);
    Put8(b, f.pad);
    return b;
}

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
