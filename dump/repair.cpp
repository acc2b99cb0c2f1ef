// The repair teller. It writes what the walk reads as it reads it, each header and record with
// the sizes and counts the file gave, and puts right in place each size and count that turns out
// not to be what its chunk or list holds once that closes; a chunk whose record the end of the
// file cuts is taken back whole. Every change is told in a line of its own, at the offset in the
// file where the walk meets it, so the lines stand in the order of the file.
//
// The walk reads for this teller as for the others, with two differences (kRepairs): a header
// met where a list wants another chunk that belongs to a level around the list is read at that
// level, and an oversized CPRT or DATA chunk is cut to what the dump takes instead of ending the
// walk. So a count that claims more chunks than follow, the commonest lie, costs nothing that
// follows it.
#include "repair.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "../system/diagnostics.hpp"
#include "walk.hpp"

namespace {

// The lines on standard error, gathered in one buffer and written a buffer at a time.
constexpr std::size_t kLinesBufferSize = std::size_t{1} << 16;
char linesBuffer[kLinesBufferSize];

struct Lines {
    std::FILE* diagnostics = nullptr;
    std::size_t used = 0;
    bool muted = false;  // the read of IN failed: what the walk meets from there on is no change

    void Flush() {
        if (used != 0) WriteDiagnostic(diagnostics, std::string_view(linesBuffer, used));
        used = 0;
    }
    void Add(std::string_view text) {
        if (muted) return;
        while (!text.empty()) {
            if (used == kLinesBufferSize) Flush();
            const std::size_t take = std::min(text.size(), kLinesBufferSize - used);
            std::memcpy(linesBuffer + used, text.data(), take);
            used += take;
            text.remove_prefix(take);
        }
    }
    void Number(std::int64_t n) {
        char digits[24];
        auto* const end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        Add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    // "1 byte", "N bytes".
    void Counted(std::uint64_t n, std::string_view one, std::string_view many) {
        Number(static_cast<std::int64_t>(n));
        Add(" ");
        Add(n == 1 ? one : many);
    }
};

using Kind = ChunkKind;

// A count a record gives, where it lies in the file written, and what the list holds.
struct Count {
    bool whole = false;          // the record holding it was written whole
    std::int32_t given = 0;
    bool signedCount = false;    // an int: 0 or below stands for none
    std::uint64_t at = 0;        // its offset in the file written
    std::size_t width = 0;
    std::uint32_t held = 0;      // the elements of its list written
    std::string_view name;       // nlayers, nwaves, num_envelopes, nattack, nrelease

    bool Agrees() const { return given == static_cast<std::int64_t>(held) || (signedCount && given <= 0 && held == 0); }
};

// A chunk open in the file written.
struct Open {
    ChunkAt chunk{};
    Kind kind = Kind::kOther;
    std::uint64_t start = 0;     // the offset of its header in the file written
    bool dropped = false;        // taken back: the end of the file cut its record
    Count count;                 // of the list it holds: layers, waves or envelopes
};

constexpr std::size_t kDeepest = 4;  // a top-level chunk, PTCH, LAYR, WAVE

struct RepairTeller {
    static constexpr bool kTellsSkippedBytes = true;
    static constexpr bool kRepairs = true;

    std::string_view fileName;
    FileWriter& out;
    Lines lines;
    FffStream* fr = nullptr;
    bool notFff = false;
    ChunkAt notFffHeader{};      // what stood where the FFFF header should be
    bool failed = false;
    bool tooLarge = false;       // a chunk written would hold more than a size can say
    std::int32_t reportedGiven = 0;
    bool reportedTold = false;
    Open frames[kDeepest] = {};
    std::size_t depth = 0;
    // The envelope being written, and its lists.
    bool envelopeDropped = false;
    std::int16_t envelopeNumber = 0;
    Count points;
    std::uint64_t envelopeStart = 0;
    std::int16_t attack = 0;     // its counts as given
    std::int16_t release = 0;
    // The rest of a PROG chunk behind a wrong identifier, which is dropped.
    bool droppingRest = false;

