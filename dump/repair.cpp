// The repair: the sound file that holds every record of a damaged one that is still whole.
//
// The repair reads the file front to back, once, as the dump does, and writes what it reads as
// it goes, each header and record with the sizes and counts the file gave; each size and count
// that turns out not to be what its chunk or list holds is put right in place once that closes,
// and a chunk that holds nothing whole is taken back. Every change is one line, at the offset in
// the file where the walk meets it, so the lines stand in the order of the file.
//
// Where the file is sound the repair reads it as the dump does, and writes it back as it is.
// Where it is not, the repair reads it by the rule of trust (trust.hpp), looking ahead of the
// walk as far as the stream's buffer holds the file, and never further, so its memory stays
// what it is whatever the file holds:
// - a header it cannot trust, where a chunk should begin, is no header: the bytes from there to
//   the next header it can trust are dropped (or, inside a PROG chunk, an unknown chunk whose
//   size fits and whose end a trusted header follows is dropped whole, by its size); an
//   identifier one byte from the one a list wants, where a chunk of that kind fits, is read as
//   that kind;
// - of two readings of the bytes, the one that keeps more whole records wins: a size that runs
//   past what holds it, or at whose end no header it can trust stands, lies, and its chunk is
//   read by what it holds (a PROG, PTCH or LAYR chunk, its list going on while its chunks come)
//   or ends at the first trusted header behind its record (a WAVE, CPRT or DATA chunk), unless
//   the chunks around it are what lies: a nested chunk that a trusted header follows may run
//   past an end that only fits, which then gives way;
// - the reported size ends nothing: whole chunks behind it are kept, and it is made true; a
//   second bank's FFFF header is dropped and its chunks kept; a file with no FFFF header but
//   chunks the repair can trust gets a header made;
// - a count that claims fewer chunks than its chunk holds whole, or more than follow, is made
//   what the chunk holds; the counts of an ENVP chunk whose envelopes do not fill it are read
//   the one way that does, where there is one.
// Nothing is invented: every record written stands in the file byte for byte; only sizes,
// counts, a mended identifier and a made header differ.
#include "repair.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "../system/diagnostics.hpp"
#include "../system/workspace.hpp"
#include "trust.hpp"

namespace {

// The lines on standard error, gathered in the workspace's buffer and written a buffer at a
// time, the last of them only once the file is read: a file of which nothing is kept gets one
// line instead.

struct Lines {
    std::FILE* diagnostics = nullptr;
    char* buffer = Work().lines;
    std::size_t used = 0;
    std::uint64_t told = 0;  // lines begun
    bool muted = false;      // the read of IN failed, or nothing is written: no more changes
    bool lost = false;       // lines that could not be told

