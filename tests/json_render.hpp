// Turns a JSON document of velmidor --json back into the text dump, and the JSON lines of
// velmidor --check --json back into the check's lines, written from docs/json.md alone: if the
// text it makes is the program's, byte for byte, the JSON holds all the text says. Used by the
// tests and the fuzzer; the JSON is read by nlohmann's parser.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace jsonrender {

using json = nlohmann::ordered_json;

// The bytes of a text from the file: each character is the byte of the same number.
inline std::string BytesOf(const json& text) {
    const std::string utf8 = text.get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            // U+0080 to U+00FF take two bytes in UTF-8: the lead byte gives the top two bits, the
            // next one the low six. C3 A9 becomes 3 << 6 | 29 in hex, the byte E9.
            bytes += static_cast<char>((c & 0x03u) << 6 | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu));
        } else {
            throw std::runtime_error("a character above U+00FF in a text from the file");
        }
    }
    return bytes;
}

// The four characters of a chunk identifier as the dump prints it: one little-endian number.
inline unsigned long IdentifierValue(const json& chunk) {
    const std::string name = BytesOf(chunk.at("chunk"));
    if (name.size() != 4) throw std::runtime_error("a chunk identifier of other than 4 characters");
    unsigned long value = 0;
    // Going from the last character to the first leaves the first one in the lowest byte: "ABCD"
    // gives 44434241 in hex.
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(name[i]);
    return value;
}

// A text without a NUL stays whole: find then gives npos, and substr takes all there is.
inline std::string UpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

// printf with the numbers of a document: 16-bit fields print as their 16-bit pattern in hex.
template <typename... A>
std::string Format(const char* format, A... args) {
    // A formatted piece must fit in 511 characters and the closing NUL; longer texts such as names
    // are joined with + instead.
    char text[512];
    const int n = std::snprintf(text, sizeof text, format, args...);
    return std::string(text, static_cast<std::size_t>(n));
}
// The mask keeps a negative number to four digits: -1 prints as FFFF, where Hex would give
// FFFFFFFF.
inline unsigned Bits16(const json& v) { return static_cast<unsigned>(v.get<long>()) & 0xFFFFu; }
inline unsigned Hex(const json& v) { return static_cast<unsigned>(v.get<long>()); }
inline int Dec(const json& v) { return v.get<int>(); }

// The format needs two unsigned conversions, major first. Callers choose the padding: %04X fills
// with zeros, %4X with spaces.
inline std::string Id(const json& id, const char* format) {
    return Format(format, Bits16(id.at("major")), Bits16(id.at("minor")));
}

// The note has no line break at its end, so what is rendered next goes on in the same line unless
// it starts with a break itself. It prints count even where the skip also has "present".
inline void RenderSkip(const json& chunk, std::string& out) {
    if (chunk.contains("skip")) out += Format("... skipping %ld bytes.", chunk.at("skip").at("count").get<long>());
}

// Each pair is followed by a space, the last one too, and the caller ends the line. An empty list
// adds nothing.
inline void RenderPoints(const json& list, std::string& out) {
    for (const json& point : list.at("points")) out += Format("%03X:%03X ", Hex(point.at(0)), Hex(point.at(1)));
}

inline void RenderENVP(const json& chunk, std::string& out) {
    const json& e = chunk.at("envp");
    const json& h = e.at("h");
    out += "\nENVP: " + Id(e.at("id"), "%04X:%04X") +
           Format(", Envp=%02X, Flgs=%02X, Mode=%02X, Index=%02X\n", Hex(h.at("num_envelopes")), Hex(h.at("flags")),
                  Hex(h.at("mode")), Hex(h.at("index_type")));
    int number = 0;
    // The envelopes are numbered by their place in the list, from 0. The num_envelopes of the
    // header is printed above but does not steer this loop, so the two may differ.
    for (const json& r : chunk.at("envelopes")) {
        out += Format(" %2d: Att=%04X, Rel=%04X, SusO=%04X, SusR=%04X, RelR=%04X, Hi=%02X, Pad=%02X.\n", number++,
                      Bits16(r.at("nattack")), Bits16(r.at("nrelease")), Hex(r.at("sustain_offset")),
                      Hex(r.at("sustain_rate")), Hex(r.at("release_rate")), Hex(r.at("hirange")), Hex(r.at("pad")));
        out += "    Attack : ";
        RenderPoints(r.at("attack"), out);
        out += "\n    Release: ";
        RenderPoints(r.at("release"), out);
        out += "\n";
    }
}

