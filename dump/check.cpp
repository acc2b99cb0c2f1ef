// The check: the third teller of the walk. It keeps the chunks open around the place the walk
// has got to, each with the end its size claims, and compares what the walk finds with what the
// sizes and counts promise. Each finding is one line, "<path>:<offset>: error: ..." or
// "... warning: ...", told as soon as it is found; a file without findings gets "<path>: ok".
//
// The findings follow from the walk's own facts: a chunk's claimed end against the end of the
// chunk around it, the place the walk reached when a chunk was done against its claimed end, the
// bytes of a record or a skip that the file did not hold. Once the file has ended short of what
// it claims, that is told once, for the file and each chunk open, and nothing after it: what
// the walk reads past the end are zeros.
#include "check.hpp"

#include <cstring>
#include <string_view>

#include "output.hpp"
#include "walk.hpp"

namespace {

// The four characters of an identifier, or the bytes of a name, with those that would not
// stand as themselves in a line of text written as \xHH.
void PutEscaped(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte > 0x7E || byte == '\\' || byte == '\'') Print<"\\x%02X">(byte);
        else Print<"%s">(text.substr(i, 1));
    }
}

// A count of bytes, "1 byte" or "N bytes".
void PutBytes(std::uint64_t count) {
    if (count == 1) Print<"1 byte">();
    else Print<"%llu bytes">(count);
}

void PutIdentifier(std::uint32_t blockId) {
    const ChunkName name = NameOf(blockId);
    Print<"'">();
    PutEscaped(std::string_view(name.chars, name.size()));
    Print<"' (%08lX)">(blockId);
}

// The kinds of chunk the check keeps apart.
enum class Kind : std::uint8_t { kFile, kCPRT, kDATA, kENVP, kPROG, kPTCH, kLAYR, kWAVE, kOther };

Kind KindOf(std::uint32_t blockId) {
    switch (blockId) {
        case kIdCPRT: return Kind::kCPRT;
        case kIdDATA: return Kind::kDATA;
        case kIdENVP: return Kind::kENVP;
        case kIdPROG: return Kind::kPROG;
        case kIdPTCH: return Kind::kPTCH;
        case kIdLAYR: return Kind::kLAYR;
        case kIdWAVE: return Kind::kWAVE;
        default: return Kind::kOther;
    }
}

// A chunk open around the place the walk has got to.
struct Frame {
    ChunkAt chunk;
    Kind kind;
    std::int64_t end;       // the byte behind its claimed end
    std::int32_t children;  // the nested chunks it has held so far
    bool faulted;           // a finding already says its contents do not fit in it
};

// The file, a top-level chunk, a PTCH, a LAYR and a WAVE chunk.
constexpr std::size_t kDeepest = 5;

struct CheckTeller {
    std::string_view fileName;
    FffStream* fr = nullptr;
    Frame frames[kDeepest] = {};
    std::size_t depth = 0;
    std::int32_t errors = 0;
    std::int32_t warnings = 0;
    bool ended = false;     // the file has ended short of what it claims, and that was told
    bool stopped = false;   // a nested chunk had the wrong identifier: the walk of its PROG chunk ended
    bool failed = false;    // the file could not be opened or read
    // The reported size left, counted down by every top-level chunk as the walk counts it, and
    // whether a chunk took more than was left.
    std::int32_t fileCount = 0;
    bool crossed = false;
    std::uint64_t pointsAt = 0;
    std::int16_t pointsClaimed = 0;

    // The start of a finding's line; the message follows, and ends it.
    void Error(std::uint64_t offset) {
        ++errors;
        Print<"%s:%llu: error: ">(fileName, offset);
    }
    void Warning(std::uint64_t offset) {
        ++warnings;
        Print<"%s:%llu: warning: ">(fileName, offset);
    }
    // The start of an error about a chunk: "<name> chunk of N bytes".
    void ErrorAbout(const ChunkAt& chunk) {
        Error(chunk.offset);
        Name(chunk);
        Print<" chunk of ">();
        PutBytes(static_cast<std::uint64_t>(chunk.size));
    }

    // A known chunk by its name, any other by its characters and its value.
    static void Name(const ChunkAt& chunk) {
        if (KindOf(chunk.blockId) == Kind::kOther) {
            PutIdentifier(chunk.blockId);
            return;
        }
        const ChunkName name = NameOf(chunk.blockId);
        Print<"%s">(std::string_view(name.chars, name.size()));
    }

    Frame& Innermost() { return frames[depth - 1]; }
    bool Quiet() const { return ended || failed; }

    void Push(const ChunkAt& chunk) {
        frames[depth++] = Frame{chunk, KindOf(chunk.blockId),
                                static_cast<std::int64_t>(chunk.offset) + kChunkHeaderSize + chunk.size, 0, false};
    }

