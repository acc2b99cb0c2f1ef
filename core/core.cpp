// The core's calls: each makes its workspace, opens its source and its sinks as the streams the
// walk, the builder and the repair read and write, runs them, and gives back what they came to.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "../dump/check.hpp"
#include "../dump/diff.hpp"
#include "../dump/dump.hpp"
#include "../dump/repair.hpp"
#include "../dump/set.hpp"
#include "../system/diagnostics.hpp"
#include "../system/output.hpp"
#include "../system/workspace.hpp"
#include "../writer/build.hpp"
#include "../writer/file.hpp"
#include "document.hpp"
#include "velmidor.hpp"

namespace velmidor {

Source FromBytes(std::string_view bytes, std::string name) {
    Source s;
    s.bytes = bytes;
    s.name = std::move(name);
    return s;
}

Source FromFile(std::FILE* file, std::string name) {
    Source s;
    s.file = file;
    s.name = std::move(name);
    return s;
}

Sink ToText(std::string& text) {
    Sink s;
    s.text = &text;
    return s;
}

Sink ToFile(std::FILE* file) {
    Sink s;
    s.file = file;
    return s;
}

namespace {

void PutToSink(void* to, const char* bytes, std::size_t count) {
    const Sink& sink = *static_cast<const Sink*>(to);
    if (sink.put != nullptr) sink.put(sink.to, bytes, count);
    else if (sink.text != nullptr) sink.text->append(bytes, count);
}

bool HasPut(const Sink& sink) { return sink.put != nullptr || sink.text != nullptr; }

#ifndef _WIN32
// Bytes in memory as a stream read front to back, and a sink as a stream written.
struct BytesCookie {
    std::string_view bytes;
    std::size_t next = 0;
};

ssize_t ReadCookie(void* cookie, char* to, std::size_t count) {
    auto* c = static_cast<BytesCookie*>(cookie);
    const std::size_t n = std::min(count, c->bytes.size() - c->next);
    std::memcpy(to, c->bytes.data() + c->next, n);
    c->next += n;
    return static_cast<ssize_t>(n);
}

// Bytes in memory can be read again from any place, so the modes that read a file twice (--set,
// --diff) read them where they are rather than through a scratch copy.
int SeekCookie(void* cookie, off_t* offset, int whence) {
    auto* c = static_cast<BytesCookie*>(cookie);
    const auto from = static_cast<off_t>(whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c->next : c->bytes.size());
    if (*offset < -from || *offset > static_cast<off_t>(c->bytes.size()) - from) {
        errno = EINVAL;
        return -1;
    }
    c->next = static_cast<std::size_t>(from + *offset);
    *offset = static_cast<off_t>(c->next);
    return 0;
}

ssize_t WriteCookie(void* cookie, const char* from, std::size_t count) {
    PutToSink(cookie, from, count);
    return static_cast<ssize_t>(count);
}
#endif

// The stream a source is read through, open for the call.
struct Input {
    std::FILE* file = nullptr;
    int openError = 0;
    bool owned = false;
#ifndef _WIN32
    BytesCookie cookie;
#endif

    explicit Input(const Source& source) {
        if (source.file != nullptr || source.openError != 0) {
            file = source.file;
            openError = source.openError;
            return;
        }
        owned = true;
#ifdef _WIN32
        // No stream on memory here: the bytes go through a scratch file.
        file = std::tmpfile();
        if (file != nullptr && (std::fwrite(source.bytes.data(), 1, source.bytes.size(), file) != source.bytes.size() ||
                                std::fseek(file, 0, SEEK_SET) != 0)) {
            (void)std::fclose(file);
            file = nullptr;
        }
#else
        cookie.bytes = source.bytes;
        file = fopencookie(&cookie, "r", cookie_io_functions_t{ReadCookie, nullptr, SeekCookie, nullptr});
#endif
        if (file == nullptr) openError = errno != 0 ? errno : ENOMEM;
    }
    ~Input() {
        if (owned && file != nullptr) (void)std::fclose(file);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
};

// The stream the lines for standard error are written to, open for the call: the sink's own
// file, or one that hands them to the sink.
struct Lines {
    const Sink& sink;
    std::FILE* file = nullptr;
    bool owned = false;

    explicit Lines(const Sink& s) : sink(s) {
        if (!HasPut(sink)) {
            file = sink.file;
            return;
        }
        owned = true;
#ifdef _WIN32
        file = std::tmpfile();
#else
        file = fopencookie(const_cast<Sink*>(&sink), "w", cookie_io_functions_t{nullptr, WriteCookie, nullptr, nullptr});
#endif
    }
    // Hands the sink what is left.
    void Close() {
        if (!owned || file == nullptr) return;
#ifdef _WIN32
        if (std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            char piece[4096];
            std::size_t n = 0;
            while ((n = std::fread(piece, 1, sizeof piece, file)) != 0) PutToSink(const_cast<Sink*>(&sink), piece, n);
        }
#endif
        (void)std::fclose(file);
        file = nullptr;
    }
    ~Lines() { Close(); }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
};

// A call's own workspace, this thread's while the call lasts. Its buffers are not cleared, only
// its output started, with no sink: every other part of it is started by what uses it
// (StartStream, StartWriter, the builder and the check) before it is read.
struct Call {
    std::unique_ptr<Workspace> work{new Workspace};
    WorkspaceScope scope{*work};

