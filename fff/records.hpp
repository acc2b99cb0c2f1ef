// Record layouts of an FFF file: one table of fields for each record, from which its decoding
// from bytes, its encoding back, its JSON object and the keys a document gives it are all made.
//
// Every record is packed and little-endian: each field starts right behind the one before it,
// so 16- and 32-bit fields may sit at odd offsets (data_id at 33 in a wave). A table names each
// field by its name in the record tables (which is also its key in a JSON document), with its
// offset and its type; a field may be a record of its own (an ID, an LFO, the envp header). The
// tables are checked at compile time to tile their records exactly, with no gap and no overlap.
// Records are decoded field by field from their bytes at those offsets, so the result does not
// depend on the host's byte order, alignment or type sizes. Every field starts at 0, so a record
// can be written with only the fields that matter named.
//
// Adding a field is one line in its record's table (and, where the text dump shows it, its text).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "../system/fixed_text.hpp"

// ---- The records, as the dump reads them -----------------------------------------------------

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

// ---- The types of the record tables ----------------------------------------------------------

// The field types of the record tables: int (16-bit signed), word (16-bit), dword (32-bit),
// char and byte (8-bit, both unsigned), and a record nested in another.
enum class FieldType : std::uint8_t { kInt, kWord, kDword, kChar, kByte, kRecord };

// What a field is to a writer, beside its value: nothing more, or the number of the elements of
// a list that follows the record (nlayers, nwaves, num_envelopes, nattack, nrelease), which a
// writer may count for itself.
enum class Role : std::uint8_t { kValue, kCount };

template <typename Record>
struct Layout;  // the table of each record, below

template <typename Owner, typename Value>
Value MemberType(Value Owner::*);

// One entry of a record's table: the member of the decoded record, the field's name, its offset
// in the record's bytes, its type and its role.
template <auto Member, FixedText Name, std::size_t Offset, FieldType Type, Role R = Role::kValue>
struct Field {
    using Value = decltype(MemberType(Member));
    static constexpr auto kMember = Member;
    static constexpr auto kFieldName = Name;
    static constexpr std::string_view kName = Name.view();
    static constexpr std::size_t kOffset = Offset;
    static constexpr FieldType kType = Type;
    static constexpr Role kRole = R;
    static constexpr std::size_t Width() {
        if constexpr (Type == FieldType::kRecord) return Layout<Value>::kSize;
        else if constexpr (Type == FieldType::kDword) return 4;
        else if constexpr (Type == FieldType::kInt || Type == FieldType::kWord) return 2;
        else return 1;
    }
    static constexpr std::size_t kWidth = Width();
    // The member's C++ type is the field type's width and signedness, or the nested record.
    static_assert(Type == FieldType::kRecord ? std::is_class_v<Value>
                  : Type == FieldType::kInt  ? std::is_same_v<Value, std::int16_t>
                  : Type == FieldType::kWord ? std::is_same_v<Value, std::uint16_t>
                  : Type == FieldType::kDword ? std::is_same_v<Value, std::uint32_t>
                                              : std::is_same_v<Value, std::uint8_t>,
                  "a field's member is not of its field type");
};

template <typename... F>
using Fields = std::tuple<F...>;

// ---- The tables ------------------------------------------------------------------------------
// Each gives the record's type name, its size in the file and its fields in the order they
// stand there. The halves of an ID are major_id and minor_id in the record tables; in a
// document their keys are major and minor.

template <>
struct Layout<ID> {
    static constexpr std::string_view kName = "ID";
    static constexpr std::size_t kSize = 4;
    using Table = Fields<Field<&ID::major_id, "major", 0, FieldType::kInt>,  //
                         Field<&ID::minor_id, "minor", 2, FieldType::kInt>>;
};

template <>
struct Layout<iw_program> {
    static constexpr std::string_view kName = "iw_program";
    static constexpr std::size_t kSize = 8;
    using Table = Fields<Field<&iw_program::id, "id", 0, FieldType::kRecord>,  //
                         Field<&iw_program::version, "version", 4, FieldType::kRecord>>;
};

