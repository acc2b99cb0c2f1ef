// The check: the third teller of the walk. It keeps the chunks open around the place the walk
// has got to, each with the end its size claims, and compares what the walk reads with what the
// sizes and counts promise. Each finding is one line, "<path>:<offset>: error: ..." or
// "... warning: ...", the offset being the first byte that is wrong; a file without findings
// gets "<path>: ok".
//
// What a chunk holds is counted as the walk counts it: every byte the walk reads inside it, a
// nested chunk's record and headers too, even where they run past that nested chunk's own end.
// An overrun is told of the chunk whose own read runs past its end: where a nested chunk's own
// contents run past that nested chunk, that is told of the nested chunk alone, not again of the
// chunks around it, which are measured by what the walk leaves them. Of the ways a chunk's end
// can be overrun, the first the walk meets is told, once, and a finding about one chunk never
// keeps another from being checked. A chunk whose size is negative is told as that, and nothing is
// measured against its end.
// Once the file has ended short of what it claims, that is told, for the file and each chunk
// open that claims more, and nothing after it: what the walk reads past the end are zeros.
//
// The lines of a file stand in the order of their offsets, as a reader going through the file
// with a hex dump meets them. A finding is known at the latest while the walk reads the bytes it
// names, but one may name a byte ahead of the walk (the end of the chunk around a nested chunk
// that runs past it): findings wait in a short queue, in the order of their offsets, until the
// walk has gone past them. Every finding names a byte at or behind the first byte of the read
// during which it is found, so a finding waits only while the walk is inside a chunk whose end
// it names; the queue holds a few findings for each chunk open, never more.
#include "check.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "../system/diagnostics.hpp"
#include "../system/output.hpp"
#include "../system/workspace.hpp"
#include "findings.hpp"
#include "json.hpp"
#include "walk.hpp"