    Call() {
        SetOutputSink(nullptr);
        work->checkLinesInJson = false;
    }
};

template <typename Tell>
Told TellWith(const Source& source, const Sink& out, const Sink& diagnostics, Tell&& tell) {
    Call call;
    Input in(source);
    Lines lines(diagnostics);
    if (HasPut(out)) SetOutputPut(PutToSink, const_cast<Sink*>(&out));
    else SetOutputSink(out.file);
    Told told;
    told.status = tell(in.file, source.name.c_str(), in.openError, lines.file);
    told.written = FlushOutput();
    told.writeError = told.written ? 0 : currentOutput->error;
    SetOutputSink(nullptr);
    return told;
}

// What writes a file from an input: the builder, the repair, the edit, each with what it is given;
// unchanged set by a repair that changed nothing.
using Write = int (*)(std::FILE* in, const char* name, FileWriter& out, std::FILE* diagnostics, const void* given, bool& unchanged);

Written WriteWith(const Source& source, Write write, const void* given) {
    Call call;
    Input in(source);
    Written written;
    {
        const Sink sink = ToText(written.lines);
        Lines lines(sink);
        if (in.file == nullptr) {
            TellSystemFailure(lines.file, "open", source.name.c_str(), in.openError);
            written.status = 2;
        } else {
            FileWriter out;
            StartWriterInMemory(out, written.bytes);
            bool unchanged = false;
            written.status = write(in.file, source.name.c_str(), out, lines.file, given, unchanged);
        }
        lines.Close();
    }
    if (written.status != 0) written.bytes.clear();
    return written;
}

WrittenTo WriteToWith(const Source& source, int fd, const Sink& diagnostics, Write write, const void* given) {
    Call call;
    Input in(source);
    Lines lines(diagnostics);
    WrittenTo written;
    FileWriter out;
    StartWriter(out, fd);
    written.status = in.file != nullptr ? write(in.file, source.name.c_str(), out, lines.file, given, written.unchanged) : 2;
    if (in.file == nullptr) TellSystemFailure(lines.file, "open", source.name.c_str(), in.openError);
    written.length = Position(out);
    if (written.status == 2 && out.failed) written.writeError = out.error;
    return written;
}

// A line of --check --json read back: a finding's members, or the file's own.
struct CheckLine {
    Finding finding;
    bool ofTheFile = false;  // the line with the status
    std::int64_t errors = 0;
    std::int64_t warnings = 0;
    std::string failure;
    std::string reason;
    std::string key;
    bool inFailure = false;

