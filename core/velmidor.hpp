// velmidor: the program's core, for programs of their own. Each function tells, checks, builds or
// repairs one FFF file (or one document of --json) as the mode of the same name does, byte for
// byte, from a source of bytes into sinks. Nothing is kept between calls and nothing is shared
// between threads: each call makes the buffers it writes through, once, before its walk begins.
// A call never ends the program; every failure is in what it returns.
//
// Link with the static library: pkg-config --cflags --libs velmidor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace velmidor {

// What a call reads: a file already open, read from where it stands to its end, front to back
// (a pipe will do); or bytes in memory. name is the file's name in every text, as the command
// line takes the path as typed ("-" standard input). A file that could not be opened is told as
// the command line tells one: file nullptr, openError its errno.
struct Source {
    std::FILE* file = nullptr;
    std::string_view bytes;
    std::string name = "-";
    int openError = 0;
};

Source FromBytes(std::string_view bytes, std::string name = "-");
Source FromFile(std::FILE* file, std::string name);

// Where text goes: handed to put a piece at a time (with to), appended to text, or written to
// file (through its descriptor, past the stream's buffer, which must hold nothing). Nowhere when
// all are unset.
struct Sink {
    void (*put)(void* to, const char* bytes, std::size_t count) = nullptr;
    void* to = nullptr;
    std::string* text = nullptr;
    std::FILE* file = nullptr;
};

Sink ToText(std::string& text);
Sink ToFile(std::FILE* file);

// What a call that tells a file came to: the mode's status, and whether its output was written
// whole (writeError the errno of the write that failed, where not).
struct Told {
    int status = 0;
    bool written = true;
    int writeError = 0;
};

// The text dump, banner first, as `velmidor FILE`: 0 when the walk completed, -1 for a file that
// cannot be opened or read and for an unreadable header, -2 for an oversized CPRT or DATA chunk.
// A failure of the system goes to diagnostics in one line, "velmidor: cannot read 'NAME': ...".
Told Dump(const Source& source, const Sink& out, const Sink& diagnostics);

// The document of --json, one line; its status as the dump's.
Told Json(const Source& source, const Sink& out, const Sink& diagnostics);

// The check as --check tells one file, in one of its forms: its lines, the path alone where the
// status is not 0 (--list), or lines of JSON (--json). 0 no error, 1 errors, 2 not read.
enum class CheckForm : std::uint8_t { kLines, kList, kJson };
Told Check(const Source& source, CheckForm form, const Sink& out, const Sink& diagnostics);

// The check's findings as values: each one's offset, level ("error" or "warning"), the row of
// its message in docs/format.md's table and its text; the status and counts as --check --json's
// last line has them, and where the file could not be read, what failed.
struct Finding {
    std::uint64_t offset = 0;
    std::string level;
    std::uint32_t row = 0;
    std::string text;
};
struct Findings {
    int status = 0;
    std::int64_t errors = 0;
    std::int64_t warnings = 0;
    std::vector<Finding> findings;
    std::string failure;  // "open" or "read" where the file could not be, else empty
    std::string reason;   // the system's reason for it
    std::string lines;    // the lines --check prints for the file
};
Findings CheckFindings(const Source& source, const Sink& diagnostics);

// What the builder and the repair write: the status the mode ends with, the file's bytes where
// it is 0, and the lines the mode writes on standard error.
struct Written {
    int status = 0;
    std::string bytes;
    std::string lines;
};

// The FFF file --build writes from the document source holds: 0 written; 1 the document refused,
// in one line "velmidor: NAME:LINE:COLUMN: <path>: <what is wrong>"; 2 the document not read.
// With fit, as --build --fit: every size and count computed from what the document holds.
Written Build(const Source& document, bool fit = false);

// The sound file --repair writes from a damaged one, its changes a line each: 0 written, 1 not an
// FFF file at all, 2 not read.
Written Repair(const Source& source);

// The file --set writes from source with each edit made, an edit "PATH=VALUE" as the command line
// takes it (chunks[3].patches[0].layers[0].waves[0].wave.sample_ratio=48000): 0 written, 1 an
// edit refused, in one line "velmidor: <path>: <what is wrong>" each, 2 not read. A source that
// is no file on a disk is read through a scratch file, as a pipe is.
Written Set(const Source& source, const std::vector<std::string>& edits);

// The same, written to the file descriptor fd from its first byte on, as the command line writes
// OUT's new file or a scratch file, so that the call's memory stays flat whatever it writes; the
// lines go to diagnostics. length is the bytes written; where a write to fd failed, the status is
// 2 and writeError its errno, the failure left to the caller to tell (it knows what fd stands for).
struct WrittenTo {
    int status = 0;
    std::uint64_t length = 0;
    int writeError = 0;
    bool unchanged = false;  // a repair that changed nothing: the input came back byte for byte
};
WrittenTo BuildTo(const Source& document, int fd, const Sink& diagnostics, bool fit = false);
WrittenTo RepairTo(const Source& source, int fd, const Sink& diagnostics);
WrittenTo SetTo(const Source& source, const std::vector<std::string>& edits, int fd, const Sink& diagnostics);

// The differences of two banks, record by record, as --diff tells them: a line of text each, or
// (kJson) a line of JSON each. 0 the same, 1 they differ, 2 one could not be read.
enum class DiffForm : std::uint8_t { kText, kJson };
Told Diff(const Source& a, const Source& b, DiffForm form, const Sink& out, const Sink& diagnostics);

// The document of --json as a list of items, made straight from the walk, in the order of the
// document: an object or a list opened (kObject, kList) under its key, closed by its kEnd; a
// number (kNumber), a text (kText: a byte of the file a character, U+0000 to U+00FF) or a path
// (kPath: UTF-8) under its key. A key is empty inside a list. A text's bytes are
// texts[number, number + textLength).
struct Item {
    enum Kind : std::uint8_t { kObject, kList, kEnd, kNumber, kText, kPath };
    std::string_view key;
    std::int64_t number = 0;
    std::uint32_t textLength = 0;
    Kind kind = kEnd;
};
struct Document {
    int status = 0;
    std::vector<Item> items;
    std::string texts;
};
// The document of source, its status the dump's.
Document Read(const Source& source, const Sink& diagnostics);

}  // namespace velmidor