    // The file ends at offset, short of what it claims: told once, for every chunk open that
    // claims more, innermost last, then for the file. A read that failed is no end of the file:
    // it is told instead, when the walk is over.
    // If no size claims more than the file holds, the walk went past the end of the chunk it
    // was in: what that chunk holds claims more than its size, and more than the file.
    void EndedAt(std::uint64_t offset) {
        if (Quiet()) return;
        ended = true;
        if (fr->error != 0) return;
        const auto end = static_cast<std::int64_t>(offset);
        const std::int32_t before = errors;
        for (std::size_t i = 1; i < depth; ++i) {
            const Frame& f = frames[i];
            if (f.end <= end) continue;
            Error(f.chunk.offset);
            Name(f.chunk);
            Print<" chunk claims ">();
            PutBytes(static_cast<std::uint64_t>(f.chunk.size));
            Print<", but the file ends ">();
            PutBytes(static_cast<std::uint64_t>(end - static_cast<std::int64_t>(f.chunk.offset) - kChunkHeaderSize));
            Print<" into them (%llu missing)\n">(static_cast<std::uint64_t>(f.end - end));
        }
        if (depth != 0 && frames[0].end > end) {
            Error(offset);
            Print<"the file is cut short: its reported size (%ld) ends at byte %llu, the file at byte %llu (">(
                frames[0].chunk.size, static_cast<std::uint64_t>(frames[0].end), offset);
            PutBytes(static_cast<std::uint64_t>(frames[0].end - end));
            Print<" missing)\n">();
        }
        if (errors != before) return;
        if (depth > 1) {
            const Frame& f = Innermost();
            ErrorAbout(f.chunk);
            Print<": ">();
            PutContents(f.kind);
            Print<" run past its end, and past the end of the file at byte %llu\n">(offset);
        } else {
            Error(offset);
            Print<"the file ends where the sizes before it claim another chunk header\n">();
        }
    }

    static void PutContents(Kind kind) {
        switch (kind) {
            case Kind::kENVP: Print<"its envelopes and their points">(); break;
            case Kind::kPROG: Print<"its patches">(); break;
            case Kind::kPTCH: Print<"its record and its LAYR chunks">(); break;
            case Kind::kLAYR: Print<"its record and its WAVE chunks">(); break;
            default: Print<"its record">(); break;
        }
    }

    // A record of size bytes that the chunk's size leaves no room for.
    void RecordFits(std::int32_t size, const char* record) {
        Frame& f = Innermost();
        if (Quiet() || f.chunk.size < 0 || f.chunk.size >= size) return;
        f.faulted = true;
        ErrorAbout(f.chunk);
        Print<" is too small for its %ld-byte %s\n">(size, std::string_view(record));
    }

    template <typename Record>
    void Read(const RecordAt<Record>& record, std::size_t size, const char* name) {
        if (record.present < size) EndedAt(record.offset + record.present);
        RecordFits(static_cast<std::int32_t>(size), name);
    }

    // A chunk header just read, top-level or nested, before it is kept open. A top-level chunk
    // is measured against the reported size as the walk counts it down; a nested one against
    // the end of the chunk around it.
    void CheckHeader(const ChunkAt& chunk) {
        Frame& around = Innermost();
        std::int64_t over = static_cast<std::int64_t>(chunk.offset) + kChunkHeaderSize + chunk.size - around.end;
        if (around.kind == Kind::kFile) {
            over = std::int64_t{kChunkHeaderSize} + chunk.size - fileCount;
            fileCount = Deduct(Deduct(fileCount, kChunkHeaderSize), chunk.size);
        }
        if (Quiet()) return;
        if (chunk.size < 0) {
            Error(chunk.offset);
            Name(chunk);
            Print<" chunk claims a negative size (%ld)\n">(chunk.size);
        } else if (over > 0 && !around.faulted) {
            ErrorAbout(chunk);
            Print<" runs ">();
            PutBytes(static_cast<std::uint64_t>(over));
            if (around.kind == Kind::kFile) {
                crossed = true;
                Print<" past the end of the reported size (%ld)\n">(around.chunk.size);
            } else {
                around.faulted = true;
                Print<" past the end of the ">();
                Name(around.chunk);
                Print<" chunk at %llu that holds it\n">(around.chunk.offset);
            }
        }
    }

