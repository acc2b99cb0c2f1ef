// Record layouts of an FFF file and their decoding from bytes.
//
// Every record is packed and little-endian: each field starts right behind the one before
// it, so 16- and 32-bit fields may sit at odd offsets (data_id at 33 in a wave). Records are
// decoded field by field from their bytes at fixed offsets, so the result does not depend on
// the host's byte order, alignment or type sizes. Every field starts at 0, so a record can be
// written with only the fields that matter named. The accessors check at compile time that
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
    std::int16_t major_id = 0;
    std::int16_t minor_id = 0;
};

// On disk an ID is four bytes that a loader may also hold as an in-memory reference; a reader
// of the file only ever sees the major/minor view.
using ID = iw_disk_id;

struct iw_program {
    ID id{};
    ID version{};
};

struct iw_patch {
    ID id{};
    std::int16_t nlayers = 0;  // a negative count means no layers
    std::uint8_t layer_mode = 0;
    std::uint8_t exclusion_mode = 0;
    std::int16_t exclusion_group = 0;
    std::uint8_t effect1 = 0;
    std::uint8_t effect1_depth = 0;
    std::uint8_t effect2 = 0;
    std::uint8_t effect2_depth = 0;
    std::uint8_t bank = 0;
    std::uint8_t program = 0;
    std::uint32_t layers = 0;  // a loader's in-memory reference; never used when dumping
};

struct LFO {
    std::uint16_t freq = 0;
    std::int16_t depth = 0;
    std::int16_t sweep = 0;
    std::uint8_t shape = 0;
    std::uint8_t delay = 0;
};

struct iw_layer {
    ID id{};
    std::uint8_t nwaves = 0;
    std::uint8_t flags = 0;
    std::uint8_t high_range = 0;
    std::uint8_t low_range = 0;
    std::uint8_t pan = 0;
    std::uint8_t pan_freq_scale = 0;
    LFO tremolo{};
    LFO vibrato{};
    std::uint8_t velocity_mode = 0;
    std::uint8_t attenuation = 0;
    std::int16_t freq_scale = 0;
    std::uint8_t freq_center = 0;
    std::uint8_t layer_event = 0;
    ID penv{};
    ID venv{};
    std::uint32_t waves = 0;  // a loader's in-memory reference; never used when dumping
};

struct iw_wave {
    ID id{};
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
    ID data_id{};
};

struct iw_envp_header {
    std::uint8_t num_envelopes = 0;
    std::uint8_t flags = 0;
    std::uint8_t mode = 0;
    std::uint8_t index_type = 0;
};

struct iw_envp {
    ID id{};
    iw_envp_header h{};
};