    void Flush() {
        if (used != 0 && !WriteDiagnostic(diagnostics, std::string_view(buffer, used))) lost = true;
        used = 0;
    }
    void Add(std::string_view text) {
        if (muted) return;
        while (!text.empty()) {
            if (used == kLinesBufferSize) Flush();
            const std::size_t take = std::min(text.size(), kLinesBufferSize - used);
            std::memcpy(buffer + used, text.data(), take);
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
    void Counted(std::int64_t n, std::string_view one = "byte", std::string_view many = "bytes") {
        Number(n);
        Add(" ");
        Add(n == 1 ? one : many);
    }
};

// A count a record gives, where it lies in the file written, and what the list holds.
struct Count {
    std::uint64_t at = 0;        // its offset in the file written
    std::string_view name;       // nlayers, nwaves, num_envelopes, nattack, nrelease
    std::int32_t given = 0;
    std::uint32_t held = 0;      // the elements of its list written
    std::uint32_t madeAs = 0;
    std::uint8_t width = 0;
    bool whole = false;          // the record holding it was written whole
    bool signedCount = false;    // an int: 0 or below stands for none
    bool made = false;           // made what its list held once already (a chunk opened again)

    // Whether the count as it stands in the file written says what the list holds.
    bool Agrees() const {
        if (made) return madeAs == held;
        return given == static_cast<std::int64_t>(held) || (signedCount && given <= 0 && held == 0);
    }
    std::int64_t Standing() const { return made ? static_cast<std::int64_t>(madeAs) : given; }
    // The elements the count asks for.
    std::int32_t Wanted() const { return given > 0 ? given : 0; }
};

// A chunk open in the file written.
struct Frame {
    ChunkAt chunk{};             // as the file has it
    std::uint64_t start = 0;     // the offset of its header in the file written
    std::uint64_t end = 0;       // where its size says it ends in the file read
    std::int64_t sizeWritten = 0;  // its size as the file written holds it
    std::uint64_t outEnd = 0;    // closed: the end of the file written behind it
    std::uint64_t restAt = 0;    // where the bytes it holds behind its list begin in the file
                                 // written; 0: it holds none
    Count count;                 // of the list it holds: layers, waves or envelopes
    std::int32_t listed = 0;     // the chunks of its list met so far
    ChunkKind kind = ChunkKind::kOther;
    EndIs endIs = EndIs::kFitting;
    bool dropped = false;        // taken back: the end of the file cut its record
    bool counted = false;        // counted in the list of the chunk around it already
};

constexpr std::size_t kDeepest = 4;  // a top-level chunk, PTCH, LAYR, WAVE

// The most elements a count's field can say: nwaves and num_envelopes are a byte, nlayers,
// nattack and nrelease an int.
constexpr std::int32_t MostOf(ChunkKind holder) { return holder == ChunkKind::kPTCH ? 0x7FFF : 0xFF; }

// How the envelopes of an ENVP chunk are read: by their counts up to where their bytes end, or
// by a plan found in the look ahead: the envelopes before a gap (one of them with a count read
// otherwise), the bytes of the gap dropped, and the envelopes behind it.
struct EnvelopePlan {
    bool planned = false;
    std::int32_t before = 0;       // envelopes read from the start
    std::int32_t changed = -1;     // of those, the one whose count is read otherwise; -1: none
    bool attack = true;            // ... its nattack, or its nrelease
    std::int32_t value = 0;        // ... read as this
    std::uint64_t gapFrom = 0;     // the bytes dropped between, in the file read (from == to: none)
    std::uint64_t gapTo = 0;
    std::int32_t after = 0;        // envelopes read behind the gap
    std::uint64_t end = 0;         // where the chunk ends
    std::uint64_t bound = 0;       // not planned: where its envelopes end at the latest (0: the file)
};

// The sets of places an ENVP chunk's envelopes are read from, as the look ahead holds them,
// with which its readings are found: for each byte x of the chunk, whether envelopes j on, read
// from x, fill the chunk (fills), and the first j for which they do (fillsFrom).
constexpr std::size_t kMostPlaces = kLookAhead + 1;
std::uint64_t fillsNext[(kMostPlaces + 63) / 64];
std::uint64_t fillsHere[(kMostPlaces + 63) / 64];
std::uint8_t fillsFrom[kMostPlaces];
std::uint32_t envelopeAt[257];

bool IsSet(const std::uint64_t* bits, std::size_t k) { return (bits[k / 64] >> (k % 64) & 1u) != 0; }
void SetBit(std::uint64_t* bits, std::size_t k) { bits[k / 64] |= std::uint64_t{1} << (k % 64); }

// The most steps the search for the readings of one ENVP chunk takes: beyond it (a chunk of
// hundreds of envelopes in a hundred kilobytes) its envelopes are read by their counts.
constexpr std::uint64_t kMostReadingSteps = std::uint64_t{1} << 24;

struct Repairer {
    FffStream& fr;
    FileWriter& out;
    std::string_view fileName;
    Lines lines;
    Frame frames[kDeepest] = {};
    std::size_t depth = 0;
    Frame closed[kDeepest] = {};   // the chunk last closed at each depth
    bool closedValid[kDeepest] = {};
    TopChain chain;
    std::int32_t reportedGiven = 0;
    std::uint64_t reportedEnd = UINT64_MAX;  // in the file read; none for a made header
    bool headerMade = false;
    bool keptChunk = false;
    bool notFff = false;
    ChunkAt notFffHeader{};      // what stood where the FFFF header should be
    bool tooLarge = false;       // a chunk written would hold more than a size can say
    bool ended = false;          // the walk has come to the end of the file
    // The envelope being written, and its lists.
    std::int16_t envelopeNumber = 0;
    Count points;
    std::uint64_t envelopeStart = 0;

    Repairer(FffStream& stream, FileWriter& file, std::string_view name, std::FILE* diagnostics)
        : fr(stream), out(file), fileName(name) {
        lines.diagnostics = diagnostics;
    }

    Frame& Innermost() { return frames[depth - 1]; }

    // ---- The look ahead ----

    Ahead Look() {
        const std::string_view bytes = PeekAhead(fr, kLookAheadLeast);
        // The file ends behind them where the stream has read it all; a read that failed ends
        // nothing the repair may go by.
        const bool ends = fr.drained && fr.error == 0 && fr.end - fr.next == bytes.size();
        return Ahead{Position(fr), bytes, ends};
    }

    // The chunks open, as the rule of trust sees them. behind: the chunks of the innermost list
    // met but not yet open, ahead of the one judged (a chunk looked for behind the one being read
    // comes after it in its list).
    Open OpenNow(std::int32_t behind = 0) const {
        Open open;
        open.reportedEnd = reportedEnd;
        for (std::size_t j = 0; j < depth && j < 3; ++j) {
            const Frame& f = frames[j];
            const bool counted = f.kind == ChunkKind::kPTCH || f.kind == ChunkKind::kLAYR;
            const std::int32_t listed = f.listed + (j + 1 == depth ? behind : 0);
            open.around[j] = Around{f.kind, f.end, f.endIs, counted && listed + 1 >= f.count.Wanted()};
            open.depth = j + 1;
        }
        if (depth < 3 && closedValid[depth] && Position(out) == closed[depth].outEnd) open.reopens = closed[depth].kind;
        return open;
    }

    // The place of the list the walk is in.
    std::size_t ListPlace() const { return depth; }

    // ---- Lines ----

    void StartLine(std::uint64_t offset) {
        // Where the walk has come to a read of IN that failed, it ends as at the end of the
        // file; but the file does not end there, and nothing is written: the lines stop there.
        if (fr.error != 0 && (Position(fr) >= fr.failedAt || offset >= fr.failedAt)) lines.muted = true;
        ++lines.told;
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
    void PutChunk(std::uint64_t offset, std::uint32_t blockId, ChunkKind kind) {
        if (kind == ChunkKind::kOther) PutIdentifier(blockId);
        else lines.Add(InfoOf(kind).name);
        lines.Add(" chunk at ");
        lines.Number(static_cast<std::int64_t>(offset));
    }
    void PutChunk(const Frame& f) { PutChunk(f.chunk.offset, f.chunk.blockId, f.kind); }
    // Where a drop ends: at a trusted header, at the end of a chunk open, or of the file.
    void PutWhere(std::uint64_t to, const Ahead& ahead, bool header) {
        const HeaderIn h = HeaderAt(ahead, to);
        if (header && h.whole && KindOfId(h.blockId) != ChunkKind::kFile) {
            lines.Add("the ");
            PutChunk(to, h.blockId, KindOfId(h.blockId));
            return;
        }
        if (h.whole && KindOfId(h.blockId) == ChunkKind::kFile) {
            lines.Add("the FFFF header at ");
            lines.Number(static_cast<std::int64_t>(to));
            return;
        }
        for (std::size_t j = depth; j-- > 0;) {
            if (frames[j].endIs != EndIs::kByContent && frames[j].end == to) {
                lines.Add("the end of the ");
                PutChunk(frames[j]);
                return;
            }
        }
        lines.Add("the end of the file");
    }

    // ---- The file written ----

    void PutHeader(std::uint32_t blockId, std::int32_t size) {
        RecordBytes<kChunkHeaderSize> header{};
        PutDwordAt<0>(header, blockId);
        PutLongAt<4>(header, size);
        Put(out, header.data(), header.size());
    }
    // Passes count bytes of the file into the file written, or as many as the file holds.
    std::uint64_t Keep(std::uint64_t count) {
        if (count <= fr.end - fr.next) {
            Put(out, fr.buffer + fr.next, static_cast<std::size_t>(count));
            fr.next += static_cast<std::size_t>(count);
            return count;
        }
        return PassBytes(fr, count, [&](std::string_view bytes) { Put(out, bytes.data(), bytes.size()); });
    }
    std::uint64_t Drop(std::uint64_t count) {
        std::uint64_t done = 0;
        while (done < count) {
            const std::uint32_t step = SkipBytes(fr, static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, 0x40000000u)));
            if (step == 0) break;
            done += step;
        }
        return done;
    }

    // A count that is not what its list holds is made so.
    void FinishCount(Count& c, std::uint64_t offset, const Frame* chunk) {
        if (!c.whole || c.Agrees()) return;
        const std::int64_t standing = c.Standing();
        c.made = true;
        c.madeAs = c.held;
        PutNumberAt(out, c.at, c.width, c.held);
        StartLine(offset);
        if (chunk != nullptr) {
            PutChunk(*chunk);
        } else {
            lines.Add("envelope ");
            lines.Number(envelopeNumber);
            lines.Add(" of the ");
            PutChunk(Innermost());
        }
        lines.Add(": ");
        lines.Add(c.name);
        lines.Add(" ");
        lines.Number(standing);
        lines.Add(" made ");
        lines.Number(c.held);
        lines.Add("\n");
    }

    // The innermost chunk closes at offset: its count and size made what it holds, or the chunk
    // dropped where the end of the file left it holding nothing of what it claims.
    void Close(std::uint64_t offset, bool atFileEnd = false) {
        Frame& o = frames[--depth];
        if (o.dropped) return;
        const std::uint64_t held = Position(out) - o.start - kChunkHeaderSize;
        // Only the end of the file leaves a chunk that claims bytes holding none: every chunk
        // with a record holds it, and a CPRT or unknown chunk holds what its size claims.
        if (held == 0 && o.chunk.size > 0 && atFileEnd) {
            DropFrom(out, o.start);
            StartLine(o.chunk.offset);
            PutChunk(o);
            lines.Add(" cut by the end of the file, holding none of its ");
            lines.Counted(o.chunk.size);
            lines.Add(": dropped, with its header\n");
            return;
        }
        FinishCount(o.count, offset, &o);
        if (held > INT32_MAX) {
            tooLarge = true;
            lines.muted = true;
            return;
        }
        if (static_cast<std::int64_t>(held) != o.sizeWritten) {
            PutNumberAt(out, o.start + 4, 4, static_cast<std::uint32_t>(held));
            StartLine(offset);
            PutChunk(o);
            lines.Add(": size ");
            lines.Number(o.sizeWritten);
            lines.Add(" made ");
            lines.Number(static_cast<std::int64_t>(held));
            lines.Add("\n");
            o.sizeWritten = static_cast<std::int64_t>(held);
        }
        // A nested chunk written whole counts in the list of the chunk around it.
        if (depth != 0 && (o.kind == ChunkKind::kLAYR || o.kind == ChunkKind::kWAVE) && !o.counted) ++frames[depth - 1].count.held;
        o.counted = true;
        if (depth == 0) keptChunk = true;
        // A chunk that holds a list may be opened again for a chunk of its list found behind it.
        for (std::size_t j = depth + 1; j < kDeepest; ++j) closedValid[j] = false;
        closedValid[depth] = InfoOf(o.kind).holds != ChunkKind::kOther;
        if (closedValid[depth]) {
            o.outEnd = Position(out);
            closed[depth] = o;
        }
    }

    // The chunks open deeper than place close at offset.
    void CloseTo(std::size_t place, std::uint64_t offset) {
        while (depth > place) Close(offset);
    }

    // The reported size made what the chunks written hold, told where the walk ended.
    void FinishReportedSize(std::uint64_t offset) {
        const std::uint64_t held = Position(out) - kChunkHeaderSize;
        if (held > INT32_MAX) {
            tooLarge = true;
            lines.muted = true;
            return;
        }
        if (static_cast<std::int64_t>(held) == reportedGiven) return;
        PutNumberAt(out, 4, 4, static_cast<std::uint32_t>(held));
        if (headerMade) return;
        StartLine(offset);
        lines.Add("the reported size ");
        lines.Number(reportedGiven);
        lines.Add(" made ");
        lines.Number(static_cast<std::int64_t>(held));
        lines.Add("\n");
    }

    // The walk has come to the end of the file at offset: whatever is open closes there.
    void EndOfFile(std::uint64_t offset) {
        while (depth > 0) Close(offset, true);
        FinishReportedSize(offset);
        ended = true;
    }

    // ---- The file's header ----

    // Reads the FFFF header, or finds where the chunks begin in a file without one. false where
    // the file is no FFF file at all.
    bool ReadFileHeader() {
        Ahead a = Look();
        const HeaderIn h = HeaderAt(a, 0);
        const std::size_t present = std::min<std::size_t>(a.bytes.size(), kChunkHeaderSize);
        notFffHeader = ChunkAt{0, a.bytes.size() >= 4 ? LoadDword(a.At(0)) : 0, 0, present};
        if (h.whole && h.blockId == kIdFFFF) {
            TakeFileHeader(h, 0);
            return true;
        }
        if (present >= 4 && notFffHeader.blockId == kIdFFFF) {
            notFff = true;  // it ends inside its header
            return false;
        }
        // No FFFF header: the chunks begin at the first header the repair can trust, a bank's
        // FFFF header or a chunk of the top level, if there is one.
        Open open;
        std::uint64_t q = UINT64_MAX;
        for (;;) {
            a = Look();
            if (a.bytes.empty()) break;
            const std::uint64_t scanTo = a.endsFile ? a.End() : a.at + std::max<std::uint64_t>(1, a.bytes.size() / 2);
            q = FirstTrusted(a, open, chain, a.at, scanTo);
            if (q != UINT64_MAX || a.endsFile) break;
            Drop(scanTo - a.at);
        }
        if (q == UINT64_MAX) {
            notFff = true;
            return false;
        }
        Drop(q - Position(fr));
        a = Look();
        const HeaderIn found = HeaderAt(a, q);
        if (found.blockId == kIdFFFF) {
            StartLine(0);
            lines.Add("the ");
            lines.Counted(static_cast<std::int64_t>(q));
            lines.Add(" before the FFFF header at ");
            lines.Number(static_cast<std::int64_t>(q));
            lines.Add(" dropped\n");
            TakeFileHeader(found, q);
            return true;
        }
        headerMade = true;
        PutHeader(kIdFFFF, 0);
        StartLine(0);
        lines.Add("no FFFF header: one made, the chunks read from the ");
        PutChunk(q, found.blockId, KindOfId(found.blockId));
        if (q != 0) {
            lines.Add(", the ");
            lines.Counted(static_cast<std::int64_t>(q));
            lines.Add(" before it dropped");
        }
        lines.Add("\n");
        return true;
    }

    void TakeFileHeader(const HeaderIn& h, std::uint64_t at) {
        reportedGiven = h.size;
        reportedEnd = EndOf(at, h.size);
        PutHeader(h.blockId, h.size);
        Drop(kChunkHeaderSize);
    }

    // ---- The walk ----

    void Walk() {
        while (!ended) {
            const std::uint64_t pos = Position(fr);
            const Ahead a = Look();
            if (depth > 0) {
                const Frame& k = Innermost();
                if (k.endIs != EndIs::kByContent ? pos >= k.end : pos >= BoundOf(OpenNow(), depth)) {
                    // Where it ends only as its size, or the size around it, says, and a trusted
                    // chunk of its list's kind stands there, those sizes are what lies: they give
                    // way. But not where the chunk stands soundly at the top level, as the dump
                    // reads it.
                    if (ListKindTrusted(a) && !(EndsAtTop(pos) && TopSound(a, HeaderAt(a, pos)))) {
                        const HeaderIn h = HeaderAt(a, pos);
                        DropRest(Innermost(), pos);
                        GiveWay(FitOf(a, OpenNow(), depth, EndOf(pos, h.size)), depth);
                        continue;
                    }
                    Close(pos);
                    continue;
                }
            }
            if (a.bytes.empty()) {
                EndOfFile(pos);
                return;
            }
            if (depth > 0 && !ListContinues(a)) continue;
            if (a.bytes.size() < kChunkHeaderSize) {
                // The end of the file cuts a header. (Each line of what the end of the file cuts is
                // told once its bytes are read, so that the end a failed read makes is none.)
                const std::uint64_t end = pos + Drop(a.bytes.size());
                StartLine(pos);
                if (depth == 0 && pos >= reportedEnd) {
                    lines.Counted(static_cast<std::int64_t>(end - pos));
                    lines.Add(" behind the reported size, in no chunk, dropped\n");
                    EndOfFile(end);
                    return;
                }
                const ChunkKind listed = depth > 0 ? InfoOf(Innermost().kind).holds : ChunkKind::kOther;
                if (listed != ChunkKind::kOther && a.bytes.size() >= 4 && LoadDword(a.At(pos)) == InfoOf(listed).blockId) {
                    lines.Add(InfoOf(listed).name);
                    lines.Add(" chunk at ");
                    lines.Number(static_cast<std::int64_t>(pos));
                    lines.Add(" cut by the end of the file inside its header: dropped, with its ");
                } else {
                    lines.Add("a chunk header cut by the end of the file after ");
                }
                lines.Counted(static_cast<std::int64_t>(a.bytes.size()));
                lines.Add(listed != ChunkKind::kOther && a.bytes.size() >= 4 && LoadDword(a.At(pos)) == InfoOf(listed).blockId ? "\n" : ": dropped\n");
                EndOfFile(end);
                return;
            }
            Step(a, HeaderAt(a, pos));
        }
    }

    // Whether the list of the innermost chunk wants a header next. Where its count wants no more,
    // or its bytes are too few for a header, the bytes it has left are its own (or, in a PROG
    // chunk, dropped) and false comes back.
    bool ListContinues(const Ahead& a) {
        Frame& k = Innermost();
        const std::uint64_t pos = a.at;
        const bool counted = k.kind == ChunkKind::kPTCH || k.kind == ChunkKind::kLAYR;
        if (k.endIs == EndIs::kByContent) {
            // Read by what it holds, it still ends where its size and its count both say it does,
            // but where a chunk of its list's kind stands there.
            if (counted && pos == k.end && k.listed >= k.count.Wanted() && !ListKindTrusted(a)) {
                Close(pos);
                return false;
            }
            return true;
        }
        if (counted && k.listed >= k.count.Wanted()) {
            // A count that claims fewer chunks than its chunk's size holds whole is made from
            // what the size holds: a chunk of its list's kind there is read only where it ends
            // inside the chunk. One that runs past that end is not taken for one of its list (a
            // second repair would read what it runs over otherwise than the first wrote it): the
            // chunk's bytes behind its list are kept, as the dump passes them over.
            auto moreListed = [&] {
                return k.listed < MostOf(k.kind) && ListKindTrusted(a) && ReadsWhole(a) &&
                       (k.endIs == EndIs::kByContent || EndOf(a.at, HeaderAt(a, a.at).size) <= k.end);
            };
            if (moreListed()) return true;
            // Where its size runs past the end of the file, it ends at the first trusted header
            // around it, or else where the file does: it is read on as one whose size says so,
            // as a second repair reads it.
            if (k.end > a.FileEnd()) {
                Open around = OpenNow();
                around.depth = depth - 1;
                const std::uint64_t q = FirstTrusted(a, around, chain, pos, a.End());
                k.end = q != UINT64_MAX ? q : a.FileEnd();
                k.endIs = EndIs::kFitting;
                if (moreListed()) return true;
            }
            KeepRest(k, k.end - pos);
            return false;
        }
        const std::uint64_t left = k.end - pos;
        if (left < kChunkHeaderSize) {
            // Unless a chunk of the list's own kind stands there, whose size the chunk's does
            // not hold: the chunk's size is then what lies.
            if (left > 0 && ListKindTrusted(a) && OverrunsNoneAround(a)) return true;
            if (k.kind == ChunkKind::kPROG) {
                StartLine(pos);
                lines.Counted(static_cast<std::int64_t>(left));
                lines.Add(" of the ");
                PutChunk(k);
                lines.Add(" behind its patches, too few for another chunk header, dropped\n");
                Drop(left);
            } else {
                KeepRest(k, left);
            }
            return false;
        }
        return true;
    }

    // The bytes a chunk holds behind its list, kept.
    void KeepRest(Frame& k, std::uint64_t count) {
        if (k.restAt == 0) k.restAt = Position(out);
        Keep(count);
    }

    // The bytes a chunk kept behind its list, up to pos, where its list goes on at pos after
    // all: they stand inside its list, and are dropped, told there, as where it is opened again.
    void DropRest(Frame& k, std::uint64_t pos) {
        if (k.restAt == 0) return;
        const std::uint64_t rest = Position(out) - k.restAt;
        DropFrom(out, k.restAt);
        k.restAt = 0;
        StartLine(pos);
        lines.Add("the ");
        lines.Counted(static_cast<std::int64_t>(rest));
        lines.Add(" the ");
        PutChunk(k);
        lines.Add(k.kind == ChunkKind::kPTCH ? " held behind its layers" : " held behind its waves");
        lines.Add(" dropped, its list going on at the ");
        lines.Add(InfoOf(InfoOf(k.kind).holds).name);
        lines.Add(" chunk at ");
        lines.Number(static_cast<std::int64_t>(pos));
        lines.Add("\n");
    }

    // Whether every chunk open ends at pos or before it, by its size or the sizes around it: the
    // top level would read what stands there.
    bool EndsAtTop(std::uint64_t pos) const {
        for (std::size_t j = 0; j < depth; ++j)
            if (frames[j].endIs != EndIs::kByContent && frames[j].end > pos) return false;
        return true;
    }

    // Whether the trusted chunk next, of the innermost list's kind, is whole up to its end: a
    // wave, or a layer whose waves, by their sizes, take what it holds but for fewer bytes than a
    // header. Bytes behind the last chunk a count claims, which the dump passes over, are read as
    // chunks only where they are whole: where not, they are left as they are.
    static bool ReadsWhole(const Ahead& a) {
        const HeaderIn h = HeaderAt(a, a.at);
        if (KindOfId(h.blockId) != ChunkKind::kLAYR) return true;
        const std::uint64_t layerEnd = EndOf(a.at, h.size);
        if (!a.Holds(a.at, layerEnd - a.at)) return false;
        std::uint64_t x = a.at + kChunkHeaderSize + kLayerSize;
        while (x + kChunkHeaderSize <= layerEnd) {
            const HeaderIn w = HeaderAt(a, x);
            if (w.blockId != kIdWAVE || w.size < kWaveSize || EndOf(x, w.size) > layerEnd) return false;
            x = EndOf(x, w.size);
        }
        return true;
    }

    // Whether the chunk next, of the innermost list's kind, where it runs past the end of the
    // innermost chunk, runs over no header trusted at that chunk's level or one around it: where
    // it does, that end is borne out, and its own size is what lies.
    bool OverrunsNoneAround(const Ahead& a) {
        const Frame& k = Innermost();
        const std::uint64_t end = EndOf(a.at, HeaderAt(a, a.at).size);
        if (k.endIs == EndIs::kByContent || end <= k.end) return true;
        Open around = OpenNow();
        around.depth = depth - 1;
        if (FirstTrusted(a, around, chain, k.end, std::min(end, a.End())) != UINT64_MAX) return false;
        // Where the top-level chunk around it ends before it does, and the top level reads on
        // soundly from there, chunk by chunk, as the dump reads it, that end is borne out too.
        // (Behind the reported size the dump reads nothing: chunks there are read as they fit.)
        const Frame& top = frames[0];
        if (depth < 2 || top.endIs == EndIs::kByContent || top.end < k.end || top.end >= end) return true;
        if (top.end >= reportedEnd || !a.Holds(top.end, kChunkHeaderSize)) return true;
        Open atTop = OpenNow();
        atTop.depth = 0;
        return !TopFollows(a, atTop, chain, top.end);
    }

    // Whether a header of the kind the innermost chunk's list holds stands next, and is trusted.
    bool ListKindTrusted(const Ahead& a) {
        const HeaderIn h = HeaderAt(a, a.at);
        return h.whole && KindOfId(h.blockId) == InfoOf(Innermost().kind).holds &&
               TrustedAs(a, OpenNow(), chain, a.at, h, KindOfId(h.blockId));
    }

    // The header at the place the walk has come to, where a chunk should begin.
    void Step(const Ahead& a, const HeaderIn& h) {
        const std::size_t place = ListPlace();
        const ChunkKind kind = KindOfId(h.blockId);
        if (kind == ChunkKind::kFile) {
            // Inside the reported size, where it stands soundly at the top level, it is an
            // unknown chunk there, as the dump reads it.
            if (place == 0 && a.at < reportedEnd && TopSound(a, h)) {
                TopUnknown(a, h);
                return;
            }
            CloseTo(0, a.at);
            JoinedBank(h);
            return;
        }
        if (kind != ChunkKind::kOther) {
            const std::size_t at = PlaceOf(kind);
            if (at == place) {
                OpenChunk(a, h, kind);
                return;
            }
            if (at < place) {
                // A chunk of a level around the list: the lists inside that level end here, and it
                // is read there.
                CloseTo(at, a.at);
                return;
            }
            // A chunk deeper than the list: where it stands at the top level soundly, it is an
            // unknown chunk there, as the dump reads it; else the chunk before it that holds a
            // list of its kind, if that is the last written, is opened again for it.
            if (place == 0 && TopSound(a, h)) {
                TopUnknown(a, h);
                return;
            }
            if (at == place + 1 && InfoOf(OpenNow().reopens).holds == kind && TrustedAs(a, OpenNow(), chain, a.at, h, kind)) {
                Reopen(a.at, kind);
                OpenChunk(a, h, kind);
                return;
            }
            if (place == 0) {
                TopUnknown(a, h);
                return;
            }
        }
        // An unknown chunk that stands soundly at the top level is one there, as the dump reads
        // it, whatever its identifier is near.
        if (place == 0 && kind == ChunkKind::kOther && TopSound(a, h)) {
            TopUnknown(a, h);
            return;
        }
        const ChunkKind mended = Mending(a, h);
        if (mended != ChunkKind::kOther) {
            CloseTo(PlaceOf(mended), a.at);
            TellMended(a.at, h, mended);
            // Trusted deeper than the list, it is trusted in the chunk last written, opened again.
            if (PlaceOf(mended) > place) Reopen(a.at, mended);
            OpenChunk(a, h, mended);
            return;
        }
        if (place == 0 && kind == ChunkKind::kOther) {
            TopUnknown(a, h);
            return;
        }
        if (kind == ChunkKind::kOther && TopResumes(a, h)) {
            CloseTo(0, a.at);
            return;
        }
        NestedUnknown(a, h);
    }

    // Whether an unknown chunk met in a list is one the top level holds: where no chunk open has
    // a firm end, and it is sound at the top level, the chunks open end at it.
    bool TopResumes(const Ahead& a, const HeaderIn&) { return TopResumesAt(a, OpenNow(), chain, depth, a.at); }

    // The chunk last closed where the walk is, which holds a list of kind, opened again for a
    // chunk of that kind found behind it, where none is open that holds it.
    void Reopen(std::uint64_t at, ChunkKind kind) {
        Frame& f = closed[depth];
        closedValid[depth] = false;
        f.endIs = EndIs::kByContent;
        // The bytes it held behind its list stand where its list goes on: they are dropped.
        const std::uint64_t rest = f.restAt != 0 ? Position(out) - f.restAt : 0;
        if (rest != 0) DropFrom(out, f.restAt);
        f.restAt = 0;
        StartLine(at);
        lines.Add("the ");
        lines.Add(InfoOf(kind).name);
        lines.Add(" chunk at ");
        lines.Number(static_cast<std::int64_t>(at));
        lines.Add(", where no ");
        lines.Add(InfoOf(f.kind).name);
        lines.Add(" chunk holds it, read into the ");
        PutChunk(f);
        lines.Add(" before it");
        if (rest != 0) {
            lines.Add(", the ");
            lines.Counted(static_cast<std::int64_t>(rest));
            lines.Add(" it held behind its ");
            lines.Add(f.kind == ChunkKind::kPTCH ? "layers" : "waves");
            lines.Add(" dropped");
        }
        lines.Add("\n");
        frames[depth++] = f;
    }

    // Whether a chunk at the top level is sound there as an unknown chunk: its size fits in the
    // file, and what stands at its end may stand there.
    bool TopSound(const Ahead& a, const HeaderIn& h) {
        const std::uint64_t end = EndOf(a.at, h.size);
        Open top = OpenNow();
        top.depth = 0;
        return h.size >= 0 && end <= a.FileEnd() && WhatStandsAt(a, top, chain, 0, ChunkKind::kOther, end) != EndIs::kByContent;
    }

    // The chunks around as they would be for a chunk of any kind, each read by what it holds:
    // where the end of a chunk is looked for, any header the repair would trust at its own level
    // marks it.
    Open AnyLevel() const {
        Open open = OpenNow();
        open.depth = 3;
        open.around[0] = Around{ChunkKind::kPROG, 0, EndIs::kByContent, false};
        open.around[1] = Around{ChunkKind::kPTCH, 0, EndIs::kByContent, false};
        open.around[2] = Around{ChunkKind::kLAYR, 0, EndIs::kByContent, false};
        return open;
    }

    // The kind a header of an identifier no list wants is read as: one byte from the one an open
    // list holds, where a chunk of that kind is trusted.
    ChunkKind Mending(const Ahead& a, const HeaderIn& h) {
        if (KindOfId(h.blockId) != ChunkKind::kOther) return ChunkKind::kOther;
        return TrustedAt(a, OpenNow(), chain, a.at, true);
    }

    // ---- Chunks that hold what the walk knows ----

    // How many of a chunk's record's bytes the file holds.
    static std::uint64_t RecordPresent(const Ahead& a, std::uint64_t pos, std::int32_t head) {
        const std::uint64_t from = pos + kChunkHeaderSize;
        if (a.End() <= from) return 0;
        return std::min<std::uint64_t>(static_cast<std::uint64_t>(head), a.End() - from);
    }

    // The record the file's end cuts: the chunk is dropped, with the bytes of it there.
    void CutRecord(const Frame& f, std::uint64_t present) {
        const std::uint64_t end = Position(fr) + Drop(kChunkHeaderSize + present);
        StartLine(f.chunk.offset);
        PutChunk(f);
        lines.Add(" cut by the end of the file inside its ");
        lines.Add(InfoOf(f.kind).headName);
        lines.Add(": dropped, with its ");
        lines.Counted(static_cast<std::int64_t>(kChunkHeaderSize + present));
        lines.Add("\n");
        EndOfFile(end);
    }

    // The chunks around whose ends only fit give way to a trusted chunk of the list at place
    // that runs past them: they are read by what they hold, their sizes made so where they close.
    void GiveWay(const Fit& fit, std::size_t place) {
        if (fit.givesWay == SIZE_MAX) return;
        for (std::size_t j = fit.givesWay; j < place; ++j)
            if (frames[j].endIs == EndIs::kFitting) frames[j].endIs = EndIs::kByContent;
    }

    // A header whose identifier is read as that of kind.
    void TellMended(std::uint64_t pos, const HeaderIn& h, ChunkKind kind) {
        StartLine(pos);
        PutIdentifier(h.blockId);
        lines.Add(" chunk at ");
        lines.Number(static_cast<std::int64_t>(pos));
        lines.Add(": its identifier made ");
        lines.Add(InfoOf(kind).name);
        lines.Add(", one byte from it, as a chunk of that kind fits there\n");
    }

    void OpenChunk(const Ahead& a, const HeaderIn& h, ChunkKind kind) {
        const std::uint64_t pos = a.at;
        Frame f;
        f.chunk = ChunkAt{pos, h.blockId, h.size, kChunkHeaderSize};
        f.kind = kind;
        f.start = Position(out);
        f.end = EndOf(pos, h.size);
        switch (kind) {
            case ChunkKind::kCPRT:
            case ChunkKind::kDATA: OpenText(a, f); return;
            case ChunkKind::kENVP: OpenEnvp(a, f); return;
            case ChunkKind::kWAVE: OpenWave(a, f); return;
            default: OpenList(a, f); return;
        }
    }

    // Writes the chunk's header, with the identifier of its kind, and the first also bytes of
    // what it holds, and opens it.
    void Push(Frame& f, std::uint64_t also = 0) {
        const std::uint32_t blockId = f.kind == ChunkKind::kOther ? f.chunk.blockId : InfoOf(f.kind).blockId;
        if (blockId == f.chunk.blockId) {
            Keep(kChunkHeaderSize + also);
        } else {
            PutHeader(blockId, f.chunk.size);
            Drop(kChunkHeaderSize);
            Keep(also);
        }
        f.sizeWritten = f.chunk.size;
        for (std::size_t j = depth; j < kDeepest; ++j) closedValid[j] = false;
        if (depth > 0) ++Innermost().listed;
        frames[depth++] = f;
    }

    // A PROG, PTCH or LAYR chunk: its record, then its list, by its size where that can be
    // trusted, else by what it holds.
    void OpenList(const Ahead& a, Frame& f) {
        const std::size_t place = ListPlace();
        const KindInfo& info = InfoOf(f.kind);
        const std::uint64_t present = RecordPresent(a, f.chunk.offset, info.head);
        if (present < static_cast<std::uint64_t>(info.head)) {
            CutRecord(f, present);
            return;
        }
        if (f.chunk.size < info.head) {
            f.endIs = EndIs::kByContent;
        } else {
            const Open open = OpenNow();
            const Fit fit = FitOf(a, open, place, f.end);
            if (fit.kind == Fit::kPastFile) {
                // The file is cut inside it, or its size claims too much: its list ends where the
                // file does, or at a chunk that belongs around it.
                f.endIs = EndIs::kFitting;
            } else if (fit.kind == Fit::kPastFirm) {
                f.endIs = EndIs::kByContent;
            } else {
                GiveWay(fit, place);
                f.endIs = WhatStandsAt(a, OpenNow(), chain, place, f.kind, f.end);
            }
        }
        const std::uint64_t recordAt = Position(out) + kChunkHeaderSize;
        const std::uint8_t* record = a.At(f.chunk.offset + kChunkHeaderSize);
        Count count;
        switch (f.kind) {
            case ChunkKind::kPROG: break;
            case ChunkKind::kPTCH: count = CountOf<iw_patch, &iw_patch::nlayers>(recordAt, DecodeAt<iw_patch>(record).nlayers); break;
            default: count = CountOf<iw_layer, &iw_layer::nwaves>(recordAt, DecodeAt<iw_layer>(record).nwaves); break;
        }
        // The record, which the look holds whole, is written with the header as it stands.
        Push(f, static_cast<std::uint64_t>(info.head));
        Innermost().count = count;
    }

    // The count in field Member of a record written at recordAt, as it gives it.
    template <typename Record, auto Member>
    static Count CountOf(std::uint64_t recordAt, std::int32_t given) {
        using Value = decltype(MemberType(Member));
        Count c;
        c.at = recordAt + OffsetOf<Record, Member>();
        c.name = NameOf<Record, Member>();
        c.given = given;
        c.width = static_cast<std::uint8_t>(WidthOf<Record, Member>());
        c.whole = true;
        c.signedCount = std::is_signed_v<Value>;
        return c;
    }

    // Where a chunk that holds no list ends: by its size where that can be trusted, else at the
    // first trusted header behind its record. from is where that header may begin, to
    // where the size ends, or a firm end that holds it.
    std::uint64_t LeafEnd(const Ahead& a, const Frame& f, std::uint64_t from, std::uint64_t to, bool trustSize) {
        const std::uint64_t q = depth == 0 ? FirstAtTop(a, OpenNow(), chain, from, to) : FirstTrusted(a, OpenNow(1), chain, from, to);
        if (q == UINT64_MAX) return trustSize ? f.end : to;
        return q;
    }

    // A WAVE chunk: its record, and what it holds behind it.
    void OpenWave(const Ahead& a, Frame& f) {
        const std::size_t place = ListPlace();
        const std::uint64_t present = RecordPresent(a, f.chunk.offset, kWaveSize);
        if (present < static_cast<std::uint64_t>(kWaveSize)) {
            CutRecord(f, present);
            return;
        }
        const std::uint64_t recordEnd = f.chunk.offset + kChunkHeaderSize + kWaveSize;
        std::uint64_t end = f.end;
        if (f.chunk.size < kWaveSize) {
            const Open open = OpenNow();
            // Read with its record where what stands behind that may stand there, or where a
            // header the repair trusts follows it inside what holds it (it ends there); else what
            // its size says holds no whole record.
            if (WhatStandsAt(a, open, chain, place, f.kind, recordEnd) != EndIs::kByContent) {
                end = recordEnd;
            } else {
                const std::uint64_t bound = BoundOf(open, place);
                end = FirstTrusted(a, OpenNow(1), chain, recordEnd, bound == UINT64_MAX ? a.End() : bound + 4);
                if (end == UINT64_MAX) {
                    DropTooSmall(f, std::min<std::uint64_t>(present, f.chunk.size > 0 ? static_cast<std::uint64_t>(f.chunk.size) : 0));
                    return;
                }
            }
        } else {
            // Where it ends inside the innermost chunk around it that has an end, at the end of
            // the file or a known header, it fits and its end may stand there: the chunks around
            // need not be gathered for what follows. So it is for nearly every wave.
            const bool plain = EndsInsideInnermost(a, f.end, place) && EndsAtKnown(a, f.end);
            const Fit fit = plain ? Fit{} : FitOf(a, OpenNow(), place, f.end);
            if (fit.kind == Fit::kPastFile) {
                end = LeafEnd(a, f, recordEnd, a.FileEnd(), true);
            } else if (fit.kind == Fit::kPastFirm) {
                end = LeafEnd(a, f, recordEnd, fit.firmEnd, false);
            } else {
                GiveWay(fit, place);
                if (!plain && WhatStandsAt(a, OpenNow(), chain, place, f.kind, f.end) == EndIs::kByContent) {
                    end = LeafEnd(a, f, recordEnd, f.end, true);
                } else {
                    // Its size takes the bytes up to the end of what holds it, or to a chunk of
                    // another kind, while the count around wants more waves behind it: a wave that
                    // begins behind its record, inside what its size takes, is that next wave.
                    const Frame& holder = Innermost();
                    const HeaderIn next = HeaderAt(a, f.end);
                    if (holder.listed + 1 < holder.count.Wanted() && !(next.whole && next.blockId == kIdWAVE))
                        end = LeafEnd(a, f, recordEnd, f.end, true);
                }
            }
        }
        Push(f, kWaveSize + (end > recordEnd ? end - recordEnd : 0));
        Close(Position(fr), Position(fr) < end);
    }

    // Whether end lies inside the innermost chunk around place that has an end (or the file, where
    // none has), as FitOf finds a chunk fitting with nothing giving way.
    bool EndsInsideInnermost(const Ahead& a, std::uint64_t end, std::size_t place) const {
        for (std::size_t j = place; j-- > 0;)
            if (frames[j].endIs != EndIs::kByContent) return end <= frames[j].end;
        return end <= a.FileEnd();
    }

    // Whether the end of the file, a known header or the end of the look ahead stands at end: what
    // may stand at the end of a chunk that holds no list, as WhatStandsAt finds.
    static bool EndsAtKnown(const Ahead& a, std::uint64_t end) {
        if (end == a.FileEnd() || !a.Holds(end, kChunkHeaderSize)) return true;
        return KindOfId(HeaderAt(a, end).blockId) != ChunkKind::kOther;
    }

    // A chunk whose size leaves no room for its record, and behind whose record no header
    // stands, holds nothing whole: dropped, as far as its size says.
    void DropTooSmall(const Frame& f, std::uint64_t present) {
        StartLine(f.chunk.offset);
        PutChunk(f);
        lines.Add(" of ");
        lines.Counted(f.chunk.size > 0 ? f.chunk.size : 0);
        lines.Add(" holds no whole ");
        lines.Add(InfoOf(f.kind).headName);
        lines.Add(": dropped, with its ");
        lines.Counted(static_cast<std::int64_t>(kChunkHeaderSize + present));
        lines.Add("\n");
        Drop(kChunkHeaderSize + present);
    }

    // A CPRT or DATA chunk: the text or the disk id and name the dump takes of it.
    void OpenText(const Ahead& a, Frame& f) {
        const bool cprt = f.kind == ChunkKind::kCPRT;
        const std::int32_t limit = cprt ? kCopyrightLimit : kDataLimit;
        const std::uint64_t payload = f.chunk.offset + kChunkHeaderSize;
        const std::uint64_t have = a.End() > payload ? a.End() - payload : 0;
        if (!cprt && f.chunk.size < kDiskIdSize) {
            // Too small for its disk id: read with it, and the name behind it, where a header the
            // repair trusts follows those; else nothing of it is whole.
            const std::uint64_t q = FirstTrusted(a, OpenNow(), chain, payload + kDiskIdSize, std::min(a.End(), payload + kDataLimit + 4));
            if (q == UINT64_MAX) {
                const std::uint64_t present = std::min<std::uint64_t>(have, f.chunk.size > 0 ? static_cast<std::uint64_t>(f.chunk.size) : 0);
                DropTooSmall(f, present);
                return;
            }
            Push(f);
            Keep(q - payload);
            Close(Position(fr));
            return;
        }
        if (!cprt && have < static_cast<std::uint64_t>(kDiskIdSize) && a.endsFile) {
            CutRecord(f, have);
            return;
        }
        const std::uint64_t head = cprt ? 0 : kDiskIdSize;
        std::uint64_t end = f.end;  // where the chunk ends, as the repair reads it
        const bool sizeSound = f.chunk.size >= 0 && f.chunk.size <= limit && f.end <= a.FileEnd() &&
                               WhatStandsAt(a, OpenNow(), chain, 0, f.kind, f.end) != EndIs::kByContent;
        if (!sizeSound && f.chunk.size >= 0) {
            const std::uint64_t to = std::min(f.end, a.FileEnd());
            end = LeafEnd(a, f, payload + head, to, true);
        }
        if (f.chunk.size < 0) end = payload;
        Push(f);
        const std::uint64_t taken = std::min<std::uint64_t>(end - payload, static_cast<std::uint64_t>(limit));
        Keep(taken);
        if (end - payload > taken) {
            // Larger than the dump takes: what lies behind those bytes is dropped.
            const std::uint64_t at = Position(fr);
            const std::uint64_t dropped = Drop(end - payload - taken);
            if (dropped != 0) {
                StartLine(at);
                PutChunk(Innermost());
                lines.Add(" of ");
                lines.Counted(f.chunk.size);
                lines.Add(" is larger than the ");
                lines.Number(limit);
                lines.Add(" bytes the dump takes: the ");
                lines.Counted(static_cast<std::int64_t>(dropped));
                lines.Add(" behind those dropped\n");
            }
        }
        Close(Position(fr), Position(fr) < end);
    }

    // ---- Envelopes ----

    // Where the envelopes of an ENVP chunk read by their counts stop, the chunk not lying whole
    // in the look ahead (or the file ending inside it): a list ends where the chunk has fewer
    // bytes left than its next element and a chunk of the top level begins at its end, or where
    // its next element would run past bound.
    bool EnvelopesStop(std::int64_t left, std::int64_t element, std::uint64_t bound) {
        if (bound != 0 && Position(fr) + static_cast<std::uint64_t>(element) > bound) return true;
        if (left >= element) return false;
        const std::size_t distance = static_cast<std::size_t>(std::max<std::int64_t>(left, 0));
        const Ahead a = Look();
        if (!a.Holds(a.at + distance, 4)) return false;
        return KindAt(Level::kTop, LoadDword(a.At(a.at + distance))) != ChunkKind::kOther;
    }

    void OpenEnvp(const Ahead& a, Frame& f) {
        const std::uint64_t present = RecordPresent(a, f.chunk.offset, kEnvpSize);
        if (present < static_cast<std::uint64_t>(kEnvpSize)) {
            CutRecord(f, present);
            return;
        }
        const EnvelopePlan plan = PlanEnvelopes(a, f);
        const std::uint64_t recordAt = Position(out) + kChunkHeaderSize;
        const iw_envp head = DecodeAt<iw_envp>(a.At(f.chunk.offset + kChunkHeaderSize));
        Push(f, kEnvpSize);
        Frame& o = Innermost();
        o.count = CountOf<iw_envp_header, &iw_envp_header::num_envelopes>(recordAt + OffsetOf<iw_envp, &iw_envp::h>(), head.h.num_envelopes);
        std::int64_t left = static_cast<std::int64_t>(f.chunk.size) - kEnvpSize;
        if (!plan.planned) {
            ReadEnvelopes(0, head.h.num_envelopes, nullptr, left, plan.bound);
            if (left > 0 && (plan.bound == 0 || Position(fr) < plan.bound)) {
                std::uint64_t rest = static_cast<std::uint64_t>(left);
                if (plan.bound != 0) rest = std::min(rest, plan.bound - Position(fr));
                // What it holds behind them, as far as the file goes, read as the envelopes that
                // fill it exactly, where more whole ones do: as a second repair reads it.
                const Ahead behind = Look();
                const std::uint64_t to = std::min(Position(fr) + rest, behind.FileEnd());
                if (behind.Holds(Position(fr), to - Position(fr))) {
                    EnvelopePlan more;
                    more.planned = true;
                    const std::int32_t n = MoreEnvelopes(behind, Position(fr), to, static_cast<std::int32_t>(o.count.held));
                    if (n != 0) {
                        const std::uint64_t from = Position(fr);
                        ReadEnvelopes(static_cast<std::int32_t>(o.count.held), n, &more, left, 0);
                        rest -= Position(fr) - from;
                    }
                }
                Keep(rest);
            }
            Close(Position(fr), Position(fr) < f.end);
            return;
        }
        ReadEnvelopes(0, plan.before, &plan, left, 0);
        if (plan.gapTo > plan.gapFrom) {
            Drop(plan.gapTo - plan.gapFrom);
            StartLine(plan.gapFrom);
            lines.Counted(static_cast<std::int64_t>(plan.gapTo - plan.gapFrom));
            lines.Add(" of the ");
            PutChunk(o);
            lines.Add(" in no envelope, dropped\n");
        }
        ReadEnvelopes(plan.before, plan.after, &plan, left, 0);
        if (plan.end > Position(fr)) Keep(plan.end - Position(fr));
        Close(Position(fr));
    }

    // Reads count envelopes, from the first'th of the file's list on, each record with its points:
    // as a plan says, or by their counts up to where their bytes end.
    void ReadEnvelopes(std::int32_t first, std::int32_t count, const EnvelopePlan* plan, std::int64_t& left, std::uint64_t bound) {
        Frame& o = Innermost();
        for (std::int32_t i = first; i < first + count; ++i) {
            if (plan == nullptr && EnvelopesStop(left, kEnvpRecordSize, bound)) break;
            const RecordAt<iw_envp_record> record = ReadRecordAt<iw_envp_record>(fr);
            envelopeNumber = static_cast<std::int16_t>(o.count.held);
            if (record.present < kEnvpRecordSize) {
                if (record.present != 0) {
                    StartLine(record.offset);
                    lines.Add("envelope ");
                    lines.Number(o.count.held);
                    lines.Add(" of the ");
                    PutChunk(o);
                    lines.Add(" cut by the end of the file inside its record: dropped, with its ");
                    lines.Counted(static_cast<std::int64_t>(record.present));
                    lines.Add("\n");
                }
                break;
            }
            left -= kEnvpRecordSize;
            envelopeStart = Position(out);
            const RecordBytes<kEnvpRecordSize> recordBytes = Encode(record.value);
            Put(out, recordBytes.data(), recordBytes.size());
            ++o.count.held;
            for (const bool attack : {true, false}) {
                const std::int16_t given = attack ? record.value.nattack : record.value.nrelease;
                std::int32_t wanted = given > 0 ? given : 0;
                if (plan != nullptr && plan->changed == i && plan->attack == attack) wanted = plan->value;
                points = attack ? CountOf<iw_envp_record, &iw_envp_record::nattack>(envelopeStart, given)
                                : CountOf<iw_envp_record, &iw_envp_record::nrelease>(envelopeStart, given);
                ReadPoints(attack, wanted, plan != nullptr, left, bound);
                FinishCount(points, Position(fr), nullptr);
            }
        }
    }

    // Reads the points of one list, up to wanted of them; where the end of the file cuts one,
    // the list ends there.
    void ReadPoints(bool attack, std::int32_t wanted, bool planned, std::int64_t& left, std::uint64_t bound) {
        for (std::int32_t read = 0; read < wanted; ++read) {
            if (!planned && EnvelopesStop(left, kEnvPointSize, bound)) break;
            RecordBytes<kEnvPointSize> point{};
            const std::uint64_t at = Position(fr);
            const std::size_t got = ReadBytes(fr, point.data(), kEnvPointSize);
            if (got < static_cast<std::size_t>(kEnvPointSize)) {
                if (got != 0) {
                    StartLine(at);
                    lines.Add(attack ? "the attack points of envelope " : "the release points of envelope ");
                    lines.Number(envelopeNumber);
                    lines.Add(" of the ");
                    PutChunk(Innermost());
                    lines.Add(" end in a point cut by the end of the file: its ");
                    lines.Counted(static_cast<std::int64_t>(got));
                    lines.Add(" dropped\n");
                }
                return;
            }
            Put(out, point.data(), point.size());
            ++points.held;
            left -= kEnvPointSize;
        }
    }

    // How many more whole envelopes, no more than num_envelopes can say behind the given ones,
    // fill the bytes [from, end) of an ENVP chunk exactly, with fewer than a point left: 0 where
    // none do. Each a record a reading may take (see PlanEnvelopes).
    static std::int32_t MoreEnvelopes(const Ahead& a, std::uint64_t from, std::uint64_t end, std::int32_t given) {
        std::uint64_t k = from;
        for (std::int32_t n = 0; given + n < 255 && k + kEnvpRecordSize <= end;) {
            const std::uint8_t* p = a.At(k);
            if (!TakenForRecord(p)) return 0;
            const auto na = static_cast<std::int16_t>(LoadWord(p));
            const auto nr = static_cast<std::int16_t>(LoadWord(p + 2));
            k += kEnvpRecordSize + std::uint64_t{4} * (static_cast<std::uint32_t>(std::max<std::int16_t>(na, 0)) +
                                                      static_cast<std::uint32_t>(std::max<std::int16_t>(nr, 0)));
            ++n;
            if (k <= end && k + 3 >= end) return n;
        }
        return 0;
    }

    // Whether 12 bytes are a record a reading other than the counts' may take for an envelope's:
    // none of its counts negative, and not all its bytes zero, as bytes that are no record may read.
    static bool TakenForRecord(const std::uint8_t* p) {
        bool zero = true;
        for (std::int32_t k = 0; k < kEnvpRecordSize; ++k) zero = zero && p[k] == 0;
        return !zero && (p[1] & 0x80u) == 0 && (p[3] & 0x80u) == 0;
    }

    // How the envelopes of the ENVP chunk f, whose head the look ahead a holds, are read. Where
    // the chunk lies whole in the file and the look ahead, its end is found first: where its size
    // says, if a trusted header (or the end of the file) stands there, else at the first trusted
    // header of the top level behind its head. Then the envelopes are read the one way that fills
    // it to that end, with fewer than a point left, that keeps the most of them whole: as their
    // counts say; or with a gap of bytes in no envelope dropped; or with one count read otherwise
    // (where only one does it, or only one that is one byte from what the record says); or with
    // fewer or more envelopes than num_envelopes says. Where none does, they are read by their counts up to that end.
    EnvelopePlan PlanEnvelopes(const Ahead& a, const Frame& f) {
        EnvelopePlan plan;
        const std::uint64_t b = f.chunk.offset + kChunkHeaderSize + kEnvpSize;
        // The file ends inside the chunk, or its size claims more than the file holds: its lists
        // end where the file does, or at the first trusted header behind its head.
        if (f.chunk.size >= kEnvpSize && f.end > a.FileEnd()) {
            const std::uint64_t q = FirstAtTop(a, AnyLevel(), chain, b, a.End());
            if (q != UINT64_MAX) plan.bound = q;
            return plan;
        }
        std::uint64_t end = f.end;
        const bool sizeHolds = f.chunk.size >= kEnvpSize && a.Holds(b, f.end - b);
        if (!sizeHolds || WhatStandsAt(a, OpenNow(), chain, 0, f.kind, f.end) == EndIs::kByContent) {
            const std::uint64_t q = FirstAtTop(a, AnyLevel(), chain, b, a.End());
            if (q != UINT64_MAX) end = q;
            else if (a.endsFile) end = a.End();
            else if (!sizeHolds) return plan;
        }
        plan.bound = end;
        const std::int32_t given = a.At(f.chunk.offset + kChunkHeaderSize)[4];
        const std::uint64_t length = end - b;
        auto countsAt = [&](std::uint64_t x, std::uint32_t& attack, std::uint32_t& release) {
            const std::uint8_t* p = a.At(b + x);
            const auto na = static_cast<std::int16_t>(LoadWord(p));
            const auto nr = static_cast<std::int16_t>(LoadWord(p + 2));
            attack = na > 0 ? static_cast<std::uint32_t>(na) : 0;
            release = nr > 0 ? static_cast<std::uint32_t>(nr) : 0;
        };
        auto takes = [&](std::uint64_t x) { return TakenForRecord(a.At(b + x)); };
        auto fills = [&](std::uint64_t x) { return x <= length && x + 3 >= length; };
        // The envelopes as their counts say, as far as they go inside the chunk.
        std::uint64_t x = 0;
        std::int32_t reached = 0;  // the records read whole inside it
        bool whole = true;
        envelopeAt[0] = 0;
        for (; reached < given; ++reached) {
            if (x + kEnvpRecordSize > length) {
                whole = false;
                break;
            }
            std::uint32_t na = 0;
            std::uint32_t nr = 0;
            countsAt(x, na, nr);
            x += kEnvpRecordSize + std::uint64_t{4} * (na + nr);
            envelopeAt[reached + 1] = static_cast<std::uint32_t>(std::min<std::uint64_t>(x, UINT32_MAX));
            if (x > length) {
                whole = false;
                ++reached;
                break;
            }
        }
        auto as = [&](std::int32_t before, std::int32_t after, std::uint64_t gapFrom, std::uint64_t gapTo) {
            EnvelopePlan p;
            p.planned = true;
            p.before = before;
            p.after = after;
            p.gapFrom = b + gapFrom;
            p.gapTo = b + gapTo;
            p.end = end;
            return p;
        };
        if (whole && fills(x)) return as(given, 0, 0, 0);
        if (whole) {
            // They leave bytes behind them: where more whole envelopes fill those exactly,
            // num_envelopes claims fewer than the chunk holds; else they are its own.
            return as(given + MoreEnvelopes(a, b + x, end, given), 0, 0, 0);
        }
        // They run past its end: the readings that fill it.
        if (std::uint64_t{static_cast<std::uint32_t>(given)} * (length + 1) > kMostReadingSteps) return plan;
        std::memset(fillsNext, 0, (length / 64 + 1) * sizeof fillsNext[0]);
        std::memset(fillsFrom, 0xFF, length + 1);
        for (std::uint64_t k = length >= 3 ? length - 3 : 0; k <= length; ++k) SetBit(fillsNext, k);
        // The readings with one count read otherwise: all of them, and those whose count is one
        // byte from what the record says, as a count one byte of which is damaged is; at most two
        // of each are counted.
        struct CountReading {
            std::int32_t envelope;
            bool attack;
            std::int32_t value;
        };
        CountReading anyReading{};
        CountReading nearReading{};
        int anyWays = 0;
        int nearWays = 0;
        auto oneByteFrom = [](std::uint16_t given, std::uint64_t value) {
            const auto v = static_cast<std::uint16_t>(value);
            return ((given ^ v) & 0xFF00u) == 0 || ((given ^ v) & 0x00FFu) == 0;
        };
        for (std::int32_t j = given; j-- > 0;) {
            if (j < reached) {
                // Envelope j, where the counts say, with one of its counts read otherwise.
                std::uint32_t na = 0;
                std::uint32_t nr = 0;
                countsAt(envelopeAt[j], na, nr);
                const std::uint16_t rawAttack = LoadWord(a.At(b + envelopeAt[j]));
                const std::uint16_t rawRelease = LoadWord(a.At(b + envelopeAt[j] + 2));
                const std::uint64_t from = envelopeAt[j] + kEnvpRecordSize;
                for (std::uint64_t y = from + 4 * std::uint64_t{std::min(na, nr)}; y <= length && nearWays < 2; y += 4) {
                    if (y == envelopeAt[j + 1] || !IsSet(fillsNext, y)) continue;
                    const std::uint64_t points = (y - from) / 4;
                    for (const bool attack : {true, false}) {
                        const std::uint32_t other = attack ? nr : na;
                        if (points < other || points - other > 0x7FFF) continue;
                        const CountReading reading{j, attack, static_cast<std::int32_t>(points - other)};
                        if (anyWays++ == 0) anyReading = reading;
                        if (oneByteFrom(attack ? rawAttack : rawRelease, points - other) && nearWays++ == 0) nearReading = reading;
                    }
                }
            }
            std::memset(fillsHere, 0, (length / 64 + 1) * sizeof fillsHere[0]);
            for (std::uint64_t k = 0; k + kEnvpRecordSize <= length; ++k) {
                std::uint32_t na = 0;
                std::uint32_t nr = 0;
                countsAt(k, na, nr);
                const std::uint64_t next = k + kEnvpRecordSize + std::uint64_t{4} * (na + nr);
                if (next <= length && IsSet(fillsNext, next) && (k == envelopeAt[j] || takes(k))) {
                    SetBit(fillsHere, k);
                    fillsFrom[k] = static_cast<std::uint8_t>(j);
                }
            }
            std::memcpy(fillsNext, fillsHere, (length / 64 + 1) * sizeof fillsNext[0]);
        }
        // A gap dropped: envelopes 0 to i-1 as their counts say, then from the first place behind
        // the gap the envelopes from fillsFrom on, which fill the chunk; the reading that keeps
        // the most, with the shortest gap.
        std::int32_t bestKept = -1;
        std::int32_t bestBefore = 0;
        std::uint64_t bestFrom = 0;
        std::uint64_t bestTo = 0;
        for (std::int32_t i = 0; i <= reached && i < given; ++i) {
            if (envelopeAt[i] > length) break;
            for (std::uint64_t y = envelopeAt[i] + 1; y <= length; ++y) {
                if (fillsFrom[y] == 0xFF || fillsFrom[y] < i) continue;
                const std::int32_t kept = i + given - fillsFrom[y];
                if (kept > bestKept || (kept == bestKept && y - envelopeAt[i] < bestTo - bestFrom)) {
                    bestKept = kept;
                    bestBefore = i;
                    bestFrom = envelopeAt[i];
                    bestTo = y;
                }
            }
        }
        // Fewer envelopes than num_envelopes says, as their counts say.
        std::int32_t fewer = -1;
        for (std::int32_t n = std::min(reached, given); n >= 0; --n)
            if (fills(envelopeAt[n])) {
                fewer = n;
                break;
            }
        if (bestKept == given) return as(bestBefore, given - fillsFrom[bestTo], bestFrom, bestTo);
        if (nearWays == 1 || anyWays == 1) {
            const CountReading& reading = nearWays == 1 ? nearReading : anyReading;
            plan = as(given, 0, 0, 0);
            plan.changed = reading.envelope;
            plan.attack = reading.attack;
            plan.value = reading.value;
            return plan;
        }
        // Of a gap and fewer envelopes that keep as many, no gap.
        if (bestKept >= 0 && bestKept > fewer) return as(bestBefore, given - fillsFrom[bestTo], bestFrom, bestTo);
        if (fewer >= 0) return as(fewer, 0, 0, 0);
        return plan;
    }

    // ---- What no list wants ----

    // A second bank's header, behind the first's chunks: dropped, and its chunks kept.
    void JoinedBank(const HeaderIn& h) {
        const std::uint64_t at = Position(fr);
        StartLine(at);
        lines.Add("a second FFFF header, of a bank joined behind: dropped, the chunks of that bank kept behind those before it\n");
        Drop(kChunkHeaderSize);
        reportedEnd = h.size >= 0 ? EndOf(at, h.size) : UINT64_MAX;
    }

    // An unknown chunk at the top level: kept where it is sound. Where it is not, and a header
    // the repair trusts begins inside what it claims, that header is what counts; else it is
    // kept as far as the file and its size go, where its identifier is made of characters as
    // an identifier is (and it does not lie behind the reported size); else its bytes are no
    // chunk, and dropped up to the next header the repair trusts.
    void TopUnknown(const Ahead& a, const HeaderIn& h) {
        const std::uint64_t pos = a.at;
        const std::uint64_t end = EndOf(pos, h.size);
        Frame f;
        f.chunk = ChunkAt{pos, h.blockId, h.size, kChunkHeaderSize};
        f.kind = ChunkKind::kOther;
        f.start = Position(out);
        f.end = end;
        const bool sound = h.size >= 0 && end <= a.FileEnd() && WhatStandsAt(a, OpenNow(), chain, 0, f.kind, end) != EndIs::kByContent;
        if (!sound) {
            const std::uint64_t spanEnd = h.size >= 0 ? std::min(end, a.FileEnd()) : pos + kChunkHeaderSize;
            const std::uint64_t q = FirstTrusted(a, OpenNow(), chain, pos + 1, spanEnd);
            if (q != UINT64_MAX && pos >= reportedEnd) {
                StartLine(pos);
                lines.Counted(static_cast<std::int64_t>(q - pos));
                lines.Add(" behind the reported size, in no chunk, dropped\n");
                Drop(q - pos);
                return;
            }
            if (q != UINT64_MAX) {
                StartLine(pos);
                PutChunk(f);
                lines.Add(" claims ");
                lines.Counted(h.size);
                lines.Add(", over the ");
                const HeaderIn there = HeaderAt(a, q);
                PutChunk(q, there.blockId, KindOfId(there.blockId));
                lines.Add(": the ");
                lines.Counted(static_cast<std::int64_t>(q - pos));
                lines.Add(" before it dropped\n");
                Drop(q - pos);
                return;
            }
            if (!Printable(h.blockId) || pos >= reportedEnd) {
                Resync(pos);
                return;
            }
        }
        Push(f);
        if (h.size > 0) Keep(static_cast<std::uint64_t>(h.size));
        Close(Position(fr), h.size > 0 && Position(fr) < end);
    }

    // A header no list at this place wants, in a list below the top level (or a nested chunk at
    // the top level): dropped whole where its size fits, no header the repair trusts begins inside
    // it and one stands at its end (or the file ends there); else its bytes are no chunk, and
    // dropped up to the next header it trusts.
    void NestedUnknown(const Ahead& a, const HeaderIn& h) {
        const std::uint64_t pos = a.at;
        const std::uint64_t end = EndOf(pos, h.size);
        const std::size_t place = ListPlace();
        const Open open = OpenNow();
        if (h.size >= 0) {
            const Fit fit = FitOf(a, open, place, end);
            if (fit.kind == Fit::kFits && fit.givesWay == SIZE_MAX && WhatStandsAt(a, open, chain, place, ChunkKind::kOther, end) == EndIs::kFirm &&
                FirstTrusted(a, open, chain, pos + 1, end) == UINT64_MAX) {
                StartUnwanted(pos, h);
                lines.Add(" of ");
                lines.Counted(h.size);
                lines.Add(": that chunk dropped\n");
                Drop(end - pos);
                return;
            }
        }
        Resync(pos, &h);
    }

    // The start of the line of a header no list wants here.
    void StartUnwanted(std::uint64_t pos, const HeaderIn& h) {
        StartLine(pos);
        lines.Add("expected a ");
        lines.Add(InfoOf(InfoOf(Innermost().kind).holds).name);
        lines.Add(" chunk in the ");
        PutChunk(Innermost());
        lines.Add(", found ");
        PutIdentifier(h.blockId);
    }

    // The bytes from pos on are no chunk: they are dropped up to the next header the repair
    // trusts, the end of a chunk open whose end is known, or the end of the file, and told.
    void Resync(std::uint64_t pos, const HeaderIn* unwanted = nullptr) {
        const Open open = OpenNow();
        // The nearest firm end of a chunk open: a trusted header stands there, and none behind it
        // belongs inside. An end that only fits gives way to a trusted chunk behind it.
        std::uint64_t stop = UINT64_MAX;
        for (std::size_t j = depth; j-- > 0;)
            if (frames[j].endIs == EndIs::kFirm) {
                stop = frames[j].end;
                break;
            }
        std::uint64_t cursor = pos + 1;
        std::uint64_t q = UINT64_MAX;
        bool header = false;  // q is a trusted header's
        Ahead a = Look();
        const HeaderIn first = HeaderAt(a, pos);
        for (;;) {
            a = Look();
            if (a.bytes.empty()) {
                q = a.at;
                break;
            }
            const std::uint64_t viewTo = a.endsFile ? a.End() : a.at + std::max<std::uint64_t>(8, a.bytes.size() / 2);
            const std::uint64_t scanTo = std::min(viewTo, stop);
            // A header at the firm end itself is looked at: it is the one that made it firm.
            q = FirstTrusted(a, open, chain, std::max(cursor, a.at), stop < viewTo ? stop + 4 : viewTo);
            header = q != UINT64_MAX;
            if (header) break;
            if (stop <= viewTo) {
                q = stop;
                break;
            }
            if (a.endsFile) {
                q = a.End();
                break;
            }
            Drop(scanTo - a.at);
            cursor = scanTo;
        }
        a = Look();
        if (pos >= reportedEnd && depth == 0) {
            StartLine(pos);
            lines.Counted(static_cast<std::int64_t>(q - pos));
            lines.Add(" behind the reported size, in no chunk, dropped\n");
        } else {
            if (unwanted != nullptr) {
                StartUnwanted(pos, *unwanted);
            } else {
                StartLine(pos);
                PutIdentifier(first.blockId);
                lines.Add(" at ");
                lines.Number(static_cast<std::int64_t>(pos));
                lines.Add(" is no chunk header");
            }
            lines.Add(": ");
            lines.Counted(static_cast<std::int64_t>(q - pos));
            lines.Add(" up to ");
            PutWhere(q, a, header);
            lines.Add(" dropped\n");
        }
        Drop(q - Position(fr));
    }
};

}  // namespace

int RepairFFF(std::FILE* in, const char* inName, FileWriter& out, std::FILE* diagnostics) {
    bool changedNothing = false;
    return RepairFFF(in, inName, out, diagnostics, changedNothing);
}

int RepairFFF(std::FILE* in, const char* inName, FileWriter& out, std::FILE* diagnostics, bool& changedNothing) {
    FffStream fr = StartStream(in);
    Repairer repair(fr, out, inName, diagnostics);
    if (repair.ReadFileHeader()) repair.Walk();
    changedNothing = fr.error == 0 && !repair.notFff && repair.lines.told == 0;
    if (fr.error != 0) {
        repair.lines.Flush();
        TellSystemFailure(diagnostics, "read", inName, fr.error);
        return 2;
    }
    std::string told = "velmidor: cannot repair '";
    AppendSafely(told, inName);
    told += "': ";
    if (repair.notFff) {
        // Nothing of the file can be written: told in one line, as a refusal.
        const ChunkAt& at = repair.notFffHeader;
        if (at.present < 4) {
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
    } else if (repair.tooLarge) {
        // A repair that writes nothing has changed nothing: its one line says why.
        repair.lines.used = 0;
        told += "a chunk would hold more than 2147483647 bytes, more than its size can say";
    } else if (!repair.keptChunk && repair.lines.told != 0) {
        told += "no chunk in it is whole: nothing written";
    } else {
        repair.lines.Flush();
        // The changes a repair made are what it tells: a repair whose lines cannot be told fails.
        if (repair.lines.lost) return 2;
        return FinishWriter(out) ? 0 : 2;
    }
    told += '\n';
    WriteDiagnostic(diagnostics, told);
    return 1;
}