// A chunk in the place of a nested one: the note for a wrong identifier, or the chunk.
inline bool RenderUnexpected(const json& chunk, std::string& out) {
    if (!chunk.contains("expected")) return false;
    const std::string expected = chunk.at("expected").get<std::string>();
    // The spelling "byt", the uneven leading spaces and the one comma belong to the text that is
    // compared byte for byte, so they must stay as they are. An expected value other than PTCH or
    // LAYR takes the WAVE wording.
    const char* format = expected == "PTCH"   ? " - expecting PTCH but blockId=%08lX.\n"
                         : expected == "LAYR" ? "  - expecting LAYR byt blockId=%08lX.\n"
                                              : "   - expecting WAVE, but blockId=%08lX.\n";
    out += Format(format, IdentifierValue(chunk));
    return true;
}

inline void RenderWave(const json& chunk, int number, std::string& out) {
    const json& w = chunk.at("wave");
    // Read as unsigned long to match %08lX: a size of 4294967295 prints as FFFFFFFF.
    auto d = [&](const char* key) { return w.at(key).get<unsigned long>(); };
    out += Format("   WAVE %02X: ", static_cast<unsigned>(number)) + Id(w.at("id"), "%04X:%04X") + "\n";
    out += Format("            Size=%08lX, Start=%08lX, LoopS=%08lX, LoopE=%08lX, MStart=%08lX\n", d("size"),
                  d("start"), d("loopstart"), d("loopend"), d("m_start"));
    out += Format("            SamRat=%08lX, Att=%02X, Lo=%02X, Hi=%02X, Fmt=%02X, MFmt=%02X, Data ", d("sample_ratio"),
                  Hex(w.at("attenuation")), Hex(w.at("low_note")), Hex(w.at("high_note")), Hex(w.at("format")),
                  Hex(w.at("m_format"))) +
           Id(w.at("data_id"), "%04X:%04X") + "\n";
    RenderSkip(chunk, out);
}

// Depth and sweep go through Bits16 because they may be negative: a depth of -2 prints as FFFE.
inline std::string Lfo(const char* name, const json& lfo) {
    return Format("          %s: Freq=%04X, Depth=%04X, Sweep=%04X, Shape=%02X, Delay=%02X\n", name, Hex(lfo.at("freq")),
                  Bits16(lfo.at("depth")), Bits16(lfo.at("sweep")), Hex(lfo.at("shape")), Hex(lfo.at("delay")));
}

inline void RenderLayer(const json& chunk, int number, std::string& out) {
    const json& l = chunk.at("layer");
    out += Format("  LAYR %02X:  ", static_cast<unsigned>(number)) + Id(l.at("id"), "%04X:%04X") +
           Format("  Waws=%02X, Flg=%02X, Hi=%02X, Lo=%02X\n", Hex(l.at("nwaves")), Hex(l.at("flags")),
                  Hex(l.at("high_range")), Hex(l.at("low_range")));
    out += Format("          Pan=%02X, Pfrq=%02X, VMod=%02X, Att=%02X, FrS=%04X\n", Hex(l.at("pan")),
                  Hex(l.at("pan_freq_scale")), Hex(l.at("velocity_mode")), Hex(l.at("attenuation")),
                  Bits16(l.at("freq_scale")));
    out += Format("          FrC=%02X, LEv=%02X, PEnv=", Hex(l.at("freq_center")), Hex(l.at("layer_event"))) +
           Id(l.at("penv"), "%04X:%04X") + ", VEnv=" + Id(l.at("venv"), "%04X:%04X") + "\n";
    out += Lfo("Tremolo", l.at("tremolo")) + Lfo("Vibrato", l.at("vibrato"));
    // Counts the waves that are rendered, not the entries: a chunk with a wrong identifier gets
    // its note and no number, so the waves around it are still numbered 00, 01 and so on.
    int wave = 0;
    for (const json& w : chunk.at("waves"))
        if (!RenderUnexpected(w, out)) RenderWave(w, wave++, out);
    // The layer's own skip is told after all its waves, behind the text of the last one.
    RenderSkip(chunk, out);
}