struct iw_envp_record {
    std::int16_t nattack = 0;   // attack points behind the record
    std::int16_t nrelease = 0;  // release points behind the attack points
    std::uint16_t sustain_offset = 0;
    std::uint16_t sustain_rate = 0;
    std::uint16_t release_rate = 0;
    std::uint8_t hirange = 0;
    std::uint8_t pad = 0;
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

// Encoding: each record back into its bytes, the inverse of its decoder, field for field at the
// same offsets. Signed fields are stored as their bits.
template <std::size_t Off, std::size_t N>
constexpr void PutByteAt(std::array<std::uint8_t, N>& b, std::uint8_t v) {
    static_assert(Off + 1 <= N, "field lies outside its record");
    b[Off] = v;
}
template <std::size_t Off, std::size_t N>
constexpr void PutWordAt(std::array<std::uint8_t, N>& b, std::uint16_t v) {
    static_assert(Off + 2 <= N, "field lies outside its record");
    b[Off] = static_cast<std::uint8_t>(v);
    b[Off + 1] = static_cast<std::uint8_t>(v >> 8);
}
template <std::size_t Off, std::size_t N>
constexpr void PutIntAt(std::array<std::uint8_t, N>& b, std::int16_t v) {
    PutWordAt<Off>(b, static_cast<std::uint16_t>(v));
}
template <std::size_t Off, std::size_t N>
constexpr void PutDwordAt(std::array<std::uint8_t, N>& b, std::uint32_t v) {
    PutWordAt<Off>(b, static_cast<std::uint16_t>(v));
    PutWordAt<Off + 2>(b, static_cast<std::uint16_t>(v >> 16));
}
template <std::size_t Off, std::size_t N>
constexpr void PutLongAt(std::array<std::uint8_t, N>& b, std::int32_t v) {
    PutDwordAt<Off>(b, static_cast<std::uint32_t>(v));
}
template <std::size_t Off, std::size_t N>
constexpr void PutIdAt(std::array<std::uint8_t, N>& b, ID id) {
    PutIntAt<Off>(b, id.major_id);
    PutIntAt<Off + 2>(b, id.minor_id);
}
template <std::size_t Off, std::size_t N>
constexpr void PutLfoAt(std::array<std::uint8_t, N>& b, const LFO& l) {
    PutWordAt<Off + 0>(b, l.freq);
    PutIntAt<Off + 2>(b, l.depth);
    PutIntAt<Off + 4>(b, l.sweep);
    PutByteAt<Off + 6>(b, l.shape);
    PutByteAt<Off + 7>(b, l.delay);
}

constexpr RecordBytes<kDiskIdSize> EncodeDiskId(const iw_disk_id& d) {
    RecordBytes<kDiskIdSize> b{};
    PutIdAt<0>(b, d);
    return b;
}

constexpr RecordBytes<kProgramSize> EncodeProgram(const iw_program& p) {
    RecordBytes<kProgramSize> b{};
    PutIdAt<0>(b, p.id);
    PutIdAt<4>(b, p.version);
    return b;
}

constexpr RecordBytes<kPatchSize> EncodePatch(const iw_patch& p) {
    RecordBytes<kPatchSize> b{};
    PutIdAt<0>(b, p.id);
    PutIntAt<4>(b, p.nlayers);
    PutByteAt<6>(b, p.layer_mode);
    PutByteAt<7>(b, p.exclusion_mode);
    PutIntAt<8>(b, p.exclusion_group);
    PutByteAt<10>(b, p.effect1);
    PutByteAt<11>(b, p.effect1_depth);
    PutByteAt<12>(b, p.effect2);
    PutByteAt<13>(b, p.effect2_depth);
    PutByteAt<14>(b, p.bank);
    PutByteAt<15>(b, p.program);
    PutDwordAt<16>(b, p.layers);
    return b;
}

constexpr RecordBytes<kLayerSize> EncodeLayer(const iw_layer& l) {
    RecordBytes<kLayerSize> b{};
    PutIdAt<0>(b, l.id);
    PutByteAt<4>(b, l.nwaves);
    PutByteAt<5>(b, l.flags);
    PutByteAt<6>(b, l.high_range);
    PutByteAt<7>(b, l.low_range);
    PutByteAt<8>(b, l.pan);
    PutByteAt<9>(b, l.pan_freq_scale);
    PutLfoAt<10>(b, l.tremolo);
    PutLfoAt<18>(b, l.vibrato);
    PutByteAt<26>(b, l.velocity_mode);
    PutByteAt<27>(b, l.attenuation);
    PutIntAt<28>(b, l.freq_scale);
    PutByteAt<30>(b, l.freq_center);
    PutByteAt<31>(b, l.layer_event);
    PutIdAt<32>(b, l.penv);
    PutIdAt<36>(b, l.venv);
    PutDwordAt<40>(b, l.waves);
    return b;
}

constexpr RecordBytes<kWaveSize> EncodeWave(const iw_wave& w) {
    RecordBytes<kWaveSize> b{};
    PutIdAt<0>(b, w.id);
    PutDwordAt<4>(b, w.size);
    PutDwordAt<8>(b, w.start);
    PutDwordAt<12>(b, w.loopstart);
    PutDwordAt<16>(b, w.loopend);
    PutDwordAt<20>(b, w.m_start);
    PutDwordAt<24>(b, w.sample_ratio);
    PutByteAt<28>(b, w.attenuation);
    PutByteAt<29>(b, w.low_note);
    PutByteAt<30>(b, w.high_note);
    PutByteAt<31>(b, w.format);
    PutByteAt<32>(b, w.m_format);
    PutIdAt<33>(b, w.data_id);
    return b;
}

constexpr RecordBytes<kEnvpSize> EncodeEnvp(const iw_envp& e) {
    RecordBytes<kEnvpSize> b{};
    PutIdAt<0>(b, e.id);
    PutByteAt<4>(b, e.h.num_envelopes);
    PutByteAt<5>(b, e.h.flags);
    PutByteAt<6>(b, e.h.mode);
    PutByteAt<7>(b, e.h.index_type);
    return b;
}

constexpr RecordBytes<kEnvpRecordSize> EncodeEnvpRecord(const iw_envp_record& r) {
    RecordBytes<kEnvpRecordSize> b{};
    PutIntAt<0>(b, r.nattack);
    PutIntAt<2>(b, r.nrelease);
    PutWordAt<4>(b, r.sustain_offset);
    PutWordAt<6>(b, r.sustain_rate);
    PutWordAt<8>(b, r.release_rate);
    PutByteAt<10>(b, r.hirange);
    PutByteAt<11>(b, r.pad);
    return b;
}

// Where the counts that a writer may fill in once it has counted what follows lie in their
// records: nlayers in a patch, nwaves in a layer, num_envelopes in an envp head, nattack and
// nrelease in an envelope record.
constexpr std::size_t kNlayersAt = 4;
constexpr std::size_t kNwavesAt = 4;
constexpr std::size_t kNumEnvelopesAt = 4;
constexpr std::size_t kNattackAt = 0;
constexpr std::size_t kNreleaseAt = 2;
static_assert(EncodePatch(iw_patch{{}, 0x1234, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})[kNlayersAt] == 0x34);
static_assert(EncodeLayer(iw_layer{{}, 0x56, 0, 0, 0, 0, 0, {}, {}, 0, 0, 0, 0, 0, {}, {}, 0})[kNwavesAt] == 0x56);
static_assert(EncodeEnvp(iw_envp{{}, {0x78, 0, 0, 0}})[kNumEnvelopesAt] == 0x78);
static_assert(EncodeEnvpRecord(iw_envp_record{0x1234, 0x5678, 0, 0, 0, 0, 0})[kNattackAt] == 0x34);
static_assert(EncodeEnvpRecord(iw_envp_record{0x1234, 0x5678, 0, 0, 0, 0, 0})[kNreleaseAt] == 0x78);