    RepairTeller(std::string_view name, FileWriter& file, std::FILE* diagnostics) : fileName(name), out(file) {
        lines.diagnostics = diagnostics;
    }

    Open& Innermost() { return frames[depth - 1]; }

    // ---- Lines ----

    void StartLine(std::uint64_t offset) {
        // Where the walk has come to a read of IN that failed, it ends as at the end of the
        // file; but the file does not end there, and nothing is written: the lines stop there.
        if (fr != nullptr && fr->error != 0 && Position(*fr) >= fr->failedAt) lines.muted = true;
        EscapeControls(fileName, [&](std::string_view piece) { lines.Add(piece); });
        lines.Add(":");
        lines.Number(static_cast<std::int64_t>(offset));
        lines.Add(": repaired: ");
    }
    void PutIdentifier(std::uint32_t blockId) {
        const ChunkName name = NameOf(blockId);
        lines.Add("'");
        EscapeQuoted(std::string_view(name.chars, name.size()), [&](std::string_view piece) { lines.Add(piece); });
        lines.Add("' (");
        constexpr char digits[] = "0123456789ABCDEF";
        char hex[8];
        for (int i = 0; i < 8; ++i) hex[i] = digits[blockId >> (28 - 4 * i) & 15u];
        lines.Add(std::string_view(hex, sizeof hex));
        lines.Add(")");
    }
    // "PTCH chunk at 159", or "'INFO' (4F464E49) chunk at 561".
    void PutChunk(const ChunkAt& chunk, Kind kind) {
        if (kind == Kind::kOther) PutIdentifier(chunk.blockId);
        else lines.Add(InfoOf(kind).name);
        lines.Add(" chunk at ");
        lines.Number(static_cast<std::int64_t>(chunk.offset));
    }

    // ---- The file written ----

    void PutHeader(const ChunkAt& chunk) {
        RecordBytes<kChunkHeaderSize> header{};
        PutDwordAt<0>(header, chunk.blockId);
        PutLongAt<4>(header, chunk.size);
        Put(out, header.data(), header.size());
    }

    // The innermost chunk is taken back: the end of the file cut its record, so it holds
    // nothing whole.
    void DropInnermost(const char* inside, std::size_t presentOfRecord) {
        Open& o = Innermost();
        if (o.dropped) return;
        DropFrom(out, o.start);
        o.dropped = true;
        StartLine(o.chunk.offset);
        PutChunk(o.chunk, o.kind);
        lines.Add(" cut by the end of the file inside its ");
        lines.Add(inside);
        lines.Add(": dropped, with its ");
        lines.Counted(kChunkHeaderSize + presentOfRecord, "byte", "bytes");
        lines.Add("\n");
    }

    // A count that is not what its list holds is made so.
    void FinishCount(const Count& c, std::uint64_t offset, const ChunkAt* chunk, Kind kind) {
        if (!c.whole || c.Agrees()) return;
        PutNumberAt(out, c.at, c.width, c.held);
        StartLine(offset);
        if (chunk != nullptr) {
            PutChunk(*chunk, kind);
        } else {
            lines.Add("envelope ");
            lines.Number(envelopeNumber);
            lines.Add(" of the ");
            PutChunk(Innermost().chunk, Innermost().kind);
        }
        lines.Add(": ");
        lines.Add(c.name);
        lines.Add(" ");
        lines.Number(c.given);
        lines.Add(" made ");
        lines.Number(c.held);
        lines.Add("\n");
    }