namespace {

using namespace findings;

// A text of a message that may hold a quote or a backslash.
void PutText(std::string_view text) {
    // The lines of JSON escape the quote and the backslash of a text again.
    if (Work().checkLinesInJson) PutJsonText(text);
    else Print<"%s">(text);
}

// The four characters of an identifier, or the bytes of a name, with those that would not
// stand as themselves in a line of text written as \xHH: the control characters, the bytes
// above 0x7E, and the quote and the backslash, which would make the quoted text ambiguous.
void PutEscaped(std::string_view text) {
    EscapeQuoted(text, [](std::string_view piece) { PutText(piece); });
}

// Each message's row in the table of the check's messages in docs/format.md, which the JSON
// form gives beside its text.
constexpr std::uint32_t kRowBytesNotUsed = 18;
std::uint32_t RowOf(const Finding& f) {
    switch (f.message) {
        case Message::kNotFffShort: return 1;
        case Message::kNotFff: return 2;
        case Message::kHeaderCut: return 3;
        case Message::kReportedNegative: return 4;
        case Message::kCutShort: return 5;
        case Message::kClaimsPastEnd: return 6;
        case Message::kEndsWhereSizesClaim: return 7;
        case Message::kPastReportedSize: return 8;
        case Message::kPastHolder: return 9;
        case Message::kNegativeSize: return 10;
        case Message::kTooSmall: return 11;
        case Message::kTooLarge: return 12;
        case Message::kContentsPastEnd: return 13;
        case Message::kWrongIdentifier: return 14;
        case Message::kCountsMore: return 15;
        case Message::kTooFewForHeader: return 16;
        case Message::kReadFailed: return 17;
        case Message::kBytesBehindReportedSize: return 19;
        case Message::kNameWithoutNul: return 20;
        case Message::kNoName: return 21;
        case Message::kUnknown: return f.chunk.size >= 0 ? 22 : 23;
    }
    return 0;
}

// A count of bytes, "1 byte" or "N bytes".
void PutBytes(std::uint64_t count) {
    if (count == 1) Print<"1 byte">();
    else Print<"%llu bytes">(count);
}

// A chunk's size as its header claims it.
void PutSize(std::int32_t size) {
    if (size == 1) Print<"1 byte">();
    else Print<"%ld bytes">(size);
}

void PutIdentifier(std::uint32_t blockId) {
    const ChunkName name = NameOf(blockId);
    Print<"'">();
    PutEscaped(std::string_view(name.chars, name.size()));
    Print<"' (%08lX)">(blockId);
}

// What a chunk of a kind holds, in the findings about its end.
void PutContents(Kind kind) {
    switch (kind) {
        case Kind::kENVP: Print<"its envelopes and their points">(); break;
        case Kind::kPROG: Print<"its patches">(); break;
        case Kind::kPTCH: Print<"its record and its LAYR chunks">(); break;
        case Kind::kLAYR: Print<"its record and its WAVE chunks">(); break;
        default: Print<"its record">(); break;
    }
}

// A known chunk by its name, any other by its characters and its value.
void PutName(const ChunkAt& chunk, Kind kind) {
    if (kind == Kind::kOther) PutIdentifier(chunk.blockId);
    else Print<"%s">(InfoOf(kind).name);
}

// "<name> chunk at <offset> of <size>", for the findings whose offset is not the chunk's own.
void PutChunkAt(const ChunkAt& chunk, Kind kind) {
    PutName(chunk, kind);
    Print<" chunk at %llu of ">(chunk.offset);
    PutSize(chunk.size);
}

// A chunk open around the place the walk has got to.
struct Frame {
    ChunkAt chunk;
    Kind kind;
    bool hasEnd;            // its size is not negative
    std::uint64_t end;      // the byte behind its claimed end
    std::int32_t count;     // the nested chunks its record counts (nlayers, nwaves)
    std::int32_t children;  // the nested chunks it has held so far
    bool overrun;           // a finding has said that what it holds runs past its end
    // The nearest of the ends that PassedEnds watches for while this chunk is the innermost: those
    // of the chunks around it (the file apart) whose counts want more nested chunks.
    std::uint64_t nearestWatched;
};

// The byte behind the end a chunk's header claims.
constexpr std::uint64_t ClaimedEnd(const ChunkAt& chunk) {
    return chunk.offset + kChunkHeaderSize + static_cast<std::uint64_t>(chunk.size);
}

constexpr std::size_t kDeepest = 5;

struct CheckTeller {
    static constexpr bool kTellsSkippedBytes = false;
    std::string_view fileName;
    CheckForm form;
    bool escapeName = false;  // the name holds control characters, escaped in every line
    FffStream* fr = nullptr;
    Frame frames[kDeepest] = {};
    std::size_t depth = 0;
    std::int32_t errors = 0;
    std::int32_t warnings = 0;
    bool ended = false;   // the file has ended short of what it claims, and that was told
    bool failed = false;  // the file could not be opened or read
    // What failed, for the JSON form's line of the file: the open or a read, where, and why.
    enum class Failure : std::uint8_t { kNone, kOpen, kRead } failure = Failure::kNone;
    std::uint64_t failedAt = 0;
    int failureError = 0;
    // The reported size left, counted down by every top-level chunk as the walk counts it.
    std::int32_t fileCount = 0;
    std::uint64_t pointsAt = 0;
    std::int16_t pointsClaimed = 0;
    // The findings not yet told, in the order of their offsets and, at one offset, as found.
    FindingQueue waiting;
    std::uint64_t readStart = 0;  // the first byte of the read being told
    // The data-file name of a finding that waits, copied from the walk's buffer.
    char dataName[kDataLimit - kDiskIdSize] = {};
    std::size_t dataNameLength = 0;
    // The path and the colon every line of the file begins with, escaped as the lines have it:
    // made once, and copied into each line in pieces of kLineStartPiece bytes. A longer one is
    // written anew in each line (lineStartLength 0).
    static constexpr std::size_t kLineStartPiece = 32;
    static constexpr std::size_t kLineStartRoom = 8 * kLineStartPiece;
    char lineStart[kLineStartRoom] = {};
    std::size_t lineStartLength = 0;

    CheckTeller(std::string_view name, CheckForm how) : fileName(name), form(how), escapeName(HasControls(name)) {
        bool fits = true;
        const auto add = [&](std::string_view piece) {
            fits = fits && lineStartLength + piece.size() < kLineStartRoom;
            if (!fits) return;
            std::memcpy(lineStart + lineStartLength, piece.data(), piece.size());
            lineStartLength += piece.size();
        };
        if (escapeName) EscapeControls(fileName, add);
        else add(fileName);
        add(":");
        if (!fits) lineStartLength = 0;
    }

    bool Quiet() const { return ended || failed; }
    Frame& Innermost() { return frames[depth - 1]; }