inline void RenderPatch(const json& chunk, std::string& out) {
    const json& p = chunk.at("patch");
    out += " PTCH: " + Id(p.at("id"), "%04X:%04X") +
           Format("  Lrs=%04X, Lmod=%02X, ExM=%02X, ExG=%04X\n", Bits16(p.at("nlayers")), Hex(p.at("layer_mode")),
                  Hex(p.at("exclusion_mode")), Bits16(p.at("exclusion_group")));
    out += Format("      Ef1=%02X, Ef1d=%02X, Ef2=%02X, Ef2d=%02X, Bnk=%02X, Prg=%02X\n", Hex(p.at("effect1")),
                  Hex(p.at("effect1_depth")), Hex(p.at("effect2")), Hex(p.at("effect2_depth")), Hex(p.at("bank")),
                  Hex(p.at("program")));
    // Layers are numbered from 0 again in each patch, and as with waves an unexpected chunk does
    // not use up a number.
    int layer = 0;
    for (const json& l : chunk.at("layers"))
        if (!RenderUnexpected(l, out)) RenderLayer(l, layer++, out);
    RenderSkip(chunk, out);
}

// Tells one chunk of the top level and, through RenderPatch and RenderLayer, what is nested in it.
// A PTCH, LAYR or WAVE found at this level has no branch of its own and is told as an unknown
// item.
inline void RenderChunk(const json& chunk, std::string& out) {
    const std::string name = BytesOf(chunk.at("chunk"));
    if (name == "CPRT") {
        out += "\nCPRT: Copyright '" + UpToNul(BytesOf(chunk.at("text"))) + "'.\n";
    } else if (name == "DATA") {
        const json& id = chunk.at("disk_id");
        // Here the numbers are padded with spaces: a major of 1 prints as three spaces and a 1.
        out += "\nDATA: " + Format("diskId.Major=%4X, diskId.Minor=%4X", Bits16(id.at("major")), Bits16(id.at("minor"))) +
               ", fileDat=" + UpToNul(BytesOf(chunk.at("name"))) + "\n";
    } else if (name == "ENVP") {
        RenderENVP(chunk, out);
    } else if (name == "PROG") {
        const json& p = chunk.at("program");
        out += "\nPROG: " + Id(p.at("id"), "%4X:%4X") +
               Format(", version %d.%d\n", Dec(p.at("version").at("major")), Dec(p.at("version").at("minor")));
        for (const json& patch : chunk.at("patches"))
            if (!RenderUnexpected(patch, out)) RenderPatch(patch, out);
    } else {
        out += Format("Unknown item ID:%08lX.\n", IdentifierValue(chunk));
    }
    RenderSkip(chunk, out);
}

// The byte ranges of the file a document of version 2 accounts for, in the order it tells them:
// the file header, then each chunk's header, records, texts, point lists and byte runs, the
// error's header and the rest. For a document of the whole file they tile it.
struct ByteRange {
    // Offsets count from the start of the file. The name in what serves the message of TilingFault
    // and takes no part in the comparison.
    std::uint64_t offset;
    std::uint64_t length;
    std::string what;
};

// Adds up the bytes of a list of hex texts, two digits to a byte: "0500" counts as 2, and an empty
// list as 0. Lower-case digits are refused, as is an odd number of digits.
inline std::uint64_t HexLength(const json& texts) {
    std::uint64_t length = 0;
    for (const json& text : texts) {
        const std::string hex = text.get<std::string>();
        if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789ABCDEF") != std::string::npos)
            throw std::runtime_error("bytes that are not two upper-case hexadecimal digits each: " + hex.substr(0, 16));
        length += hex.size() / 2;
    }
    return length;
}

// A record of whole bytes, or the bytes of it that "present" says the file held.
inline std::uint64_t Held(const json& record, std::uint64_t whole) {
    // Without "present" the record counts in full, so a wave gives 37; with a "present" of 10 it
    // gives 10.
    return record.contains("present") ? record.at("present").get<std::uint64_t>() : whole;
}

inline void AddRange(std::vector<ByteRange>& ranges, std::uint64_t offset, std::uint64_t length, const std::string& what) {
    ranges.push_back(ByteRange{offset, length, what});
}

inline void AddRecord(std::vector<ByteRange>& ranges, const json& record, std::uint64_t whole, const std::string& what) {
    AddRange(ranges, record.at("offset").get<std::uint64_t>(), Held(record, whole), what);
}