    // A nested chunk header where the chunk around it has no room for one: its count promised
    // more chunks than it holds, or the bytes left in it are too few for a header, which the
    // walk then reads across its end.
    bool SlotPastTheEnd(const ChunkAt& chunk) {
        Frame& around = Innermost();
        const auto offset = static_cast<std::int64_t>(chunk.offset);
        if (Quiet() || around.faulted || offset + kChunkHeaderSize <= around.end) return false;
        around.faulted = true;
        ErrorAbout(around.chunk);
        if (offset < around.end) {
            Print<" holds ">();
            PutBytes(static_cast<std::uint64_t>(around.end - offset));
            Print<" behind ">();
            PutContents(around.kind);
            Print<", too few for another chunk header: the walk reads one across its end\n">();
        } else if (around.kind == Kind::kPTCH) {
            Print<" counts more LAYR chunks (nlayers) than it holds: its bytes end after %ld of them\n">(around.children);
        } else {
            Print<" counts more WAVE chunks (nwaves) than it holds: its bytes end after %ld of them\n">(around.children);
        }
        return true;
    }

    // A chunk is done and the walk is at offset: whatever it holds must end at its claimed end.
    // A fault of a nested chunk is a fault of the chunk around it too, which is not told again;
    // the file's own count goes on unharmed.
    void Close(std::uint64_t offset) {
        const Frame f = frames[--depth];
        if (depth > 1 && f.faulted) frames[depth - 1].faulted = true;
        const auto at = static_cast<std::int64_t>(offset);
        if (Quiet() || stopped || f.faulted || f.chunk.size < 0 || at <= f.end) return;
        if (depth > 1) frames[depth - 1].faulted = true;
        ErrorAbout(f.chunk);
        Print<": ">();
        PutContents(f.kind);
        Print<" take ">();
        PutBytes(static_cast<std::uint64_t>(at - static_cast<std::int64_t>(f.chunk.offset) - kChunkHeaderSize));
        Print<", %llu more than it holds\n">(static_cast<std::uint64_t>(at - f.end));
    }

    void Start(FffStream& stream) { fr = &stream; }
    void OpenFailed(int error) {
        failed = true;
        Print<"%s: error: cannot be opened: %s\n">(fileName, std::string_view(std::strerror(error)));
    }
    void ReadFailed(std::uint64_t offset, int error) {
        failed = true;
        ++errors;
        Print<"%s:%llu: error: the file cannot be read past this byte: %s\n">(fileName, offset,
                                                                           std::string_view(std::strerror(error)));
    }
    int Finish(int) {
        fr = nullptr;  // the walk's stream is gone with the walk
        if (failed) return 2;
        if (errors == 0 && warnings == 0) Print<"%s: ok\n">(fileName);
        return errors != 0 ? 1 : 0;
    }

    void Header(const ChunkAt& file) {
        Push(file);
        frames[0].kind = Kind::kFile;
        fileCount = file.size;
        if (file.size < 0) {
            Error(0);
            Print<"the reported size is negative (%ld): no chunk is read\n">(file.size);
        }
    }
    void Stopped(Stop why, const ChunkAt& at) {
        switch (why) {
            case Stop::kNotFff:
                if (at.present < 4) {
                    ended = true;
                    if (fr->error != 0) break;
                    Error(0);
                    Print<"not an FFF file: it holds ">();
                    PutBytes(at.present);
                    Print<", too few for the FFFF identifier\n">();
                } else {
                    Error(0);
                    Print<"not an FFF file: it begins with ">();
                    PutIdentifier(at.blockId);
                    Print<", not FFFF\n">();
                }
                break;
            case Stop::kNoReportedSize:
                ended = true;
                if (fr->error == 0) {
                    Error(0);
                    Print<"the file ends inside its header: %llu of its 8 bytes are there, the reported size cannot be read\n">(
                        static_cast<std::uint64_t>(at.present));
                }
                break;
            case Stop::kNoBlockId:
            case Stop::kNoBlockSize:
                EndedAt(at.offset + at.present);
                break;
            case Stop::kCprtTooLarge:
            case Stop::kDataTooLarge:
                ErrorAbout(at);
                Print<" is larger than the %ld bytes the dump takes: the dump stops here\n">(
                    why == Stop::kCprtTooLarge ? kCopyrightLimit : kDataLimit);
                break;
        }
    }
    void End(std::uint64_t offset) {
        // Whatever the file holds behind the reported size is never read by the walk: counted here.
        std::uint64_t behind = 0;
        for (std::uint32_t passed = 0; (passed = SkipBytes(*fr, 0x80000000u)) != 0;) behind += passed;
        if (behind != 0 && !crossed && fr->error == 0) {
            Warning(offset);
            Print<"the file holds ">();
            PutBytes(behind);
            Print<" behind its reported size (%ld), in no chunk\n">(frames[0].chunk.size);
        }
    }