    void PutFileName() {
        if (!escapeName) {
            Print<"%s">(fileName);
            return;
        }
        EscapeControls(fileName, [](std::string_view piece) { Print<"%s">(piece); });
    }
    // The path and the colon a line of the file begins with.
    void PutLineStart() {
        if (lineStartLength == 0) {
            PutFileName();
            Print<":">();
            return;
        }
        char* const p = OutputRoom(kLineStartRoom);
        for (std::size_t at = 0; at < lineStartLength; at += kLineStartPiece)
            std::memcpy(p + at, lineStart + at, kLineStartPiece);
        OutputUpTo(p + lineStartLength);
    }

    static constexpr std::string_view kWarning = "warning";
    static constexpr std::string_view kError = "error";

    // Counts a finding and starts its line, which its message follows and EndLine ends; false
    // where the form tells no finding.
    bool StartLine(std::uint64_t offset, bool warning, std::uint32_t row) {
        if (warning) ++warnings;
        else ++errors;
        switch (form) {
            case CheckForm::kLines:
                PutLineStart();
                if (warning) Print<"%llu: warning: ">(offset);
                else Print<"%llu: error: ">(offset);
                return true;
            case CheckForm::kList: return false;
            case CheckForm::kJson:
                Print<R"({"path":")">();
                PutJsonText(fileName);
                Print<R"(","offset":%llu,"level":"%s","row":%llu,"text":")">(offset, warning ? kWarning : kError, row);
                return true;
        }
        return false;
    }

    // The end of a finding's line, behind its message, which ends with a line break.
    void EndLine() {
        if (form != CheckForm::kJson) return;
        // That line break is the last byte of the message, still in the output buffer: no text
        // is written out before it is in the buffer whole.
        --currentOutput->used;
        Print<"\"}\n">();
    }

    void Tell(const Finding& f) {
        if (!StartLine(f.offset, IsWarning(f.message), RowOf(f))) return;
        const ChunkAt& c = f.chunk;
        switch (f.message) {
            case Message::kNotFffShort:
                Print<"not an FFF file: it holds ">();
                PutBytes(f.first);
                Print<", too few for the FFFF identifier\n">();
                break;
            case Message::kNotFff:
                Print<"not an FFF file: it begins with ">();
                PutIdentifier(c.blockId);
                Print<", not FFFF\n">();
                break;
            case Message::kHeaderCut:
                Print<"the file ends inside its header: %llu of its 8 bytes are there, the reported size cannot be read\n">(f.first);
                break;
            case Message::kReportedNegative:
                Print<"the reported size is negative (%ld): no chunk is read\n">(c.size);
                break;
            case Message::kCutShort:
                Print<"the file is cut short: its reported size (%ld) ends at byte %llu, the file at byte %llu (">(
                    c.size, ClaimedEnd(c), f.offset);
                PutBytes(ClaimedEnd(c) - f.offset);
                Print<" missing)\n">();
                break;
            case Message::kClaimsPastEnd:
                PutName(c, f.kind);
                Print<" chunk at %llu claims ">(c.offset);
                PutSize(c.size);
                Print<", but the file ends ">();
                PutBytes(f.offset - c.offset - kChunkHeaderSize);
                Print<" into them (%llu missing)\n">(ClaimedEnd(c) - f.offset);
                break;
            case Message::kEndsWhereSizesClaim:
                Print<"the file ends where the sizes before it claim another chunk header\n">();
                break;
            case Message::kPastReportedSize:
                PutChunkAt(c, f.kind);
                Print<" runs ">();
                PutBytes(f.first);
                Print<" past the end of the reported size (%ld)\n">(f.other.size);
                break;
            case Message::kPastHolder:
                PutChunkAt(c, f.kind);
                Print<" runs ">();
                PutBytes(f.first);
                Print<" past the end of the ">();
                PutName(f.other, f.otherKind);
                Print<" chunk at %llu that holds it\n">(f.other.offset);
                break;
            case Message::kNegativeSize:
                PutName(c, f.kind);
                Print<" chunk claims a negative size (%ld)\n">(c.size);
                break;
            case Message::kTooSmall:
                PutName(c, f.kind);
                Print<" chunk of ">();
                PutSize(c.size);
                Print<" is too small for its %llu-byte %s\n">(f.first, f.text);
                break;
            case Message::kTooLarge:
                PutName(c, f.kind);
                Print<" chunk of ">();
                PutSize(c.size);
                Print<" is larger than the %llu bytes the dump takes: the dump stops here\n">(f.first);
                break;
            case Message::kContentsPastEnd:
                PutChunkAt(c, f.kind);
                Print<": ">();
                PutContents(f.kind);
                Print<" run past its end\n">();
                break;
            case Message::kWrongIdentifier:
                Print<"expected a %s chunk in the ">(f.text);
                PutName(f.other, f.otherKind);
                Print<" chunk at %llu, found ">(f.other.offset);
                PutIdentifier(c.blockId);
                Print<": the rest of the PROG chunk is passed over\n">();
                break;
            case Message::kCountsMore:
                PutChunkAt(c, f.kind);
                Print<" counts %llu %s chunks (%s), but its bytes end after %llu of them\n">(
                    f.first, f.kind == Kind::kPTCH ? std::string_view("LAYR") : std::string_view("WAVE"),
                    f.kind == Kind::kPTCH ? NameOf<iw_patch, &iw_patch::nlayers>() : NameOf<iw_layer, &iw_layer::nwaves>(), f.second);
                break;
            case Message::kTooFewForHeader:
                PutName(c, f.kind);
                Print<" chunk at %llu holds ">(c.offset);
                PutBytes(f.first);
                Print<" behind ">();
                PutContents(f.kind);
                Print<", too few for another chunk header: the walk reads one across its end\n">();
                break;
            case Message::kReadFailed:
                Print<"the file cannot be read past this byte: ">();
                PutText(f.text);
                Print<"\n">();
                break;
            case Message::kBytesBehindReportedSize:
                Print<"the file holds ">();
                PutBytes(f.first);
                Print<" behind its reported size (%ld), in no chunk\n">(c.size);
                break;
            case Message::kNameWithoutNul:
                Print<"the data-file name '">();
                PutEscaped(std::string_view(dataName, dataNameLength));
                Print<"' of the DATA chunk at %llu has no NUL within the chunk's ">(c.offset);
                PutSize(c.size);
                Print<"\n">();
                break;
            case Message::kNoName:
                Print<"the DATA chunk at %llu holds no data-file name behind its disk id\n">(c.offset);
                break;
            case Message::kUnknown:
                Print<"unknown chunk ">();
                PutIdentifier(c.blockId);
                if (c.size >= 0) {
                    Print<" of ">();
                    PutSize(c.size);
                    Print<", passed over">();
                }
                Print<"\n">();
                break;
        }
        EndLine();
    }

