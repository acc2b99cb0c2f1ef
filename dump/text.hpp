// The text dump: the teller that prints the dump's fixed texts, byte for byte as they have
// always been, each next to the fields it takes in the order it takes them.
#pragma once

#include <cstring>
#include <string_view>

#include "chunks.hpp"
#include "../system/output.hpp"

// A text kept in a fixed buffer ends at its first NUL or at the end of the bytes read.
inline std::string_view TextUpToNul(std::string_view text) {
    // The search is bounded by the size because the view need not be terminated. "DEMO.DAT" with
    // its NUL is 9 bytes and comes back as 8; "a\0b" comes back as "a"; a full buffer without a
    // NUL comes back whole, and an empty text stays empty.
    const void* nul = std::memchr(text.data(), '\0', text.size());
    return nul != nullptr ? text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data())) : text;
}

struct TextTeller {
    static constexpr bool kTellsSkippedBytes = false;
    std::string_view fileName;

    void Start(FffStream&) {}
    void OpenFailed(int) { Print<"ERROR: Cannot open '%s'.\n">(fileName); }
    // A failed read leaves no line in the dump: TellFile turns the status into -1 and reports the
    // error on diagnostics after Finish.
    void ReadFailed(std::uint64_t, int) {}
    int Finish(int status) { return status; }

    void Header(const ChunkAt& file) {
        Print<"Dump of file '%s' reported size = %ld\n">(fileName, file.size);
    }
    void Stopped(Stop why, const ChunkAt&) { Print<"%s\n">(StopText(why)); }
    // If a skip note was printed last, this dot closes its line: "... skipping 21 bytes." becomes
    // "... skipping 21 bytes..".
    void End(std::uint64_t) { Print<".\n">(); }

    void Chunk(const ChunkAt&) {}
    void ChunkEnd(const ChunkAt&, std::uint64_t) {}
    void Unknown(const ChunkAt& chunk) { Print<"Unknown item ID:%08lX.\n">(chunk.blockId); }
    // The note ends without a line break: whatever is printed next goes on in its line.
    void Skip(std::uint64_t, std::int32_t skipCount, std::uint32_t) { Print<"... skipping %ld bytes.">(skipCount); }

    // The leading line break ends a line that a skip note left open, and otherwise gives a blank
    // line. DATA, ENVP and PROG begin the same way; Unknown and Stopped do not, so their text goes
    // on behind a note.
    void Copyright(std::uint64_t, std::string_view copyright) {
        Print<"\nCPRT: Copyright '%s'.\n">(TextUpToNul(copyright));
    }
    // The length of the disk id read is not shown: ReadDATA starts from zeroed bytes, so a 2-byte
    // payload prints a zero minor id and an empty name.
    void Data(const RecordAt<iw_disk_id>& diskID, std::string_view datName) {
        Print<"\nDATA: diskId.Major=%4X, diskId.Minor=%4X, fileDat=%s\n">(
            diskID.value.major_id, diskID.value.minor_id, TextUpToNul(datName));
    }

    void Envp(const RecordAt<iw_envp>& head) {
        const iw_envp& iwEnvp = head.value;
        Print<"\nENVP: %04X:%04X, Envp=%02X, Flgs=%02X, Mode=%02X, Index=%02X\n">(
            iwEnvp.id.major_id, iwEnvp.id.minor_id, iwEnvp.h.num_envelopes, iwEnvp.h.flags, iwEnvp.h.mode,
            iwEnvp.h.index_type);
    }
    void Envelope(std::int16_t i, const RecordAt<iw_envp_record>& record) {
        const iw_envp_record& r = record.value;
        Print<" %2d: Att=%04X, Rel=%04X, SusO=%04X, SusR=%04X, RelR=%04X, Hi=%02X, Pad=%02X.\n">(
            i, r.nattack, r.nrelease, r.sustain_offset, r.sustain_rate, r.release_rate, r.hirange, r.pad);
    }
    // Points leave their line open, so the release list first breaks the attack line, even an
    // empty one, and EnvelopeEnd closes the last.
    void Points(PointList list, std::uint64_t, std::int16_t) {
        if (list == PointList::kAttack) Print<"    Attack : ">();
        else Print<"\n    Release: ">();
    }
    // Three digits are a minimum, not a limit: 0x010 prints as 010, but 0x1234 prints as 1234 and
    // widens the column.
    void Point(std::uint16_t first, std::uint16_t second) { Print<"%03X:%03X ">(first, second); }
    void PointsEnd(PointList, std::uint64_t, std::string_view) {}
    void EnvelopeEnd() { Print<"\n">(); }