template <>
struct Layout<iw_patch> {
    static constexpr std::string_view kName = "iw_patch";
    static constexpr std::size_t kSize = 20;
    using Table = Fields<Field<&iw_patch::id, "id", 0, FieldType::kRecord>,
                         Field<&iw_patch::nlayers, "nlayers", 4, FieldType::kInt, Role::kCount>,
                         Field<&iw_patch::layer_mode, "layer_mode", 6, FieldType::kChar>,
                         Field<&iw_patch::exclusion_mode, "exclusion_mode", 7, FieldType::kChar>,
                         Field<&iw_patch::exclusion_group, "exclusion_group", 8, FieldType::kInt>,
                         Field<&iw_patch::effect1, "effect1", 10, FieldType::kChar>,
                         Field<&iw_patch::effect1_depth, "effect1_depth", 11, FieldType::kChar>,
                         Field<&iw_patch::effect2, "effect2", 12, FieldType::kChar>,
                         Field<&iw_patch::effect2_depth, "effect2_depth", 13, FieldType::kChar>,
                         Field<&iw_patch::bank, "bank", 14, FieldType::kByte>,
                         Field<&iw_patch::program, "program", 15, FieldType::kByte>,
                         Field<&iw_patch::layers, "layers", 16, FieldType::kDword>>;
};

template <>
struct Layout<LFO> {
    static constexpr std::string_view kName = "LFO";
    static constexpr std::size_t kSize = 8;
    using Table = Fields<Field<&LFO::freq, "freq", 0, FieldType::kWord>,  //
                         Field<&LFO::depth, "depth", 2, FieldType::kInt>,  //
                         Field<&LFO::sweep, "sweep", 4, FieldType::kInt>,  //
                         Field<&LFO::shape, "shape", 6, FieldType::kByte>,  //
                         Field<&LFO::delay, "delay", 7, FieldType::kByte>>;
};

template <>
struct Layout<iw_layer> {
    static constexpr std::string_view kName = "iw_layer";
    static constexpr std::size_t kSize = 44;
    using Table = Fields<Field<&iw_layer::id, "id", 0, FieldType::kRecord>,
                         Field<&iw_layer::nwaves, "nwaves", 4, FieldType::kChar, Role::kCount>,
                         Field<&iw_layer::flags, "flags", 5, FieldType::kChar>,
                         Field<&iw_layer::high_range, "high_range", 6, FieldType::kChar>,
                         Field<&iw_layer::low_range, "low_range", 7, FieldType::kChar>,
                         Field<&iw_layer::pan, "pan", 8, FieldType::kChar>,
                         Field<&iw_layer::pan_freq_scale, "pan_freq_scale", 9, FieldType::kChar>,
                         Field<&iw_layer::tremolo, "tremolo", 10, FieldType::kRecord>,
                         Field<&iw_layer::vibrato, "vibrato", 18, FieldType::kRecord>,
                         Field<&iw_layer::velocity_mode, "velocity_mode", 26, FieldType::kChar>,
                         Field<&iw_layer::attenuation, "attenuation", 27, FieldType::kChar>,
                         Field<&iw_layer::freq_scale, "freq_scale", 28, FieldType::kInt>,
                         Field<&iw_layer::freq_center, "freq_center", 30, FieldType::kChar>,
                         Field<&iw_layer::layer_event, "layer_event", 31, FieldType::kChar>,
                         Field<&iw_layer::penv, "penv", 32, FieldType::kRecord>,
                         Field<&iw_layer::venv, "venv", 36, FieldType::kRecord>,
                         Field<&iw_layer::waves, "waves", 40, FieldType::kDword>>;
};