    // The innermost chunk closes at offset: its count and size made what it holds, or the chunk
    // dropped where the end of the file left it holding nothing of what it claims.
    void Close(std::uint64_t offset) {
        Open& o = frames[--depth];
        if (o.dropped) return;
        const std::uint64_t held = Position(out) - o.start - kChunkHeaderSize;
        // Only the end of the file leaves a chunk that claims bytes holding none: every chunk
        // with a record holds it, and a CPRT or unknown chunk holds what its size claims.
        if (held == 0 && o.chunk.size > 0) {
            DropFrom(out, o.start);
            StartLine(o.chunk.offset);
            PutChunk(o.chunk, o.kind);
            lines.Add(" cut by the end of the file, holding none of its ");
            lines.Counted(static_cast<std::uint64_t>(o.chunk.size), "byte", "bytes");
            lines.Add(": dropped, with its header\n");
            return;
        }
        FinishCount(o.count, offset, &o.chunk, o.kind);
        if (held > INT32_MAX) {
            tooLarge = true;
            return;
        }
        if (static_cast<std::int64_t>(held) != o.chunk.size) {
            PutNumberAt(out, o.start + 4, 4, static_cast<std::uint32_t>(held));
            StartLine(offset);
            PutChunk(o.chunk, o.kind);
            lines.Add(": size ");
            lines.Number(o.chunk.size);
            lines.Add(" made ");
            lines.Number(static_cast<std::int64_t>(held));
            lines.Add("\n");
        }
        // A nested chunk written whole counts in the list of the chunk around it.
        if (depth != 0 && (o.kind == Kind::kLAYR || o.kind == Kind::kWAVE)) ++frames[depth - 1].count.held;
    }

    // The reported size made what the chunks written hold, told where the walk ended.
    void FinishReportedSize(std::uint64_t offset) {
        if (reportedTold) return;
        reportedTold = true;
        const std::uint64_t held = Position(out) - kChunkHeaderSize;
        if (held > INT32_MAX) {
            tooLarge = true;
            return;
        }
        if (static_cast<std::int64_t>(held) == reportedGiven) return;
        PutNumberAt(out, 4, 4, static_cast<std::uint32_t>(held));
        StartLine(offset);
        lines.Add("the reported size ");
        lines.Number(reportedGiven);
        lines.Add(" made ");
        lines.Number(static_cast<std::int64_t>(held));
        lines.Add("\n");
    }

    // ---- The walk's facts ----

    void Start(FffStream& stream) { fr = &stream; }
    void OpenFailed(int) { failed = true; }
    void ReadFailed(std::uint64_t, int) { failed = true; }
    int Finish(int) {
        fr = nullptr;  // the walk's stream is gone with the walk
        lines.Flush();
        if (failed) return 2;
        return notFff || tooLarge ? 1 : 0;
    }

    void Header(const ChunkAt& file) {
        reportedGiven = file.size;
        PutHeader(file);
    }
    void Stopped(Stop why, const ChunkAt& at) {
        switch (why) {
            case Stop::kNotFff:
            case Stop::kNoReportedSize:
                notFff = true;
                notFffHeader = at;
                return;
            case Stop::kNoBlockId:
            case Stop::kNoBlockSize:
                // The file ends inside the header of a chunk the reported size claims.
                if (at.present != 0) {
                    StartLine(at.offset);
                    lines.Add("a chunk header cut by the end of the file after ");
                    lines.Counted(at.present, "byte", "bytes");
                    lines.Add(": dropped\n");
                }
                FinishReportedSize(at.offset + at.present);
                return;
            case Stop::kCprtTooLarge:
            case Stop::kDataTooLarge: return;  // never: this walk reads on
        }
    }
    void End(std::uint64_t offset) {
        // Whatever the file holds behind the walk, from offset on, is in no chunk.
        std::uint64_t behind = Position(*fr) - offset;
        for (std::uint32_t passed = 0; (passed = SkipBytes(*fr, 0x80000000u)) != 0;) behind += passed;
        if (fr->error != 0) return;
        FinishReportedSize(offset);
        if (behind == 0) return;
        StartLine(offset);
        lines.Counted(behind, "byte", "bytes");
        lines.Add(" behind the reported size, in no chunk, dropped\n");
    }