inline void AddSkip(std::vector<ByteRange>& ranges, const json& chunk) {
    if (!chunk.contains("skip")) return;
    const json& skip = chunk.at("skip");
    // As in Held, "present" takes precedence over count. The hex texts must add up to exactly this
    // number, or the document contradicts itself and the check below throws.
    const std::uint64_t held = skip.contains("present") ? skip.at("present").get<std::uint64_t>() : skip.at("count").get<std::uint64_t>();
    if (HexLength(skip.at("bytes")) != held) throw std::runtime_error("a skip whose bytes are not the bytes it passes over");
    AddRange(ranges, skip.at("offset").get<std::uint64_t>(), held, "skip");
}

inline void AddPoints(std::vector<ByteRange>& ranges, const json& list) {
    // A point counts as 4 bytes, and partial is one hex text of two digits a byte: 3 points and a
    // partial of "0102" make 14 bytes. A list without either still adds a range of length 0, whose
    // offset TilingFault checks too.
    const std::uint64_t partial = list.contains("partial") ? list.at("partial").get<std::string>().size() / 2 : 0;
    AddRange(ranges, list.at("offset").get<std::uint64_t>(), 4 * list.at("points").size() + partial, "points");
}

// Adds the ranges of a chunk and, by calling itself, of those nested in it. An empty expected
// means the top level; otherwise it names the one kind that may stand here, which is why each
// branch tests both the name and the level.
inline void AddChunk(std::vector<ByteRange>& ranges, const json& chunk, const std::string& expected) {
    const std::uint64_t offset = chunk.at("offset").get<std::uint64_t>();
    AddRange(ranges, offset, Held(chunk, 8), "header");
    const std::string name = BytesOf(chunk.at("chunk"));
    // A chunk of the wrong kind counts with its header alone. Its skip is not looked at either, so
    // bytes behind that header must be covered by another range.
    if (chunk.contains("expected") || (!expected.empty() && name != expected)) return;
    if (name == "CPRT" && expected.empty()) {
        // The whole text counts, with its NUL and whatever follows, although the dump prints it
        // only up to the NUL.
        AddRange(ranges, offset + 8, BytesOf(chunk.at("text")).size(), "text");
    } else if (name == "DATA" && expected.empty()) {
        const json& id = chunk.at("disk_id");
        AddRecord(ranges, id, 4, "disk_id");
        // The name has no offset of its own, so it is placed right behind the bytes held of the
        // id: with the id at 16 it starts at 20, or at 18 if only 2 bytes were present.
        AddRange(ranges, id.at("offset").get<std::uint64_t>() + Held(id, 4), BytesOf(chunk.at("name")).size(), "name");
    } else if (name == "ENVP" && expected.empty()) {
        AddRecord(ranges, chunk.at("envp"), 8, "envp");
        for (const json& envelope : chunk.at("envelopes")) {
            AddRecord(ranges, envelope, 12, "envelope");
            AddPoints(ranges, envelope.at("attack"));
            AddPoints(ranges, envelope.at("release"));
        }
    } else if (name == "PROG" && expected.empty()) {
        AddRecord(ranges, chunk.at("program"), 8, "program");
        for (const json& patch : chunk.at("patches")) AddChunk(ranges, patch, "PTCH");
    } else if (name == "PTCH" && expected == "PTCH") {
        AddRecord(ranges, chunk.at("patch"), 20, "patch");
        for (const json& layer : chunk.at("layers")) AddChunk(ranges, layer, "LAYR");
    } else if (name == "LAYR" && expected == "LAYR") {
        AddRecord(ranges, chunk.at("layer"), 44, "layer");
        for (const json& wave : chunk.at("waves")) AddChunk(ranges, wave, "WAVE");
    } else if (name == "WAVE" && expected == "WAVE") {
        AddRecord(ranges, chunk.at("wave"), 37, "wave");
    }
    // Nested chunks come first and the skip last, because TilingFault takes the ranges in list
    // order and does not sort them.
    AddSkip(ranges, chunk);
}

// Each part is added if the document has its key, in file order, so a document for a file that
// could not be opened may give an empty list.
inline std::vector<ByteRange> ByteRanges(const json& document) {
    std::vector<ByteRange> ranges;
    if (document.contains("reported_size")) AddRange(ranges, 0, 8, "file header");
    if (document.contains("chunks"))
        for (const json& chunk : document.at("chunks")) AddChunk(ranges, chunk, "");
    if (document.contains("error")) {
        const json& error = document.at("error");
        // An error with an offset covers the part of a chunk header that was read: 4 bytes for the
        // identifier and 4 for the size. With the identifier alone at 8, the range ends at 12,
        // where the rest begins.
        if (error.contains("offset"))
            AddRange(ranges, error.at("offset").get<std::uint64_t>(), (error.contains("chunk") ? 4 : 0) + (error.contains("size") ? 4 : 0), "error");
    }
    if (document.contains("rest")) {
        const json& rest = document.at("rest");
        AddRange(ranges, rest.at("offset").get<std::uint64_t>(), HexLength(rest.at("bytes")), "rest");
    }
    return ranges;
}