template <>
struct Layout<iw_wave> {
    static constexpr std::string_view kName = "iw_wave";
    static constexpr std::size_t kSize = 37;
    using Table = Fields<Field<&iw_wave::id, "id", 0, FieldType::kRecord>,
                         Field<&iw_wave::size, "size", 4, FieldType::kDword>,
                         Field<&iw_wave::start, "start", 8, FieldType::kDword>,
                         Field<&iw_wave::loopstart, "loopstart", 12, FieldType::kDword>,
                         Field<&iw_wave::loopend, "loopend", 16, FieldType::kDword>,
                         Field<&iw_wave::m_start, "m_start", 20, FieldType::kDword>,
                         Field<&iw_wave::sample_ratio, "sample_ratio", 24, FieldType::kDword>,
                         Field<&iw_wave::attenuation, "attenuation", 28, FieldType::kChar>,
                         Field<&iw_wave::low_note, "low_note", 29, FieldType::kChar>,
                         Field<&iw_wave::high_note, "high_note", 30, FieldType::kChar>,
                         Field<&iw_wave::format, "format", 31, FieldType::kByte>,
                         Field<&iw_wave::m_format, "m_format", 32, FieldType::kByte>,
                         Field<&iw_wave::data_id, "data_id", 33, FieldType::kRecord>>;
};

template <>
struct Layout<iw_envp_header> {
    static constexpr std::string_view kName = "iw_envp_header";
    static constexpr std::size_t kSize = 4;
    using Table = Fields<Field<&iw_envp_header::num_envelopes, "num_envelopes", 0, FieldType::kChar, Role::kCount>,
                         Field<&iw_envp_header::flags, "flags", 1, FieldType::kChar>,
                         Field<&iw_envp_header::mode, "mode", 2, FieldType::kChar>,
                         Field<&iw_envp_header::index_type, "index_type", 3, FieldType::kChar>>;
};

template <>
struct Layout<iw_envp> {
    static constexpr std::string_view kName = "iw_envp";
    static constexpr std::size_t kSize = 8;
    using Table = Fields<Field<&iw_envp::id, "id", 0, FieldType::kRecord>,  //
                         Field<&iw_envp::h, "h", 4, FieldType::kRecord>>;
};

template <>
struct Layout<iw_envp_record> {
    static constexpr std::string_view kName = "iw_envp_record";
    static constexpr std::size_t kSize = 12;
    using Table = Fields<Field<&iw_envp_record::nattack, "nattack", 0, FieldType::kInt, Role::kCount>,
                         Field<&iw_envp_record::nrelease, "nrelease", 2, FieldType::kInt, Role::kCount>,
                         Field<&iw_envp_record::sustain_offset, "sustain_offset", 4, FieldType::kWord>,
                         Field<&iw_envp_record::sustain_rate, "sustain_rate", 6, FieldType::kWord>,
                         Field<&iw_envp_record::release_rate, "release_rate", 8, FieldType::kWord>,
                         Field<&iw_envp_record::hirange, "hirange", 10, FieldType::kByte>,
                         Field<&iw_envp_record::pad, "pad", 11, FieldType::kByte>>;
};

// Calls f with a value of each type of a tuple, in order: a field of a table, a record.
template <typename Tuple>
struct Each;

template <typename... T>
struct Each<std::tuple<T...>> {
    template <typename Function>
    static constexpr void Call(Function& f) {
        (f(T{}), ...);
    }
};

// Calls f(F{}) for each field F of the table of Record, in order (fields are empty types: their
// facts are their static members).
template <typename Record, typename Function>
constexpr void ForEachField(Function&& f) {
    Each<typename Layout<Record>::Table>::Call(f);
}

// The records that stand on their own in a chunk's payload, in the order of the file's layout.
using FileRecords = std::tuple<iw_disk_id, iw_envp, iw_envp_record, iw_program, iw_patch, iw_layer, iw_wave>;

// Calls f(Record{}) for each record of FileRecords.
template <typename Function>
constexpr void ForEachRecord(Function&& f) {
    Each<FileRecords>::Call(f);
}

template <typename Record>
constexpr std::size_t kFieldCount = std::tuple_size_v<typename Layout<Record>::Table>;

// Whether the table of Record tiles its size: each field starts where the one before it ends,
// and the last ends at the record's end.
template <typename Record>
constexpr bool Tiles() {
    std::size_t next = 0;
    bool tiles = true;
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        tiles = tiles && F::kOffset == next;
        next = F::kOffset + F::kWidth;
    });
    return tiles && next == Layout<Record>::kSize;
}

