// Record layouts of an FFF file and their decoding from bytes.
//
// Every record is packed and little-endian: each field starts right behind the one before
// it, so 16- and 32-bit fields may sit at odd offsets (data_id at 33 in a wave). Records are
// decoded field by field from their bytes at fixed offsets, so the result does not depend on
// the host's byte order, alignment or type sizes. The accessors check at compile time that
// every field lies inside its record, and each decoder checks that its last field ends
// exactly at the record's size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Byte sizes of the records as they lie in the file.
constexpr std::int32_t kDiskIdSize = 4;
constexpr std::int32_t kProgramSize = 8;
constexpr std::int32_t kPatchSize = 20;
constexpr std::int32_t kLfoSize = 8;
constexpr std::int32_t kLayerSize = 44;
constexpr std::int32_t kWaveSize = 37;
constexpr std::int32_t kEnvpSize = 8;
constexpr std::int32_t kEnvpRecordSize = 12;
constexpr std::int32_t kEnvPointSize = 4;  // two words

template <std::size_t N>
using RecordBytes = std::array<std::uint8_t, N>;

// Unaligned little-endian loads. Signed fields are the same bits converted to the signed type
// of their width, which wraps modulo 2^16 or 2^32.
constexpr std::uint16_t LoadWord(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
constexpr std::uint32_t LoadDword(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

template <std::size_t Off, std::size_t N>
constexpr std::uint8_t ByteAt(const std::array<std::uint8_t, N>& b) {
    static_assert(Off + 1 <= N, "field lies outside its record");
    return b[Off];
}
template <std::size_t Off, std::size_t N>
constexpr std::uint16_t WordAt(const std::array<std::uint8_t, N>& b) {
    static_assert(Off + 2 <= N, "field lies outside its record");
    return LoadWord(b.data() + Off);
}
template <std::size_t Off, std::size_t N>
constexpr std::int16_t IntAt(const std::array<std::uint8_t, N>& b) {
    return static_cast<std::int16_t>(WordAt<Off>(b));
}
template <std::size_t Off, std::size_t N>
constexpr std::uint32_t DwordAt(const std::array<std::uint8_t, N>& b) {
    static_assert(Off + 4 <= N, "field lies outside its record");
    return LoadDword(b.data() + Off);
}
template <std::size_t Off, std::size_t N>
constexpr std::int32_t LongAt(const std::array<std::uint8_t, N>& b) {
    return static_cast<std::int32_t>(DwordAt<Off>(b));
}

struct iw_disk_id {
    std::int16_t major_id;
    std::int16_t minor_id;
};

// On disk an ID is four bytes that a loader may also hold as an in-memory reference; a reader
// of the file only ever sees the major/minor view.
using ID = iw_disk_id;

struct iw_program {
    ID id;
    ID version;
};

struct iw_patch {
    ID id;
    std::int16_t nlayers;  // a negative count means no layers
    std::uint8_t layer_mode;
    std::uint8_t exclusion_mode;
    std::int16_t exclusion_group;
    std::uint8_t effect1;
    std::uint8_t effect1_depth;
    std::uint8_t effect2;
    std::uint8_t effect2_depth;
    std::uint8_t bank;
    std::uint8_t program;
    std::uint32_t layers;  // a loader's in-memory reference; never used when dumping
};

struct LFO {
    std::uint16_t freq;
    std::int16_t depth;
    std::int16_t sweep;
    std::uint8_t shape;
    std::uint8_t delay;
};

struct iw_layer {
    ID id;
    std::uint8_t nwaves;
    std::uint8_t flags;
    std::uint8_t high_range;
    std::uint8_t low_range;
    std::uint8_t pan;
    std::uint8_t pan_freq_scale;
    LFO tremolo;
    LFO vibrato;
    std::uint8_t velocity_mode;
    std::uint8_t attenuation;
    std::int16_t freq_scale;
    std::uint8_t freq_center;
    std::uint8_t layer_event;
    ID penv;
    ID venv;
    std::uint32_t waves;  // a loader's in-memory reference; never used when dumping
};

struct iw_wave {
    ID id;
    std::uint32_t size;
    std::uint32_t start;
    std::uint32_t loopstart;
    std::uint32_t loopend;
    std::uint32_t m_start;
    std::uint32_t sample_ratio;
    std::uint8_t attenuation;
    std::uint8_t low_note;
    std::uint8_t high_note;
    std::uint8_t format;
    std::uint8_t m_format;
    ID data_id;
};

struct iw_envp_header {
    std::uint8_t num_envelopes;
    std::uint8_t flags;
    std::uint8_t mode;
    std::uint8_t index_type;
};

struct iw_envp {
    ID id;
    iw_envp_header h;
};

struct iw_envp_record {
    std::int16_t nattack;   // attack points behind the record
    std::int16_t nrelease;  // release points behind the attack points
    std::uint16_t sustain_offset;
    std::uint16_t sustain_rate;
    std::uint16_t release_rate;
    std::uint8_t hirange;
    std::uint8_t pad;
};

template <std::size_t Off, std::size_t N>
constexpr ID IdAt(const std::array<std::uint8_t, N>& b) {
    return ID{IntAt<Off>(b), IntAt<Off + 2>(b)};
}

template <std::size_t Off, std::size_t N>
constexpr LFO LfoAt(const std::array<std::uint8_t, N>& b) {
    static_assert(6 + 1 + 1 == kLfoSize);
    return LFO{
        WordAt<Off + 0>(b),  // freq
        IntAt<Off + 2>(b),   // depth
        IntAt<Off + 4>(b),   // sweep
        ByteAt<Off + 6>(b),  // shape
        ByteAt<Off + 7>(b),  // delay
    };
}

constexpr iw_disk_id DecodeDiskId(const RecordBytes<kDiskIdSize>& b) {
    static_assert(2 + 2 == kDiskIdSize);
    return IdAt<0>(b);
}

constexpr iw_program DecodeProgram(const RecordBytes<kProgramSize>& b) {
    static_assert(4 + 4 == kProgramSize);
    return iw_program{
        IdAt<0>(b),  // id
        IdAt<4>(b),  // version
    };
}

constexpr iw_patch DecodePatch(const RecordBytes<kPatchSize>& b) {
    static_assert(16 + 4 == kPatchSize);
    return iw_patch{
        IdAt<0>(b),     // id
        IntAt<4>(b),    // nlayers
        ByteAt<6>(b),   // layer_mode
        ByteAt<7>(b),   // exclusion_mode
        IntAt<8>(b),    // exclusion_group
        ByteAt<10>(b),  // effect1
        ByteAt<11>(b),  // effect1_depth
        ByteAt<12>(b),  // effect2
        ByteAt<13>(b),  // effect2_depth
        ByteAt<14>(b),  // bank
        ByteAt<15>(b),  // program
        DwordAt<16>(b), // layers
    };
}

constexpr iw_layer DecodeLayer(const RecordBytes<kLayerSize>& b) {
    static_assert(40 + 4 == kLayerSize);
    return iw_layer{
        IdAt<0>(b),     // id
        ByteAt<4>(b),   // nwaves
        ByteAt<5>(b),   // flags
        ByteAt<6>(b),   // high_range
        ByteAt<7>(b),   // low_range
        ByteAt<8>(b),   // pan
        ByteAt<9>(b),   // pan_freq_scale
        LfoAt<10>(b),   // tremolo
        LfoAt<18>(b),   // vibrato
        ByteAt<26>(b),  // velocity_mode
        ByteAt<27>(b),  // attenuation
        IntAt<28>(b),   // freq_scale
        ByteAt<30>(b),  // freq_center
        ByteAt<31>(b),  // layer_event
        IdAt<32>(b),    // penv
        IdAt<36>(b),    // venv
        DwordAt<40>(b), // waves
    };
}

constexpr iw_wave DecodeWave(const RecordBytes<kWaveSize>& b) {
    static_assert(33 + 4 == kWaveSize);
    return iw_wave{
        IdAt<0>(b),     // id
        DwordAt<4>(b),  // size
        DwordAt<8>(b),  // start
        DwordAt<12>(b), // loopstart
        DwordAt<16>(b), // loopend
        DwordAt<20>(b), // m_start
        DwordAt<24>(b), // sample_ratio
        ByteAt<28>(b),  // attenuation
        ByteAt<29>(b),  // low_note
        ByteAt<30>(b),  // high_note
        ByteAt<31>(b),  // format
        ByteAt<32>(b),  // m_format
        IdAt<33>(b),    // data_id
    };
}

constexpr iw_envp DecodeEnvp(const RecordBytes<kEnvpSize>& b) {
    static_assert(7 + 1 == kEnvpSize);
    return iw_envp{
        IdAt<0>(b),  // id
        iw_envp_header{
            ByteAt<4>(b),  // num_envelopes
            ByteAt<5>(b),  // flags
            ByteAt<6>(b),  // mode
            ByteAt<7>(b),  // index_type
        },
    };
}

constexpr iw_envp_record DecodeEnvpRecord(const RecordBytes<kEnvpRecordSize>& b) {
    static_assert(11 + 1 == kEnvpRecordSize);
    return iw_envp_record{
        IntAt<0>(b),   // nattack
        IntAt<2>(b),   // nrelease
        WordAt<4>(b),  // sustain_offset
        WordAt<6>(b),  // sustain_rate
        WordAt<8>(b),  // release_rate
        ByteAt<10>(b), // hirange
        ByteAt<11>(b), // pad
    };
}