    void Chunk(const ChunkAt& chunk) {
        frames[depth++] = Open{chunk, KindAt(Level::kTop, chunk.blockId), Position(out), false, {}};
        PutHeader(chunk);
    }
    void ChunkEnd(const ChunkAt&, std::uint64_t offset) {
        droppingRest = false;
        Close(offset);
    }
    void Unknown(const ChunkAt&) {}

    void SkipStart(std::uint64_t, std::int32_t) {}
    // The bytes a chunk holds behind what it holds are kept, but a PROG chunk's: those the walk
    // passes over behind a wrong identifier, or too few behind its patches for another header,
    // which a PROG chunk cannot hold.
    bool Dropping() { return droppingRest || Innermost().kind == Kind::kPROG; }
    void Skipped(std::string_view bytes) {
        if (!Dropping()) Put(out, bytes.data(), bytes.size());
    }
    void Skip(std::uint64_t offset, std::int32_t, std::uint32_t passed) {
        if (!Dropping() || passed == 0) return;
        StartLine(offset);
        lines.Counted(passed, "byte", "bytes");
        lines.Add(" of the ");
        PutChunk(Innermost().chunk, Innermost().kind);
        lines.Add(droppingRest ? " behind it dropped\n" : " behind its patches, too few for another chunk header, dropped\n");
    }
    // The bytes of an oversized CPRT or DATA chunk behind those the dump takes.
    void Dropped(std::uint64_t offset, std::int32_t, std::uint32_t passed) {
        if (passed == 0) return;
        const Open& o = Innermost();
        StartLine(offset);
        PutChunk(o.chunk, o.kind);
        lines.Add(" of ");
        lines.Counted(static_cast<std::uint64_t>(o.chunk.size), "byte", "bytes");
        lines.Add(" is larger than the ");
        lines.Number(o.kind == Kind::kCPRT ? kCopyrightLimit : kDataLimit);
        lines.Add(" bytes the dump takes: the ");
        lines.Counted(passed, "byte", "bytes");
        lines.Add(" behind those dropped\n");
    }

    void Copyright(std::uint64_t, std::string_view copyright) { Put(out, copyright.data(), copyright.size()); }
    void Data(const RecordAt<iw_disk_id>& diskID, std::string_view datName) {
        if (diskID.present < kDiskIdSize) {
            Open& o = Innermost();
            if (o.chunk.size < kDiskIdSize) {
                // Too small for its disk id: nothing of it is whole.
                DropFrom(out, o.start);
                o.dropped = true;
                StartLine(o.chunk.offset);
                PutChunk(o.chunk, o.kind);
                lines.Add(" of ");
                lines.Counted(o.chunk.size > 0 ? static_cast<std::uint64_t>(o.chunk.size) : 0, "byte", "bytes");
                lines.Add(" holds no whole disk id: dropped, with its ");
                lines.Counted(kChunkHeaderSize + diskID.present, "byte", "bytes");
                lines.Add("\n");
                return;
            }
            DropInnermost("disk id", diskID.present);
            return;
        }
        const RecordBytes<kDiskIdSize> bytes = Encode(diskID.value);
        Put(out, bytes.data(), bytes.size());
        Put(out, datName.data(), datName.size());
    }