    bool Number(std::uint64_t n) {
        if (key == "offset" && !inFailure) finding.offset = n;
        else if (key == "row") finding.row = static_cast<std::uint32_t>(n);
        else if (key == "errors") errors = static_cast<std::int64_t>(n);
        else if (key == "warnings") warnings = static_cast<std::int64_t>(n);
        else if (key == "status") ofTheFile = true;
        return true;
    }
    bool Null() { return true; }
    bool Bool(bool) { return true; }
    bool Int(int n) { return Number(static_cast<std::uint64_t>(n)); }
    bool Uint(unsigned n) { return Number(n); }
    bool Int64(std::int64_t n) { return Number(static_cast<std::uint64_t>(n)); }
    bool Uint64(std::uint64_t n) { return Number(n); }
    bool Double(double) { return true; }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return true; }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        const std::string value(text, length);
        if (inFailure && key == "what") failure = value;
        else if (inFailure && key == "reason") reason = value;
        else if (key == "level") finding.level = value;
        else if (key == "text") finding.text = value;
        return true;
    }
    bool StartObject() {
        inFailure = key == "failure";
        return true;
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        key.assign(text, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        inFailure = false;
        return true;
    }
    bool StartArray() { return true; }
    bool EndArray(rapidjson::SizeType) { return true; }
};

int BuildWith(std::FILE* in, const char* name, FileWriter& out, std::FILE* diagnostics, const void* fit, bool&) {
    return BuildFFF(in, name, out, diagnostics, *static_cast<const bool*>(fit) ? Sizes::kFitted : Sizes::kAsGiven);
}

int RepairWith(std::FILE* in, const char* name, FileWriter& out, std::FILE* diagnostics, const void*, bool& unchanged) {
    return RepairFFF(in, name, out, diagnostics, unchanged);
}

int SetWith(std::FILE* in, const char* name, FileWriter& out, std::FILE* diagnostics, const void* edits, bool&) {
    return SetFFF(in, name, *static_cast<const std::vector<std::string>*>(edits), out, diagnostics);
}

}  // namespace

Told Dump(const Source& source, const Sink& out, const Sink& diagnostics) {
    return TellWith(source, out, diagnostics, [](std::FILE* in, const char* name, int openError, std::FILE* err) {
        PrintBanner();
        return TellFFF(Telling::kText, in, name, openError, err);
    });
}

Told Json(const Source& source, const Sink& out, const Sink& diagnostics) {
    return TellWith(source, out, diagnostics, [](std::FILE* in, const char* name, int openError, std::FILE* err) {
        return TellFFF(Telling::kJson, in, name, openError, err);
    });
}

Told Check(const Source& source, CheckForm form, const Sink& out, const Sink& diagnostics) {
    const Telling how = form == CheckForm::kList ? Telling::kCheckList : form == CheckForm::kJson ? Telling::kCheckJson : Telling::kCheck;
    return TellWith(source, out, diagnostics, [how](std::FILE* in, const char* name, int openError, std::FILE* err) {
        return TellFFF(how, in, name, openError, err);
    });
}

Findings CheckFindings(const Source& source, const Sink& diagnostics) {
    std::string text;
    Findings result;
    const Told told = Check(source, CheckForm::kJson, ToText(text), diagnostics);
    result.status = told.status;
    std::string path;
    EscapeControls(source.name, [&](std::string_view piece) { path += piece; });
    // Each line of --check --json, read back: the findings, then the file's own line.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
        start = end == std::string::npos ? text.size() : end + 1;
        CheckLine read;
        rapidjson::MemoryStream stream(line.data(), line.size());
        rapidjson::Reader reader;
        if (reader.Parse(stream, read).IsError()) continue;
        if (read.ofTheFile) {
            result.errors = read.errors;
            result.warnings = read.warnings;
            result.failure = read.failure;
            result.reason = read.reason;
            continue;
        }
        Finding& f = read.finding;
        result.lines += path + ":" + std::to_string(f.offset) + ": " + f.level + ": " + f.text + "\n";
        result.findings.push_back(std::move(f));
    }
    if (result.failure == "open") result.lines = path + ": error: cannot be opened: " + result.reason + "\n";
    else if (result.findings.empty()) result.lines = path + ": ok\n";
    return result;
}

Written Build(const Source& document, bool fit) { return WriteWith(document, BuildWith, &fit); }

Written Repair(const Source& source) { return WriteWith(source, RepairWith, nullptr); }

Written Set(const Source& source, const std::vector<std::string>& edits) { return WriteWith(source, SetWith, &edits); }

WrittenTo BuildTo(const Source& document, int fd, const Sink& diagnostics, bool fit) {
    return WriteToWith(document, fd, diagnostics, BuildWith, &fit);
}

WrittenTo RepairTo(const Source& source, int fd, const Sink& diagnostics) { return WriteToWith(source, fd, diagnostics, RepairWith, nullptr); }

WrittenTo SetTo(const Source& source, const std::vector<std::string>& edits, int fd, const Sink& diagnostics) {
    return WriteToWith(source, fd, diagnostics, SetWith, &edits);
}

Told Diff(const Source& a, const Source& b, DiffForm form, const Sink& out, const Sink& diagnostics) {
    Call call;
    Input first(a);
    Input second(b);
    Lines lines(diagnostics);
    if (HasPut(out)) SetOutputPut(PutToSink, const_cast<Sink*>(&out));
    else SetOutputSink(out.file);
    Told told;
    if (first.file == nullptr || second.file == nullptr) {
        const Source& failed = first.file == nullptr ? a : b;
        TellSystemFailure(lines.file, "open", failed.name.c_str(), first.file == nullptr ? first.openError : second.openError);
        told.status = 2;
    } else {
        told.status = DiffFFF(first.file, a.name.c_str(), second.file, b.name.c_str(),
                              form == DiffForm::kJson ? ::DiffForm::kJson : ::DiffForm::kText, lines.file);
    }
    told.written = FlushOutput();
    told.writeError = told.written ? 0 : currentOutput->error;
    SetOutputSink(nullptr);
    return told;
}

Document Read(const Source& source, const Sink& diagnostics) {
    Call call;
    Input in(source);
    Lines lines(diagnostics);
    Document doc;
    // Room for the items of a bank of waves, nearly every bank's largest part, where the size is known.
    if (source.file == nullptr) doc.items.reserve(source.bytes.size() / 2 + 64);
    doc.status = ReadInto(doc, in.file, source.name.c_str(), in.openError, lines.file);
    return doc;
}

}  // namespace velmidor
