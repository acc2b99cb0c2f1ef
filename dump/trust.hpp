// What the repair takes for a chunk header: the rule of trust, and the look ahead it judges by.
//
// The repair reads a damaged file front to back, as the dump does, but it does not take every
// eight bytes where a header should stand for one. It looks ahead of the walk, as far as the
// stream's buffer holds the file (kLookAhead bytes), and judges a header there by what it says
// and by what stands where it says it ends.
//
// A header is trusted when
// - its identifier is that of a chunk the walk knows, at a level that is open where it stands: a
//   PTCH chunk where a PROG chunk is open, a LAYR chunk where a PTCH chunk is, a WAVE chunk where
//   a LAYR chunk is; CPRT, DATA, ENVP, PROG and a bank's FFFF header anywhere, as they close
//   what is open;
// - its size holds the record at the head of its payload, and a CPRT or DATA chunk no more than
//   the dump takes; its record lies whole in the file, and the chunk ends inside the chunks that
//   hold it (a chunk whose end is known only because it fits gives way, see below) and inside
//   the file;
// - and what stands where it ends, where the look ahead reaches that far, is what may stand
//   there: the end of the file, a header of its own level or of one around it, the end of the
//   chunk around it, or the bytes a chunk around it holds behind its counted list.
//
// How the end of each chunk open around the walk is known decides what fits in it: an end
// where a trusted header or the end of the file stands is firm; an end that only fits (the
// chunk's size says so and nothing there says otherwise) gives way to a trusted nested chunk
// that runs past it; a chunk whose size was found to lie ends where the chunks it holds do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chunks.hpp"

// The most bytes the repair looks ahead of the walk: what the stream's buffer holds. It always
// sees at least half of that, where the file holds it: the buffer moves what is left of it to
// its front and reads more only once that is less, so each byte of the file is moved at most
// once on its way.
constexpr std::size_t kLookAhead = kStreamBufferSize;
constexpr std::size_t kLookAheadLeast = kLookAhead / 2;

// The bytes ahead of the walk, as far as the repair looks.
struct Ahead {
    std::uint64_t at = 0;    // the offset in the file of the first
    std::string_view bytes;
    bool endsFile = false;   // the file ends behind the last of them

    std::uint64_t End() const { return at + bytes.size(); }
    // The end of the file where the look reaches it, else the furthest offset there is.
    std::uint64_t FileEnd() const { return endsFile ? End() : UINT64_MAX; }
    bool Holds(std::uint64_t offset, std::uint64_t count) const { return offset >= at && offset + count <= End(); }
    const std::uint8_t* At(std::uint64_t offset) const { return reinterpret_cast<const std::uint8_t*>(bytes.data()) + (offset - at); }
};

// A chunk header in the look ahead.
struct HeaderIn {
    bool whole = false;  // its 8 bytes are in the look ahead
    std::uint32_t blockId = 0;
    std::int32_t size = 0;
};

inline HeaderIn HeaderAt(const Ahead& ahead, std::uint64_t offset) {
    if (!ahead.Holds(offset, kChunkHeaderSize)) return {};
    const std::uint8_t* p = ahead.At(offset);
    return HeaderIn{true, LoadDword(p), static_cast<std::int32_t>(LoadDword(p + 4))};
}

// Where the claimed end of a chunk at offset of size lies: before its header's end for a negative
// size.
constexpr std::uint64_t EndOf(std::uint64_t offset, std::int32_t size) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(offset) + kChunkHeaderSize + size);
}

// The place of a level among the levels: the top 0, the list of a PROG chunk 1, of a PTCH 2, of
// a LAYR 3. A chunk open at depth d (the top-level chunk at 0) holds the list of place d + 1.
constexpr std::size_t PlaceOf(Level level) { return static_cast<std::size_t>(level); }

// The level a known chunk belongs to, the file's header the top level's.
constexpr std::size_t PlaceOf(ChunkKind kind) { return PlaceOf(InfoOf(kind).level); }

// How the end of a chunk is known, or what stands where a chunk's size says it ends.
enum class EndIs : std::uint8_t {
    kFirm,       // a trusted header or the end of the file stands there
    kFitting,    // it fits, and nothing there says otherwise
    kByContent,  // nothing that may stand there does: the size lies, and the chunk ends where
                 // what it holds does
};