static_assert(Tiles<ID>() && Tiles<iw_program>() && Tiles<iw_patch>() && Tiles<LFO>() && Tiles<iw_layer>() && Tiles<iw_wave>() &&
                  Tiles<iw_envp_header>() && Tiles<iw_envp>() && Tiles<iw_envp_record>(),
              "a record's table does not tile its size");

// ---- Bytes ------------------------------------------------------------------------------------

template <std::size_t N>
using RecordBytes = std::array<std::uint8_t, N>;

// Byte sizes of the records as they lie in the file.
constexpr std::int32_t kDiskIdSize = Layout<iw_disk_id>::kSize;
constexpr std::int32_t kProgramSize = Layout<iw_program>::kSize;
constexpr std::int32_t kPatchSize = Layout<iw_patch>::kSize;
constexpr std::int32_t kLfoSize = Layout<LFO>::kSize;
constexpr std::int32_t kLayerSize = Layout<iw_layer>::kSize;
constexpr std::int32_t kWaveSize = Layout<iw_wave>::kSize;
constexpr std::int32_t kEnvpSize = Layout<iw_envp>::kSize;
constexpr std::int32_t kEnvpRecordSize = Layout<iw_envp_record>::kSize;
constexpr std::int32_t kEnvPointSize = 4;  // two words

// Unaligned little-endian loads and stores. Signed fields are the same bits converted to the
// signed type of their width, which wraps modulo 2^16 or 2^32.
constexpr std::uint16_t LoadWord(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
constexpr std::uint32_t LoadDword(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
constexpr void StoreWord(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void StoreDword(std::uint8_t* p, std::uint32_t v) {
    StoreWord(p, static_cast<std::uint16_t>(v));
    StoreWord(p + 2, static_cast<std::uint16_t>(v >> 16));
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
template <std::size_t Off, std::size_t N>
constexpr void PutDwordAt(std::array<std::uint8_t, N>& b, std::uint32_t v) {
    static_assert(Off + 4 <= N, "field lies outside its record");
    StoreDword(b.data() + Off, v);
}
template <std::size_t Off, std::size_t N>
constexpr void PutLongAt(std::array<std::uint8_t, N>& b, std::int32_t v) {
    PutDwordAt<Off>(b, static_cast<std::uint32_t>(v));
}
template <std::size_t Off, std::size_t N>
constexpr void PutWordAt(std::array<std::uint8_t, N>& b, std::uint16_t v) {
    static_assert(Off + 2 <= N, "field lies outside its record");
    StoreWord(b.data() + Off, v);
}

// Decodes the record whose bytes start at b, field by field as its table lays them out.
template <typename Record>
constexpr Record DecodeAt(const std::uint8_t* b) {
    Record r{};
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        const std::uint8_t* at = b + F::kOffset;
        if constexpr (F::kType == FieldType::kRecord) r.*F::kMember = DecodeAt<typename F::Value>(at);
        else if constexpr (F::kType == FieldType::kDword) r.*F::kMember = LoadDword(at);
        else if constexpr (F::kType == FieldType::kInt || F::kType == FieldType::kWord)
            r.*F::kMember = static_cast<typename F::Value>(LoadWord(at));
        else r.*F::kMember = at[0];
    });
    return r;
}

// Encodes record into the bytes that start at b, the inverse of DecodeAt. Signed fields are
// stored as their bits.
template <typename Record>
constexpr void EncodeAt(std::uint8_t* b, const Record& r) {
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        std::uint8_t* at = b + F::kOffset;
        if constexpr (F::kType == FieldType::kRecord) EncodeAt(at, r.*F::kMember);
        else if constexpr (F::kType == FieldType::kDword) StoreDword(at, r.*F::kMember);
        else if constexpr (F::kType == FieldType::kInt || F::kType == FieldType::kWord)
            StoreWord(at, static_cast<std::uint16_t>(r.*F::kMember));
        else at[0] = r.*F::kMember;
    });
}

template <typename Record>
constexpr Record Decode(const RecordBytes<Layout<Record>::kSize>& b) {
    return DecodeAt<Record>(b.data());
}