    void Envp(const RecordAt<iw_envp>& head) {
        if (head.present < kEnvpSize) {
            DropInnermost("iw_envp head", head.present);
            return;
        }
        Open& o = Innermost();
        o.count = Count{true, head.value.h.num_envelopes, false, Position(out) + kNumEnvelopesAt, WidthOf<iw_envp_header, &iw_envp_header::num_envelopes>(), 0, NameOf<iw_envp_header, &iw_envp_header::num_envelopes>()};
        const RecordBytes<kEnvpSize> bytes = Encode(head.value);
        Put(out, bytes.data(), bytes.size());
    }
    void Envelope(std::int16_t i, const RecordAt<iw_envp_record>& record) {
        Open& o = Innermost();
        envelopeNumber = i;
        envelopeDropped = o.dropped || record.present < kEnvpRecordSize;
        if (envelopeDropped) {
            if (!o.dropped && record.present != 0) {
                StartLine(record.offset);
                lines.Add("envelope ");
                lines.Number(i);
                lines.Add(" of the ");
                PutChunk(o.chunk, o.kind);
                lines.Add(" cut by the end of the file inside its record: dropped, with its ");
                lines.Counted(record.present, "byte", "bytes");
                lines.Add("\n");
            }
            return;
        }
        envelopeStart = Position(out);
        const RecordBytes<kEnvpRecordSize> bytes = Encode(record.value);
        Put(out, bytes.data(), bytes.size());
        ++o.count.held;
        attack = record.value.nattack;
        release = record.value.nrelease;
    }
    void Points(PointList list, std::uint64_t, std::int16_t) {
        const bool isAttack = list == PointList::kAttack;
        points = Count{!envelopeDropped, isAttack ? attack : release, true,
                       envelopeStart + (isAttack ? kNattackAt : kNreleaseAt),
                       isAttack ? WidthOf<iw_envp_record, &iw_envp_record::nattack>() : WidthOf<iw_envp_record, &iw_envp_record::nrelease>(), 0, isAttack ? NameOf<iw_envp_record, &iw_envp_record::nattack>() : NameOf<iw_envp_record, &iw_envp_record::nrelease>()};
    }
    void Point(std::uint16_t first, std::uint16_t second) {
        if (envelopeDropped) return;
        RecordBytes<kEnvPointSize> point{};
        PutWordAt<0>(point, first);
        PutWordAt<2>(point, second);
        Put(out, point.data(), point.size());
        ++points.held;
    }
    void PointsEnd(PointList list, std::uint64_t offset, std::string_view partial) {
        if (envelopeDropped) return;
        if (!partial.empty()) {
            StartLine(offset - partial.size());
            lines.Add(list == PointList::kAttack ? "the attack points of envelope " : "the release points of envelope ");
            lines.Number(envelopeNumber);
            lines.Add(" of the ");
            PutChunk(Innermost().chunk, Innermost().kind);
            lines.Add(" end in a point cut by the end of the file: its ");
            lines.Counted(partial.size(), "byte", "bytes");
            lines.Add(" dropped\n");
        }
        FinishCount(points, offset, nullptr, Kind::kOther);
    }
    void EnvelopeEnd() {}

    void Program(const RecordAt<iw_program>& program) {
        if (program.present < kProgramSize) {
            DropInnermost("iw_program head", program.present);
            return;
        }
        const RecordBytes<kProgramSize> bytes = Encode(program.value);
        Put(out, bytes.data(), bytes.size());
    }