    // Tells the findings that wait, in order, as far as offset upTo.
    void TellUpTo(std::uint64_t upTo) {
        waiting.TakeUpTo(upTo, [this](const Finding& f) { Tell(f); });
    }

    // A finding at or behind the first byte of the read being told is told at once: what waits is
    // all further on, and no later finding can name a byte before it.
    void Add(const Finding& f) {
        if (f.offset <= readStart) {
            Tell(f);
            return;
        }
        // Never reached, by the count of the queue; should it be, the first is told out of turn
        // rather than the queue overrun.
        if (waiting.Full()) TellUpTo(waiting.First().offset);
        waiting.Insert(f);
    }
    void Add(std::uint64_t offset, Message message, const Frame& chunk, std::uint64_t first = 0,
             std::uint64_t second = 0, std::string_view text = {}, const Frame& other = Frame{}) {
        Add(Finding{offset, first, second, chunk.chunk, other.chunk, text, message, chunk.kind, other.kind});
    }

    static Frame FrameOf(const ChunkAt& chunk, Kind kind) {
        const bool hasEnd = chunk.size >= 0;
        const std::uint64_t end = hasEnd ? chunk.offset + kChunkHeaderSize + static_cast<std::uint64_t>(chunk.size) : 0;
        return Frame{chunk, kind, hasEnd, end, 0, 0, false, UINT64_MAX};
    }

    // A read of the walk begins at start: whatever waits up to there is told.
    void Begin(std::uint64_t start) {
        readStart = start;
        if (!waiting.Empty()) TellUpTo(start);
    }

    // The walk wants the bytes up to stop, read by the innermost chunk open itself: if that
    // passes its end, what it holds runs past it, unless a finding has said so already.
    void Crossing(std::uint64_t stop) {
        Frame& f = Innermost();
        if (depth < 2 || !f.hasEnd || f.overrun || stop <= f.end) return;
        f.overrun = true;
        Add(f.end, Message::kContentsPastEnd, f);
    }