    void Chunk(const ChunkAt& chunk) {
        CheckHeader(chunk);
        Push(chunk);
        if (Innermost().kind == Kind::kDATA) RecordFits(kDiskIdSize, "disk id");
    }
    void ChunkEnd(const ChunkAt&, std::uint64_t offset) {
        stopped = false;
        Close(offset);
    }
    void Unknown(const ChunkAt& chunk) {
        if (Quiet()) return;
        Warning(chunk.offset);
        Print<"unknown chunk ">();
        PutIdentifier(chunk.blockId);
        if (chunk.size > 0) {
            Print<" of ">();
            PutBytes(static_cast<std::uint64_t>(chunk.size));
            Print<", passed over">();
        }
        Print<"\n">();
    }
    void Skip(std::uint64_t, std::int32_t skipCount, std::uint32_t passed) {
        if (passed < static_cast<std::uint32_t>(skipCount)) EndedAt(Position(*fr));
        const Frame& f = Innermost();
        if (Quiet() || stopped) return;
        const char* behind = nullptr;
        switch (f.kind) {
            case Kind::kENVP: behind = "its envelopes"; break;
            case Kind::kPTCH: behind = "its layers"; break;
            case Kind::kLAYR: behind = "its waves"; break;
            case Kind::kWAVE: behind = "its record"; break;
            default: return;
        }
        Warning(f.chunk.offset);
        Name(f.chunk);
        Print<" chunk holds ">();
        PutBytes(static_cast<std::uint64_t>(skipCount));
        Print<" behind %s, not used\n">(std::string_view(behind));
    }

    void Copyright(std::uint64_t offset, std::string_view copyright) {
        const std::int32_t size = Innermost().chunk.size;
        if (size > 0 && copyright.size() < static_cast<std::size_t>(size)) EndedAt(offset + copyright.size());
    }
    void Data(const RecordAt<iw_disk_id>& diskID, std::string_view datName) {
        const Frame& f = Innermost();
        const std::int32_t size = f.chunk.size;
        const std::size_t read = diskID.present + datName.size();
        if (size > 0 && read < static_cast<std::size_t>(size)) EndedAt(diskID.offset + read);
        if (Quiet() || size < kDiskIdSize || std::memchr(datName.data(), '\0', datName.size()) != nullptr) return;
        Warning(f.chunk.offset);
        if (datName.empty()) {
            Print<"the DATA chunk holds no data-file name behind its disk id\n">();
            return;
        }
        Print<"the data-file name '">();
        PutEscaped(datName);
        Print<"' has no NUL within the DATA chunk's ">();
        PutBytes(static_cast<std::uint64_t>(size));
        Print<"\n">();
    }

    void Envp(const RecordAt<iw_envp>& head) { Read(head, kEnvpSize, "iw_envp head"); }
    void Envelope(std::int16_t, const RecordAt<iw_envp_record>& record) {
        if (record.present < kEnvpRecordSize) EndedAt(record.offset + record.present);
    }
    void Points(PointList, std::uint64_t offset, std::int16_t count) {
        pointsAt = offset;
        pointsClaimed = count;
    }
    void Point(std::uint16_t, std::uint16_t) {}
    void PointsEnd(PointList, std::uint64_t offset) {
        if (pointsClaimed > 0 && offset - pointsAt < std::uint64_t{kEnvPointSize} * static_cast<std::uint64_t>(pointsClaimed))
            EndedAt(offset);
    }
    void EnvelopeEnd() {}

    void Program(const RecordAt<iw_program>& program) { Read(program, kProgramSize, "iw_program head"); }
    void NestedChunk(Nested, const ChunkAt& chunk) {
        if (chunk.present < kChunkHeaderSize) EndedAt(chunk.offset + chunk.present);
        if (!SlotPastTheEnd(chunk)) CheckHeader(chunk);
        ++Innermost().children;
        Push(chunk);
    }
    void NestedEnd(Nested, std::uint64_t offset) { Close(offset); }
    void Unexpected(Nested expected, const ChunkAt& chunk) {
        if (chunk.present < kChunkHeaderSize) EndedAt(chunk.offset + chunk.present);
        if (!SlotPastTheEnd(chunk) && !Quiet()) {
            Error(chunk.offset);
            Print<"expected a %s chunk in the ">(NestedName(expected));
            Name(Innermost().chunk);
            Print<" chunk at %llu, found ">(Innermost().chunk.offset);
            PutIdentifier(chunk.blockId);
            Print<": the rest of the PROG chunk is passed over\n">();
        }
        stopped = true;
    }
    void Patch(const RecordAt<iw_patch>& patch) { Read(patch, kPatchSize, "iw_patch record"); }
    void Layer(std::int16_t, const RecordAt<iw_layer>& layer) { Read(layer, kLayerSize, "iw_layer record"); }
    void Wave(std::int16_t, const RecordAt<iw_wave>& wave) { Read(wave, kWaveSize, "iw_wave record"); }
};

}  // namespace

int CheckFFF(std::FILE* fffHandle, const char* fileName, int openError, std::FILE* diagnostics) {
    CheckTeller teller{fileName};
    return TellFile(teller, fffHandle, fileName, openError, diagnostics);
}