    void NestedChunk(Nested nested, const ChunkAt& chunk) {
        const Kind kind = KindOf(nested);
        frames[depth++] = Open{chunk, kind, Position(out), false, {}};
        if (chunk.present < kChunkHeaderSize) {
            // The end of the file cuts its header: nothing of it is written.
            frames[depth - 1].dropped = true;
            StartLine(chunk.offset);
            PutChunk(chunk, kind);
            lines.Add(" cut by the end of the file inside its header: dropped, with its ");
            lines.Counted(chunk.present, "byte", "bytes");
            lines.Add("\n");
            return;
        }
        PutHeader(chunk);
    }
    void NestedEnd(Nested, std::uint64_t offset) { Close(offset); }
    void Unexpected(Nested expected, const ChunkAt& chunk) {
        if (chunk.present == 0) return;
        StartLine(chunk.offset);
        if (chunk.present < kChunkHeaderSize) {
            lines.Add("a chunk header cut by the end of the file after ");
            lines.Counted(chunk.present, "byte", "bytes");
            lines.Add(": dropped\n");
            return;
        }
        // The walk of the PROG chunk ends here; the rest of it, passed over, is dropped too.
        droppingRest = true;
        lines.Add("expected a ");
        lines.Add(NestedName(expected));
        lines.Add(" chunk in the ");
        PutChunk(Innermost().chunk, Innermost().kind);
        lines.Add(", found ");
        PutIdentifier(chunk.blockId);
        lines.Add(": that header dropped\n");
    }
    void Patch(const RecordAt<iw_patch>& patch) {
        if (patch.present < kPatchSize) {
            DropInnermost("iw_patch record", patch.present);
            return;
        }
        Innermost().count = Count{true, patch.value.nlayers, true, Position(out) + kNlayersAt, WidthOf<iw_patch, &iw_patch::nlayers>(), 0, NameOf<iw_patch, &iw_patch::nlayers>()};
        const RecordBytes<kPatchSize> bytes = Encode(patch.value);
        Put(out, bytes.data(), bytes.size());
    }
    void Layer(std::int16_t, const RecordAt<iw_layer>& layer) {
        if (layer.present < kLayerSize) {
            DropInnermost("iw_layer record", layer.present);
            return;
        }
        Innermost().count = Count{true, layer.value.nwaves, false, Position(out) + kNwavesAt, WidthOf<iw_layer, &iw_layer::nwaves>(), 0, NameOf<iw_layer, &iw_layer::nwaves>()};
        const RecordBytes<kLayerSize> bytes = Encode(layer.value);
        Put(out, bytes.data(), bytes.size());
    }
    void Wave(std::int16_t, const RecordAt<iw_wave>& wave) {
        if (wave.present < kWaveSize) {
            DropInnermost("iw_wave record", wave.present);
            return;
        }
        const RecordBytes<kWaveSize> bytes = Encode(wave.value);
        Put(out, bytes.data(), bytes.size());
    }
};

}  // namespace

int RepairFFF(std::FILE* in, const char* inName, FileWriter& out, std::FILE* diagnostics) {
    RepairTeller teller(inName, out, diagnostics);
    FffStream fr = StartStream(in);
    teller.Start(fr);
    (void)WalkFFF(fr, teller);
    if (fr.error != 0) teller.ReadFailed(fr.failedAt, fr.error);
    const int status = teller.Finish(0);
    if (fr.error != 0) {
        TellSystemFailure(diagnostics, "read", inName, fr.error);
        return 2;
    }
    if (status == 1) {
        // Nothing of the file can be written: told in one line, as a refusal.
        std::string told = "velmidor: cannot repair '";
        AppendSafely(told, inName);
        told += "': ";
        const ChunkAt& at = teller.notFffHeader;
        if (!teller.notFff) {
            told += "a chunk would hold more than 2147483647 bytes, more than its size can say";
        } else if (at.present < 4) {
            told += "not an FFF file: it holds " + std::to_string(at.present) + (at.present == 1 ? " byte" : " bytes") +
                    ", too few for the FFFF identifier";
        } else if (at.blockId != kIdFFFF) {
            const ChunkName name = NameOf(at.blockId);
            char value[9];
            (void)std::snprintf(value, sizeof value, "%08X", static_cast<unsigned>(at.blockId));
            told += "not an FFF file: it begins with '";
            EscapeQuoted(std::string_view(name.chars, name.size()), [&](std::string_view piece) { told += piece; });
            told += "' (" + std::string(value) + "), not FFFF";
        } else {
            told += "not an FFF file: it ends inside its header, " + std::to_string(at.present) +
                    " of its 8 bytes there, so its reported size cannot be read";
        }
        told += '\n';
        WriteDiagnostic(diagnostics, told);
        return 1;
    }
    return FinishWriter(out) ? 0 : 2;
}