// A chunk open around the walk, as the rule sees it: one that holds a list (a PROG, PTCH or LAYR
// chunk), or the top-level chunk being read.
struct Around {
    ChunkKind kind = ChunkKind::kOther;
    std::uint64_t end = 0;   // where its size says it ends
    EndIs endIs = EndIs::kFitting;
    bool lastWanted = false; // its count wants no chunk behind the next one (PTCH, LAYR)
};

// The chunks open around the walk, outermost first, and what the file's header says.
struct Open {
    Around around[3];
    std::size_t depth = 0;                    // around[0, depth) are open
    std::uint64_t reportedEnd = UINT64_MAX;   // where the reported size ends; none: the furthest
    // The chunk that holds a list, last written inside around[depth - 1] (or at the top level)
    // with nothing written behind it, which a chunk of its list's kind found behind it opens
    // again: kOther where there is none.
    ChunkKind reopens = ChunkKind::kOther;
};

// Where a chunk of kind may stand: a chunk open holds its list, or the one last written may be
// opened again for it. The chunks deeper than its level end where it stands.
inline bool Placeable(const Open& open, ChunkKind kind, Open& within) {
    const std::size_t place = PlaceOf(kind);
    within = open;
    if (place <= open.depth) {
        for (std::size_t j = 0; j < place; ++j)
            if (InfoOf(open.around[j].kind).holds == ChunkKind::kOther) return false;
        within.depth = place;
        return true;
    }
    if (place != open.depth + 1 || open.reopens == ChunkKind::kOther || InfoOf(open.reopens).holds != kind) return false;
    within.around[open.depth] = Around{open.reopens, 0, EndIs::kByContent, false};
    within.depth = place;
    return true;
}

// The firm or fitting end that bounds a chunk of the list at place, from the chunks around it:
// the innermost one whose size was not found to lie. UINT64_MAX where none is (the top level).
inline std::uint64_t BoundOf(const Open& open, std::size_t place) {
    for (std::size_t j = place; j-- > 0;)
        if (open.around[j].endIs != EndIs::kByContent) return open.around[j].end;
    return UINT64_MAX;
}

// How a chunk of the list at place, ending at end, fits in what holds it. A chunk that runs past
// the end of the file runs past no end of a chunk around it that the file ends inside too: the
// file is cut there, or sizes claim too much, and the chunks around it are read as they are.
struct Fit {
    enum Kind : std::uint8_t { kFits, kPastFirm, kPastFile } kind = kFits;
    std::size_t givesWay = SIZE_MAX;  // the outermost chunk around it whose fitting end gives way
    std::uint64_t firmEnd = 0;        // for kPastFirm: the end it runs past, which it may not
};

inline Fit FitOf(const Ahead& ahead, const Open& open, std::size_t place, std::uint64_t end) {
    Fit fit;
    const bool pastFile = end > ahead.FileEnd();
    for (std::size_t j = place; j-- > 0;) {
        const Around& a = open.around[j];
        if (a.endIs == EndIs::kByContent) continue;
        if (end <= a.end) return fit;
        if (pastFile && a.end > ahead.FileEnd()) continue;
        if (a.endIs == EndIs::kFirm || pastFile) {
            fit.kind = Fit::kPastFirm;
            fit.firmEnd = a.end;
            return fit;
        }
        fit.givesWay = j;
    }
    if (pastFile) fit.kind = Fit::kPastFile;
    return fit;
}