    // The file ends at offset, short of what the walk reads: told once, for the file and every
    // chunk open that claims more, outermost first. A header the walk reads at the top level,
    // where no size claims more than the file holds, was claimed by the file's count alone. A
    // read that failed is no end of the file: it is told instead, when the walk is over.
    void EndedAt(std::uint64_t offset) {
        if (Quiet()) return;
        ended = true;
        if (fr->error != 0) return;
        bool claimed = false;  // a size claims more than the file holds
        if (depth != 0 && frames[0].hasEnd && frames[0].end > offset) {
            Add(offset, Message::kCutShort, frames[0]);
            claimed = true;
        }
        for (std::size_t i = 1; i < depth; ++i)
            if (frames[i].hasEnd && frames[i].end > offset) {
                Add(offset, Message::kClaimsPastEnd, frames[i]);
                claimed = true;
            }
        if (depth == 1 && !claimed) Add(offset, Message::kEndsWhereSizesClaim, frames[0]);
        TellUpTo(offset);
        // Those that name a byte the file does not hold are not told: where the file ends, the
        // findings of the end of the file say which chunks claim more.
        waiting.Clear();
    }

    // The walk has read up to stop, inside the innermost chunk. Where that passes the end of a
    // chunk around it whose count still wants more nested chunks, that chunk reads its next
    // header behind its end once the chunks inside it close: told now, at its end, so that no
    // line about what the chunks inside hold there comes before it. A read that passes none of
    // those ends, as nearly every read, costs one compare with the nearest.
    void PassedEnds(std::uint64_t stop) {
        if (stop <= Innermost().nearestWatched) return;
        for (std::size_t i = 1; i + 1 < depth; ++i) {
            Frame& f = frames[i];
            if (WatchedEnd(f) >= stop) continue;
            f.overrun = true;
            Add(f.end, Message::kCountsMore, f, static_cast<std::uint64_t>(f.count), static_cast<std::uint64_t>(f.children));
        }
        for (std::size_t i = 2; i < depth; ++i) frames[i].nearestWatched = NearestWatchedAround(i);
    }

    // The end PassedEnds watches for in a chunk around the innermost: its claimed end, while its
    // count wants more nested chunks and no finding has said that it is overrun. Only the
    // innermost chunk's count, children and overrun change, but for what PassedEnds finds.
    static std::uint64_t WatchedEnd(const Frame& f) {
        return f.hasEnd && !f.overrun && f.children < f.count ? f.end : UINT64_MAX;
    }
    // The nearest end watched for while the chunk at level i is the innermost.
    std::uint64_t NearestWatchedAround(std::size_t i) const {
        return i < 2 ? UINT64_MAX : std::min(frames[i - 1].nearestWatched, WatchedEnd(frames[i - 1]));
    }

    // A read of the walk of wanted bytes at start, of which the file held present. A read the end
    // of the file cuts short has still passed the ends it reached before it.
    void Read(std::uint64_t start, std::uint64_t wanted, std::uint64_t present) {
        if (Quiet()) return;
        Begin(start);
        Crossing(start + wanted);
        PassedEnds(start + present);
        if (present < wanted) EndedAt(start + present);
    }

    template <typename Record>
    void ReadRecord(const RecordAt<Record>& record, std::int32_t size) {
        Read(record.offset, static_cast<std::uint64_t>(size), record.present);
    }

    void Push(const Frame& frame) {
        frames[depth] = frame;
        frames[depth].nearestWatched = NearestWatchedAround(depth);
        ++depth;
    }

    // The record a chunk's size leaves no room for: its end is overrun by its own head.
    void CheckHeadFits(Frame& f) {
        if (!f.hasEnd || f.chunk.size >= kLayerSize) return;  // the largest head
        const KindInfo& head = InfoOf(f.kind);
        if (f.chunk.size >= head.head) return;
        f.overrun = true;
        Add(f.chunk.offset, Message::kTooSmall, f, static_cast<std::uint64_t>(head.head), 0, head.headName);
    }

    // A nested header read where the chunk around it has no room for one: the bytes left in it
    // are too few for a header, which the walk then reads across its end, or it has no bytes
    // left and its count promised more chunks than it holds. The header is a read of the chunk
    // around it: this is the one way it can run past that chunk's end.
    void CheckSlot(const ChunkAt& chunk) {
        Frame& around = Innermost();
        if (!around.hasEnd || around.overrun || chunk.offset + kChunkHeaderSize <= around.end) return;
        around.overrun = true;
        if (chunk.offset < around.end || around.kind == Kind::kPROG)
            Add(chunk.offset, Message::kTooFewForHeader, around, around.end - chunk.offset);
        else
            Add(around.end, Message::kCountsMore, around, static_cast<std::uint64_t>(around.count),
                static_cast<std::uint64_t>(around.children));
    }