// Where the ranges leave a gap or overlap, or do not end at size; empty if they tile the file.
inline std::string TilingFault(const std::vector<ByteRange>& ranges, std::uint64_t size) {
    // Holds the end of the ranges passed so far, which must be the start of the next. After 0 to 8
    // and 8 to 16, a range at 20 is a gap and one at 12 an overlap; both are reported at the first
    // place they occur.
    std::uint64_t at = 0;
    for (const ByteRange& r : ranges) {
        if (r.offset != at)
            return "the " + r.what + " at " + std::to_string(r.offset) + " does not begin where the one before it ends, at " + std::to_string(at);
        at += r.length;
    }
    // With no ranges at all, only a size of 0 passes.
    return at == size ? std::string() : "the ranges end at " + std::to_string(at) + ", the file at " + std::to_string(size);
}

// The text dump of the file the document tells, the banner aside.
inline std::string RenderText(const json& document) {
    // The path and the error's text are used as they stand, not through BytesOf: they are UTF-8
    // and may hold characters above U+00FF, such as U+FFFD, on which BytesOf would throw. A
    // document without reported_size has no opening line and may consist of the error alone.
    std::string out;
    if (document.contains("reported_size"))
        out += "Dump of file '" + document.at("path").get<std::string>() + "' reported size = " +
               std::to_string(document.at("reported_size").get<long>()) + "\n";
    if (document.contains("chunks"))
        for (const json& chunk : document.at("chunks")) RenderChunk(chunk, out);
    if (document.contains("end")) out += ".\n";
    if (document.contains("error")) out += document.at("error").at("text").get<std::string>() + "\n";
    return out;
}

// The check of one file told by velmidor --check --json: its lines as --check prints them for a
// path without control characters, its status, and each finding's row and text.
struct CheckTold {
    std::string text;
    int status = -1;
    std::vector<std::pair<int, std::string>> findings;
};

// Whether the keys of object are names, in that order.
inline bool KeysAre(const json& object, const std::vector<std::string>& names) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys == names;
}

// The lines of the check of one file: a line for each finding, then the file's line, last.
inline CheckTold RenderCheck(const std::string& lines) {
    CheckTold told;
    long errors = 0;
    long warnings = 0;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        if (end == std::string::npos) throw std::runtime_error("a line without its line break");
        if (told.status != -1) throw std::runtime_error("a line behind the file's line");
        const json line = json::parse(lines.substr(at, end - at));
        at = end + 1;
        const std::string path = line.at("path").get<std::string>();
        if (line.contains("offset")) {
            if (!KeysAre(line, {"path", "offset", "level", "row", "text"})) throw std::runtime_error("a finding's keys: " + line.dump());
            const std::string level = line.at("level").get<std::string>();
            if (level == "error") ++errors;
            else if (level == "warning") ++warnings;
            else throw std::runtime_error("a level that is neither error nor warning: " + level);
            const std::string text = line.at("text").get<std::string>();
            told.text += path + ":" + std::to_string(line.at("offset").get<std::uint64_t>()) + ": " + level + ": " + text + "\n";
            told.findings.emplace_back(line.at("row").get<int>(), text);
            continue;
        }
        const bool failure = line.contains("failure");
        std::vector<std::string> keys{"path", "status", "errors", "warnings"};
        if (failure) keys.emplace_back("failure");
        if (!KeysAre(line, keys)) throw std::runtime_error("a file's keys: " + line.dump());
        if (line.at("errors").get<long>() != errors || line.at("warnings").get<long>() != warnings)
            throw std::runtime_error("a file's counts that are not its findings': " + line.dump());
        told.status = line.at("status").get<int>();
        const bool openFailed = failure && line.at("failure").at("what") == "open";
        if (openFailed) told.text += path + ": error: cannot be opened: " + line.at("failure").at("reason").get<std::string>() + "\n";
        else if (!failure && errors == 0 && warnings == 0) told.text += path + ": ok\n";
    }
    if (told.status == -1) throw std::runtime_error("no line of the file");
    return told;
}

}  // namespace jsonrender