// Whether an identifier is made of the characters an identifier is, as those of every chunk the
// walk knows are.
constexpr bool Printable(std::uint32_t blockId) {
    for (unsigned shift = 0; shift < 32; shift += 8) {
        const std::uint32_t c = blockId >> shift & 0xFFu;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// Whether two identifiers differ in one of their four bytes only.
constexpr bool OneByteApart(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t d = a ^ b;
    int bytes = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) bytes += (d >> shift & 0xFFu) != 0 ? 1 : 0;
    return bytes == 1;
}

// The walk of the top level along chunks that fit, from a chunk's end: what stands there as
// the top level reads it, unknown chunks passed by their sizes. The walk goes along one chain
// of chunks as it reads them, so the chain last found whole is kept, and each next chunk's end
// on it is known at once: the work follows the chunks of the file, not their number squared.
struct TopChain {
    std::uint64_t next = UINT64_MAX;  // the next end on the chain last walked, from which
    std::uint64_t firmUpTo = 0;       // it runs on, whole, as far as here
};

inline bool TopFollows(const Ahead& ahead, const Open& open, TopChain& chain, std::uint64_t end) {
    if (end == chain.next && end <= chain.firmUpTo) {
        const HeaderIn h = HeaderAt(ahead, end);
        const ChunkKind kind = KindOfId(h.blockId);
        chain.next = h.whole && h.size >= 0 && (kind == ChunkKind::kOther || PlaceOf(kind) != 0) ? EndOf(end, h.size) : UINT64_MAX;
        return true;
    }
    std::uint64_t first = UINT64_MAX;
    bool whole = false;
    for (;;) {
        if (end == ahead.FileEnd() || end == open.reportedEnd) {
            whole = true;
            break;
        }
        if (!ahead.Holds(end, kChunkHeaderSize)) {
            // The look ahead ends first, or the file ends inside the header: nothing says no.
            whole = !ahead.endsFile || end < ahead.FileEnd();
            break;
        }
        const HeaderIn h = HeaderAt(ahead, end);
        const ChunkKind kind = KindOfId(h.blockId);
        if (kind != ChunkKind::kOther && PlaceOf(kind) == 0) {
            whole = true;
            break;
        }
        // Any other header the top level reads as an unknown chunk, a nested one among them.
        if (h.size < 0) break;
        if (EndOf(end, h.size) > ahead.FileEnd()) {
            // A chunk the file ends inside is the cut's, where its identifier is one a chunk has
            // and it claims no more beyond the end of the file than the file holds.
            whole = Printable(h.blockId) && EndOf(end, h.size) - ahead.FileEnd() <= ahead.FileEnd();
            break;
        }
        end = EndOf(end, h.size);
        if (first == UINT64_MAX) first = end;
    }
    if (whole && first != UINT64_MAX) chain = TopChain{first, end};
    return whole;
}

// Whether the top level goes on at end, inside chunks of the list at place whose ends only fit:
// an unknown chunk of an identifier a chunk has stands there, whose size the top level bears
// out. The chunks around, which claim to go on, then end there.
inline bool TopResumesAt(const Ahead& ahead, const Open& open, TopChain& chain, std::size_t place, std::uint64_t end) {
    for (std::size_t j = 0; j < place && j < open.depth; ++j)
        if (open.around[j].endIs == EndIs::kFirm) return false;
    const HeaderIn h = HeaderAt(ahead, end);
    if (!h.whole || KindOfId(h.blockId) != ChunkKind::kOther || !Printable(h.blockId) || h.size < 0) return false;
    const std::uint64_t behind = EndOf(end, h.size);
    return behind <= ahead.FileEnd() && TopFollows(ahead, open, chain, behind);
}

// Whether the dump reads the header at end at the top level, soundly: every chunk around a
// chunk of the list at place that ends there ends there too, and the header's size fits in the
// file, and what stands at its end may stand there.
inline bool TopReadsAt(const Ahead& ahead, const Open& open, TopChain& chain, std::size_t place, std::uint64_t end) {
    for (std::size_t j = 0; j < place && j < open.depth; ++j)
        if (open.around[j].endIs == EndIs::kByContent || open.around[j].end != end) return false;
    const HeaderIn h = HeaderAt(ahead, end);
    if (!h.whole || h.size < 0 || EndOf(end, h.size) > ahead.FileEnd()) return false;
    return TopFollows(ahead, open, chain, EndOf(end, h.size));
}

// Whether end is the end of the reported size, and every chunk around a chunk of the list at
// place that ends there ends there too, by a size not found to lie.
inline bool EndsAtReported(const Open& open, std::size_t place, std::uint64_t end) {
    if (end != open.reportedEnd) return false;
    for (std::size_t j = 0; j < place && j < open.depth; ++j)
        if (open.around[j].endIs == EndIs::kByContent || open.around[j].end != end) return false;
    return true;
}

// What stands where a chunk of kind (kOther for an unknown one), in the list at place, ends: the
// rule's last part.
inline EndIs WhatStandsAt(const Ahead& ahead, const Open& open, TopChain& chain, std::size_t place, ChunkKind kind,
                          std::uint64_t end) {
    if (end == ahead.FileEnd()) return EndIs::kFirm;
    if (!ahead.Holds(end, kChunkHeaderSize)) {
        // Beyond the look ahead nothing can be said against it; a header the file ends inside
        // is the cut's, not the size's.
        return EndIs::kFitting;
    }
    const HeaderIn h = HeaderAt(ahead, end);
    const ChunkKind there = KindOfId(h.blockId);
    // A header the chunk around does not hold whole, by an end of its own, is no chunk of its: a
    // repair keeps none of its bytes behind that end, so nothing is said by them.
    const bool heldWhole = place == 0 || open.around[place - 1].endIs == EndIs::kByContent ||
                           end + kChunkHeaderSize <= open.around[place - 1].end;
    if (there != ChunkKind::kOther && heldWhole) {
        // One of the chunks it holds itself: its size ends among them. But not where every chunk
        // around ends there too and the top level reads it soundly, as the dump does, or ends
        // there at the end of the reported size, behind which the dump reads nothing.
        if (InfoOf(kind).holds != ChunkKind::kOther && PlaceOf(there) > place)
            return TopReadsAt(ahead, open, chain, place, end) || EndsAtReported(open, place, end) ? EndIs::kFitting : EndIs::kByContent;
        if (PlaceOf(there) <= place) return EndIs::kFirm;
    }
    // A header one byte from one that may stand there is that header, damaged: the size is
    // borne out by it, if not firmly.
    for (std::size_t j = 0; j < place && j < open.depth; ++j) {
        const ChunkKind listed = InfoOf(open.around[j].kind).holds;
        if (listed != ChunkKind::kOther && PlaceOf(listed) <= place && OneByteApart(h.blockId, InfoOf(listed).blockId))
            return EndIs::kFitting;
    }
    if (place == 0) return TopFollows(ahead, open, chain, end) ? EndIs::kFitting : EndIs::kByContent;
    const Around& holder = open.around[place - 1];
    // A chunk around it whose size runs past the end of the file says nothing of where the
    // chunks it holds end: it is read as one read by what it holds.
    if (holder.endIs != EndIs::kByContent && holder.end <= ahead.FileEnd()) {
        if (end == holder.end) return EndIs::kFitting;
        // Behind the last chunk of its list a chunk may hold bytes of its own: behind the last
        // its count wants, or fewer than a header, where no other chunk fits.
        if (end < holder.end && (holder.lastWanted || holder.end - end < kChunkHeaderSize)) return EndIs::kFitting;
        return EndIs::kByContent;
    }
    // The chunk around it is read by what it holds, and may hold a few bytes of its own behind
    // its list, fewer than a header: a header of a level around it, or the end of a chunk
    // around it, that stands behind those is borne out.
    for (std::uint64_t behind = 1; behind < kChunkHeaderSize; ++behind) {
        const std::uint64_t at = end + behind;
        for (std::size_t j = 0; j < place; ++j)
            if (open.around[j].endIs != EndIs::kByContent && open.around[j].end == at) return EndIs::kFitting;
        if (at == ahead.FileEnd()) return EndIs::kFitting;
        const HeaderIn next = HeaderAt(ahead, at);
        const ChunkKind nextKind = next.whole ? KindOfId(next.blockId) : ChunkKind::kOther;
        if (nextKind != ChunkKind::kOther && PlaceOf(nextKind) < place) return EndIs::kFitting;
        if (next.whole && nextKind == ChunkKind::kOther && TopResumesAt(ahead, open, chain, place, at)) return EndIs::kFitting;
    }
    // Where no chunk around it has an end of its own, the top level may go on there.
    for (std::size_t j = 0; j < place; ++j)
        if (open.around[j].endIs != EndIs::kByContent) return TopResumesAt(ahead, open, chain, place, end) ? EndIs::kFitting : EndIs::kByContent;
    return TopFollows(ahead, open, chain, end) ? EndIs::kFitting : EndIs::kByContent;
}

// Whether the header at offset, read as a chunk of kind, is trusted: the rule above. open
// holds the chunks around the walk where the header stands; those deeper than kind's level end
// there.
inline bool TrustedAs(const Ahead& ahead, const Open& open, TopChain& chain, std::uint64_t offset, const HeaderIn& h,
                      ChunkKind kind) {
    const std::size_t place = PlaceOf(kind);
    Open within;
    if (!Placeable(open, kind, within)) return false;
    const KindInfo& info = InfoOf(kind);
    if (h.size < info.head) return false;
    if ((kind == ChunkKind::kCPRT && h.size > kCopyrightLimit) || (kind == ChunkKind::kDATA && h.size > kDataLimit)) return false;
    const std::uint64_t recordEnd = offset + kChunkHeaderSize + static_cast<std::uint64_t>(info.head);
    if (recordEnd > ahead.FileEnd()) return false;
    const std::uint64_t end = EndOf(offset, h.size);
    if (FitOf(ahead, within, place, end).kind != Fit::kFits) return false;
    // Holders that give way are read by what they hold from here on.
    const Fit fit = FitOf(ahead, within, place, end);
    if (fit.givesWay != SIZE_MAX)
        for (std::size_t j = fit.givesWay; j < place; ++j)
            if (within.around[j].endIs == EndIs::kFitting) within.around[j].endIs = EndIs::kByContent;
    return WhatStandsAt(ahead, within, chain, place, kind, end) != EndIs::kByContent;
}

// The kind a header at offset is trusted as, where it is: by its identifier, or, where that
// differs in one byte only from the kind one of the open lists holds, that kind, the innermost
// first. kOther where it is trusted as none.
inline ChunkKind TrustedAt(const Ahead& ahead, const Open& open, TopChain& chain, std::uint64_t offset, bool mending) {
    const HeaderIn h = HeaderAt(ahead, offset);
    if (!h.whole) return ChunkKind::kOther;
    const ChunkKind kind = KindOfId(h.blockId);
    if (kind != ChunkKind::kOther) return TrustedAs(ahead, open, chain, offset, h, kind) ? kind : ChunkKind::kOther;
    if (!mending) return ChunkKind::kOther;
    for (std::size_t place = open.depth + 1; place > 0; --place) {
        const ChunkKind listed = InfoOf(place > open.depth ? open.reopens : open.around[place - 1].kind).holds;
        if (listed == ChunkKind::kOther || !OneByteApart(h.blockId, InfoOf(listed).blockId)) continue;
        return TrustedAs(ahead, open, chain, offset, h, listed) ? listed : ChunkKind::kOther;
    }
    return ChunkKind::kOther;
}

// Whether the four bytes at p are the identifier of a chunk the walk knows, or one byte from that
// of a kind an open list holds: the first look at a place where a trusted header may stand.
inline bool MayBeHeader(const Open& open, const std::uint8_t* p) {
    const std::uint32_t blockId = LoadDword(p);
    if (KindOfId(blockId) != ChunkKind::kOther) return true;
    for (std::size_t j = 0; j <= open.depth; ++j) {
        const ChunkKind listed = InfoOf(j < open.depth ? open.around[j].kind : open.reopens).holds;
        if (listed != ChunkKind::kOther && OneByteApart(blockId, InfoOf(listed).blockId)) return true;
    }
    return false;
}

// The first offset in [from, to) at which a header stands that is trusted, where open holds the
// chunks around the walk; UINT64_MAX where none does.
inline std::uint64_t FirstTrusted(const Ahead& ahead, const Open& open, TopChain& chain, std::uint64_t from, std::uint64_t to) {
    if (to > ahead.End()) to = ahead.End();
    for (std::uint64_t q = from; q + 4 <= to; ++q) {
        if (!MayBeHeader(open, ahead.At(q))) continue;
        if (TrustedAt(ahead, open, chain, q, true) != ChunkKind::kOther) return q;
    }
    return UINT64_MAX;
}

// The first offset in [from, to) at which a chunk of the top level may begin: a header trusted
// there, or an unknown chunk of an identifier a chunk has that the top level bears out.
inline std::uint64_t FirstAtTop(const Ahead& ahead, const Open& open, TopChain& chain, std::uint64_t from, std::uint64_t to) {
    if (to > ahead.End()) to = ahead.End();
    Open top = open;
    top.depth = 0;
    for (std::uint64_t q = from; q + 4 <= to; ++q) {
        const std::uint8_t* p = ahead.At(q);
        if (MayBeHeader(open, p) && TrustedAt(ahead, open, chain, q, true) != ChunkKind::kOther) return q;
        if (!Printable(LoadDword(p)) || KindOfId(LoadDword(p)) != ChunkKind::kOther) continue;
        const HeaderIn h = HeaderAt(ahead, q);
        if (!h.whole || h.size < 0 || EndOf(q, h.size) > ahead.FileEnd()) continue;
        if (TopFollows(ahead, top, chain, EndOf(q, h.size))) return q;
    }
    return UINT64_MAX;
}