template <typename Record>
constexpr RecordBytes<Layout<Record>::kSize> Encode(const Record& r) {
    RecordBytes<Layout<Record>::kSize> b{};
    EncodeAt(b.data(), r);
    return b;
}

// The offset in its record of the field of Member, from the table.
template <typename Record, auto Member>
constexpr std::size_t OffsetOf() {
    std::size_t offset = Layout<Record>::kSize;
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        if constexpr (std::is_same_v<std::remove_cv_t<decltype(F::kMember)>, std::remove_cv_t<decltype(Member)>>) {
            if (F::kMember == Member) offset = F::kOffset;
        }
    });
    return offset;
}

// The width in bytes of the field of Member, from the table.
template <typename Record, auto Member>
constexpr std::size_t WidthOf() {
    std::size_t width = 0;
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        if constexpr (std::is_same_v<std::remove_cv_t<decltype(F::kMember)>, std::remove_cv_t<decltype(Member)>>) {
            if (F::kMember == Member) width = F::kWidth;
        }
    });
    return width;
}

// The name of the field of Member in the table of its record.
template <typename Record, auto Member>
constexpr std::string_view NameOf() {
    std::string_view name;
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        if constexpr (std::is_same_v<std::remove_cv_t<decltype(F::kMember)>, std::remove_cv_t<decltype(Member)>>) {
            if (F::kMember == Member) name = F::kName;
        }
    });
    return name;
}

// Where the counts that a writer may fill in once it has counted what follows lie in their
// records: nlayers in a patch, nwaves in a layer, num_envelopes in an envp head, nattack and
// nrelease in an envelope record.
constexpr std::size_t kNlayersAt = OffsetOf<iw_patch, &iw_patch::nlayers>();
constexpr std::size_t kNwavesAt = OffsetOf<iw_layer, &iw_layer::nwaves>();
constexpr std::size_t kNumEnvelopesAt = OffsetOf<iw_envp, &iw_envp::h>() + OffsetOf<iw_envp_header, &iw_envp_header::num_envelopes>();
constexpr std::size_t kNattackAt = OffsetOf<iw_envp_record, &iw_envp_record::nattack>();
constexpr std::size_t kNreleaseAt = OffsetOf<iw_envp_record, &iw_envp_record::nrelease>();
static_assert(kNlayersAt == 4 && kNwavesAt == 4 && kNumEnvelopesAt == 4 && kNattackAt == 0 && kNreleaseAt == 2);
static_assert(Encode(iw_wave{.data_id = {0x1234, 0}})[33] == 0x34, "data_id lies at offset 33 of a wave");
static_assert(Decode<iw_layer>(Encode(iw_layer{.vibrato = {.delay = 7}})).vibrato.delay == 7);

// ---- The tables, as a writer of documents reads them ----------------------------------------

// A field as a reader of documents finds it by its name: where it lies, what it holds, and, for
// a record nested in it, the fields of that.
struct FieldInfo {
    std::string_view name;
    std::uint8_t offset;
    FieldType type;
    Role role;
    const FieldInfo* nested;  // a nested record's fields; nullptr for a value
    std::size_t nestedCount;
};

template <typename Record>
struct FieldInfos;

template <typename Record>
constexpr std::array<FieldInfo, kFieldCount<Record>> MakeFieldInfos() {
    std::array<FieldInfo, kFieldCount<Record>> infos{};
    std::size_t i = 0;
    ForEachField<Record>([&](auto field) {
        using F = decltype(field);
        if constexpr (F::kType == FieldType::kRecord)
            infos[i++] = FieldInfo{F::kName, F::kOffset, F::kType, F::kRole, FieldInfos<typename F::Value>::kFields.data(),
                                   kFieldCount<typename F::Value>};
        else infos[i++] = FieldInfo{F::kName, F::kOffset, F::kType, F::kRole, nullptr, 0};
    });
    return infos;
}

template <typename Record>
struct FieldInfos {
    static constexpr std::array<FieldInfo, kFieldCount<Record>> kFields = MakeFieldInfos<Record>();
};