    void Start(FffStream& stream) { fr = &stream; }
    void OpenFailed(int error) {
        failed = true;
        failure = Failure::kOpen;
        failureError = error;
        if (form != CheckForm::kLines) return;
        PutLineStart();
        Print<" error: cannot be opened: %s\n">(std::string_view(std::strerror(error)));
    }
    void ReadFailed(std::uint64_t offset, int error) {
        failed = true;
        failure = Failure::kRead;
        failedAt = offset;
        failureError = error;
        TellUpTo(offset);
        // Those that name a byte the file does not hold are not told: where the file ends, the
        // findings of the end of the file say which chunks claim more.
        waiting.Clear();
        Add(offset, Message::kReadFailed, Frame{}, 0, 0, std::strerror(error));
    }
    int Finish(int) {
        TellUpTo(UINT64_MAX);
        fr = nullptr;  // the walk's stream is gone with the walk
        const int status = failed ? 2 : errors != 0 ? 1 : 0;
        switch (form) {
            case CheckForm::kLines:
                if (failed || errors != 0 || warnings != 0) break;
                PutLineStart();
                Print<" ok\n">();
                break;
            case CheckForm::kList:
                if (status == 0) break;
                PutFileName();
                Print<"\n">();
                break;
            case CheckForm::kJson: PutFileLine(status); break;
        }
        return status;
    }