    void Program(const RecordAt<iw_program>& program) {
        const iw_program& p = program.value;
        Print<"\nPROG: %4X:%4X, version %d.%d\n">(p.id.major_id, p.id.minor_id, p.version.major_id, p.version.minor_id);
    }
    void NestedChunk(Nested, const ChunkAt&) {}
    void NestedEnd(Nested, std::uint64_t) {}
    // The indent of one, two or three blanks matches that of the PTCH, LAYR and WAVE lines.
    void Unexpected(Nested expected, const ChunkAt& chunk) {
        switch (expected) {
            case Nested::kPatch: Print<" - expecting PTCH but blockId=%08lX.\n">(chunk.blockId); break;
            case Nested::kLayer: Print<"  - expecting LAYR byt blockId=%08lX.\n">(chunk.blockId); break;
            case Nested::kWave: Print<"   - expecting WAVE, but blockId=%08lX.\n">(chunk.blockId); break;
        }
    }
    void Patch(const RecordAt<iw_patch>& patch) {
        const iw_patch& p = patch.value;
        Print<" PTCH: %04X:%04X  Lrs=%04X, Lmod=%02X, ExM=%02X, ExG=%04X\n      Ef1=%02X, Ef1d=%02X, Ef2=%02X, Ef2d=%02X, Bnk=%02X, Prg=%02X\n">(
            p.id.major_id, p.id.minor_id, p.nlayers, p.layer_mode, p.exclusion_mode, p.exclusion_group,
            p.effect1, p.effect1_depth, p.effect2, p.effect2_depth, p.bank, p.program);
    }
    // The layer number is printed in hex, unlike the decimal envelope number: 10 shows as 0A.
    void Layer(std::int16_t layer, const RecordAt<iw_layer>& record) {
        const iw_layer& l = record.value;
        Print<"  LAYR %02X:  %04X:%04X  Waws=%02X, Flg=%02X, Hi=%02X, Lo=%02X\n          Pan=%02X, Pfrq=%02X, VMod=%02X, Att=%02X, FrS=%04X\n          FrC=%02X, LEv=%02X, PEnv=%04X:%04X, VEnv=%04X:%04X\n">(
            layer, l.id.major_id, l.id.minor_id, l.nwaves, l.flags, l.high_range, l.low_range,
            l.pan, l.pan_freq_scale, l.velocity_mode, l.attenuation, l.freq_scale,
            l.freq_center, l.layer_event, l.penv.major_id, l.penv.minor_id, l.venv.major_id, l.venv.minor_id);
        Print<"          Tremolo: Freq=%04X, Depth=%04X, Sweep=%04X, Shape=%02X, Delay=%02X\n">(
            l.tremolo.freq, l.tremolo.depth, l.tremolo.sweep, l.tremolo.shape, l.tremolo.delay);
        Print<"          Vibrato: Freq=%04X, Depth=%04X, Sweep=%04X, Shape=%02X, Delay=%02X\n">(
            l.vibrato.freq, l.vibrato.depth, l.vibrato.sweep, l.vibrato.shape, l.vibrato.delay);
    }
    void Wave(std::int16_t wave, const RecordAt<iw_wave>& record) {
        const iw_wave& w = record.value;
        // Ids are zero-padded here but blank-padded in the DATA line, so a data id of 1 and 2
        // reads 0001:0002 here.
        Print<"   WAVE %02X: %04X:%04X\n            Size=%08lX, Start=%08lX, LoopS=%08lX, LoopE=%08lX, MStart=%08lX\n            SamRat=%08lX, Att=%02X, Lo=%02X, Hi=%02X, Fmt=%02X, MFmt=%02X, Data %04X:%04X\n">(
            wave, w.id.major_id, w.id.minor_id,
            w.size, w.start, w.loopstart, w.loopend, w.m_start,
            w.sample_ratio, w.attenuation, w.low_note, w.high_note, w.format, w.m_format,
            w.data_id.major_id, w.data_id.minor_id);
    }
};