    // The JSON form's line of the file, behind its findings.
    void PutFileLine(int status) {
        Print<R"({"path":")">();
        PutJsonText(fileName);
        Print<R"(","status":%ld,"errors":%ld,"warnings":%ld)">(static_cast<std::int32_t>(status), errors, warnings);
        if (failure != Failure::kNone) {
            if (failure == Failure::kOpen) Print<R"(,"failure":{"what":"open","reason":")">();
            else Print<R"(,"failure":{"what":"read","offset":%llu,"reason":")">(failedAt);
            PutJsonText(std::strerror(failureError));
            Print<"\"}">();
        }
        Print<"}\n">();
    }

    void Header(const ChunkAt& file) {
        Push(FrameOf(file, Kind::kFile));
        fileCount = file.size;
        if (file.size < 0) Add(0, Message::kReportedNegative, frames[0]);
    }
    void Stopped(Stop why, const ChunkAt& at) {
        if (Quiet()) return;
        const Frame f = FrameOf(at, Kind::kOther);
        switch (why) {
            case Stop::kNotFff:
                if (at.present < 4) {
                    ended = true;
                    if (fr->error == 0) Add(at.present, Message::kNotFffShort, f, at.present);
                } else {
                    Add(0, Message::kNotFff, f);
                }
                break;
            case Stop::kNoReportedSize:
                ended = true;
                if (fr->error == 0) Add(at.present, Message::kHeaderCut, f, at.present);
                break;
            case Stop::kNoBlockId:
            case Stop::kNoBlockSize:
                Begin(at.offset);
                EndedAt(at.offset + at.present);
                break;
            case Stop::kCprtTooLarge:
            case Stop::kDataTooLarge: {
                Begin(at.offset);
                const Frame f = FrameOf(at, KindAt(Level::kTop, at.blockId));
                Add(at.offset, Message::kTooLarge, f, static_cast<std::uint64_t>(why == Stop::kCprtTooLarge ? kCopyrightLimit : kDataLimit));
                // Its header is measured against the reported size as every other: the dump has
                // read it before it stops. The byte named must be one the file holds, or its end.
                std::uint64_t fileEnd = Position(*fr);
                for (std::uint32_t passed = 0; (passed = SkipBytes(*fr, 0x80000000u)) != 0;) fileEnd += passed;
                if (fr->error == 0) MeasureAgainstReportedSize(at, f, fileEnd);
                break;
            }
        }
    }
    void End(std::uint64_t offset) {
        // Whatever the file holds behind the walk is never read by it: counted here.
        std::uint64_t behind = 0;
        for (std::uint32_t passed = 0; (passed = SkipBytes(*fr, 0x80000000u)) != 0;) behind += passed;
        if (Quiet() || fr->error != 0) return;
        const std::uint64_t fileEnd = offset + behind;
        const Frame& file = frames[0];
        Begin(offset);
        if (file.hasEnd && file.end > fileEnd) Add(fileEnd, Message::kCutShort, file);
        const std::uint64_t from = file.hasEnd && file.end > offset ? file.end : offset;
        if (fileEnd > from) Add(from, Message::kBytesBehindReportedSize, file, fileEnd - from);
        TellUpTo(fileEnd);
        // Those that name a byte the file does not hold are not told: where the file ends, the
        // findings of the end of the file say which chunks claim more.
        waiting.Clear();
    }

    // A top-level chunk is measured against the reported size as the walk counts it down: a
    // negative size, or one that runs past the end of the reported size (where that byte is the
    // file's or its end, fileEnd).
    void MeasureAgainstReportedSize(const ChunkAt& chunk, const Frame& f, std::uint64_t fileEnd = UINT64_MAX) {
        const std::int32_t left = fileCount;
        fileCount = Deduct(Deduct(fileCount, kChunkHeaderSize), chunk.size);
        Frame& file = frames[0];
        const std::int64_t over = std::int64_t{kChunkHeaderSize} + chunk.size - left;
        if (chunk.size < 0) {
            Add(chunk.offset, Message::kNegativeSize, f);
        } else if (over > 0 && !file.overrun && chunk.offset + static_cast<std::uint64_t>(left) <= fileEnd) {
            file.overrun = true;
            Add(chunk.offset + static_cast<std::uint64_t>(left), Message::kPastReportedSize, f, static_cast<std::uint64_t>(over), 0, {},
                file);
        }
    }

    void Chunk(const ChunkAt& chunk) {
        Frame f = FrameOf(chunk, KindAt(Level::kTop, chunk.blockId));
        if (!Quiet()) {
            Begin(chunk.offset);
            MeasureAgainstReportedSize(chunk, f);
            CheckHeadFits(f);
        } else {
            fileCount = Deduct(Deduct(fileCount, kChunkHeaderSize), chunk.size);
        }
        Push(f);
    }
    void ChunkEnd(const ChunkAt&, std::uint64_t) { --depth; }
    void Unknown(const ChunkAt& chunk) {
        if (!Quiet()) Add(chunk.offset, Message::kUnknown, Innermost());
    }
    void Skip(std::uint64_t offset, std::int32_t skipCount, std::uint32_t passed) {
        if (Quiet()) return;
        Begin(offset);
        const auto count = static_cast<std::uint64_t>(skipCount);
        PassedEnds(offset + passed);
        if (passed < count) {
            EndedAt(offset + passed);
            return;
        }
        // A chunk that holds bytes behind what it holds: told at once, at the first of them,
        // nothing waiting before it. Each line written in one piece after the path, as it is told
        // for every chunk of a file whose chunks all hold a stray byte or two.
        const Frame& f = Innermost();
        const std::uint64_t at = f.chunk.offset;
        switch (f.kind) {
            case Kind::kENVP:
                TellUnused<"ENVP chunk at %llu holds 1 byte behind its envelopes, not used\n",
                           "ENVP chunk at %llu holds %llu bytes behind its envelopes, not used\n">(offset, at, count);
                break;
            case Kind::kPTCH:
                TellUnused<"PTCH chunk at %llu holds 1 byte behind its layers, not used\n",
                           "PTCH chunk at %llu holds %llu bytes behind its layers, not used\n">(offset, at, count);
                break;
            case Kind::kLAYR:
                TellUnused<"LAYR chunk at %llu holds 1 byte behind its waves, not used\n",
                           "LAYR chunk at %llu holds %llu bytes behind its waves, not used\n">(offset, at, count);
                break;
            case Kind::kWAVE:
                TellUnused<"WAVE chunk at %llu holds 1 byte behind its record, not used\n",
                           "WAVE chunk at %llu holds %llu bytes behind its record, not used\n">(offset, at, count);
                break;
            default: break;
        }
    }
    // A line of bytes not used, in the lines' form one piece behind the path.
    template <FixedText One, FixedText Many>
    [[gnu::flatten]] void TellUnused(std::uint64_t offset, std::uint64_t at, std::uint64_t count) {
        if (form == CheckForm::kLines) {
            PutLineStart();
            ++warnings;
            if (count == 1) Print<Joined(FixedText("%llu: warning: "), One)>(offset, at);
            else Print<Joined(FixedText("%llu: warning: "), Many)>(offset, at, count);
            return;
        }
        if (!StartLine(offset, true, kRowBytesNotUsed)) return;
        if (count == 1) Print<One>(at);
        else Print<Many>(at, count);
        EndLine();
    }

    void Copyright(std::uint64_t offset, std::string_view copyright) {
        const std::int32_t size = Innermost().chunk.size;
        Read(offset, size > 0 ? static_cast<std::uint64_t>(size) : 0, copyright.size());
    }
    void Data(const RecordAt<iw_disk_id>& diskID, std::string_view datName) {
        const Frame& f = Innermost();
        const std::int32_t size = f.chunk.size;
        Read(diskID.offset, size > 0 ? static_cast<std::uint64_t>(size) : 0, diskID.present + datName.size());
        if (Quiet() || size < kDiskIdSize || std::memchr(datName.data(), '\0', datName.size()) != nullptr) return;
        const std::uint64_t nameAt = diskID.offset + kDiskIdSize;
        if (datName.empty()) {
            Add(nameAt, Message::kNoName, f);
            return;
        }
        dataNameLength = datName.size();
        std::memcpy(dataName, datName.data(), dataNameLength);
        Add(nameAt, Message::kNameWithoutNul, f);
    }

    void Envp(const RecordAt<iw_envp>& head) { ReadRecord(head, kEnvpSize); }
    void Envelope(std::int16_t, const RecordAt<iw_envp_record>& record) { ReadRecord(record, kEnvpRecordSize); }
    void Points(PointList, std::uint64_t offset, std::int16_t count) {
        pointsAt = offset;
        pointsClaimed = count;
    }
    void Point(std::uint16_t, std::uint16_t) {}
    void PointsEnd(PointList, std::uint64_t offset, std::string_view) {
        const std::uint64_t wanted =
            pointsClaimed > 0 ? std::uint64_t{kEnvPointSize} * static_cast<std::uint64_t>(pointsClaimed) : 0;
        Read(pointsAt, wanted, offset - pointsAt);
    }
    void EnvelopeEnd() {}

    void Program(const RecordAt<iw_program>& program) { ReadRecord(program, kProgramSize); }

    // A nested header is measured against the chunk around it; its own size, against its record.
    void NestedChunk(Nested nested, const ChunkAt& chunk) {
        Frame f = FrameOf(chunk, KindOf(nested));
        if (!Quiet()) {
            Begin(chunk.offset);
            CheckSlot(chunk);
            Frame& around = Innermost();
            if (chunk.present == kChunkHeaderSize) {
                if (!f.hasEnd) {
                    Add(chunk.offset, Message::kNegativeSize, f);
                } else if (around.hasEnd && !around.overrun && f.end > around.end) {
                    around.overrun = true;
                    Add(around.end, Message::kPastHolder, f, f.end - around.end, 0, {}, around);
                }
                CheckHeadFits(f);
            }
            ++around.children;
            PassedEnds(chunk.offset + chunk.present);
            if (chunk.present < kChunkHeaderSize) EndedAt(chunk.offset + chunk.present);
        }
        Push(f);
    }
    void NestedEnd(Nested, std::uint64_t) { --depth; }
    void Unexpected(Nested expected, const ChunkAt& chunk) {
        if (Quiet()) return;
        Begin(chunk.offset);
        CheckSlot(chunk);
        if (chunk.present == kChunkHeaderSize)
            Add(chunk.offset, Message::kWrongIdentifier, FrameOf(chunk, Kind::kOther), 0, 0, NestedName(expected),
                Innermost());
        PassedEnds(chunk.offset + chunk.present);
        if (chunk.present < kChunkHeaderSize) EndedAt(chunk.offset + chunk.present);
    }
    void Patch(const RecordAt<iw_patch>& patch) {
        Innermost().count = patch.value.nlayers;
        ReadRecord(patch, kPatchSize);
    }
    void Layer(std::int16_t, const RecordAt<iw_layer>& layer) {
        Innermost().count = layer.value.nwaves;
        ReadRecord(layer, kLayerSize);
    }
    void Wave(std::int16_t, const RecordAt<iw_wave>& wave) { ReadRecord(wave, kWaveSize); }
};

}  // namespace

int CheckFFF(std::FILE* fffHandle, const char* fileName, int openError, std::FILE* diagnostics, CheckForm form) {
    CheckTeller teller{fileName, form};
    Work().checkLinesInJson = form == CheckForm::kJson;
    const int status = TellFile(teller, fffHandle, fileName, openError, diagnostics);
    Work().checkLinesInJson = false;
    return status;
}
