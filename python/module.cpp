// The Python module velmidor: the core's calls (core/velmidor.hpp) as Python functions. A source
// is a path or bytes; each call runs the core without the GIL, on bytes it holds for the call,
// and turns what the core gives back into Python objects.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../core/velmidor.hpp"

namespace py = pybind11;

namespace {

// A source held for a call: a path's file opened, or the bytes of a buffer, which the buffer
// keeps from being resized while the call reads them.
struct HeldSource {
    velmidor::Source source;
    Py_buffer view{};
    bool viewed = false;
    std::FILE* file = nullptr;

    HeldSource(const py::object& from, const py::object& name) {
        if (PyUnicode_Check(from.ptr()) || PyObject_HasAttrString(from.ptr(), "__fspath__")) {
            const std::string path = py::str(py::module_::import("os").attr("fspath")(from));
            {
                py::gil_scoped_release released;
                file = std::fopen(path.c_str(), "rb");
            }
            if (file == nullptr) {
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, from.ptr());
                throw py::error_already_set();
            }
            source = velmidor::FromFile(file, path);
        } else {
            if (PyObject_GetBuffer(from.ptr(), &view, PyBUF_SIMPLE) != 0) {
                if (PyObject_CheckBuffer(from.ptr()) != 0) throw py::error_already_set();  // not contiguous
                PyErr_Clear();
                throw py::type_error("velmidor: a source is a path, bytes, a bytearray or a memoryview, not " +
                                     std::string(py::str(py::type::handle_of(from).attr("__name__"))));
            }
            viewed = true;
            source = velmidor::FromBytes(std::string_view(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len)));
        }
        if (!name.is_none()) source.name = py::str(name);
    }
    ~HeldSource() {
        if (file != nullptr) (void)std::fclose(file);
        if (viewed) PyBuffer_Release(&view);
    }
    HeldSource(const HeldSource&) = delete;
    HeldSource& operator=(const HeldSource&) = delete;
};

// The exit status of the command line for a status of the dump (-1 is 255, -2 is 254).
int ExitStatus(int status) { return status & 0xFF; }

struct Told {
    int status;
    py::bytes output;
    std::string lines;
};

struct Finding {
    std::uint64_t offset;
    std::string level;
    std::uint32_t row;
    std::string text;
};

struct Checked {
    int status;
    std::int64_t errors;
    std::int64_t warnings;
    std::vector<Finding> findings;
    py::bytes output;
    std::string lines;
};

struct Repaired {
    py::bytes bytes;
    std::vector<std::string> lines;
};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The objects of a document, made from its items; the keys made once each. The collector is
// held off while they are made: they hold no cycles, and it would walk them again and again.
py::object MakeObjects(const velmidor::Document& doc) {
    std::unordered_map<std::string_view, PyObject*> keys;
    // The last key met at each of a few places, by the address of its text, before the map.
    struct Recent {
        std::string_view text;
        PyObject* key = nullptr;
    };
    Recent recent[256];
    const auto key = [&](std::string_view k) -> PyObject* {
        Recent& r = recent[(reinterpret_cast<std::uintptr_t>(k.data()) >> 2) & 255];
        if (r.text.data() == k.data() && r.text.size() == k.size()) return r.key;
        auto [at, added] = keys.try_emplace(k, nullptr);
        if (added) {
            at->second = PyUnicode_FromStringAndSize(k.data(), static_cast<Py_ssize_t>(k.size()));
            if (at->second != nullptr) PyUnicode_InternInPlace(&at->second);
        }
        r = Recent{k, at->second};
        return at->second;
    };
    const int collecting = PyGC_Disable();
    std::vector<PyObject*> open;  // borrowed: each is held by the one around it, the first by root
    PyObject* root = nullptr;
    bool failed = false;
    const auto attach = [&](const velmidor::Item& item, PyObject* value) {
        if (value == nullptr) {
            failed = true;
            return;
        }
        if (open.empty()) {
            root = value;
            return;
        }
        PyObject* around = open.back();
        const int done = PyList_Check(around) ? PyList_Append(around, value) : PyDict_SetItem(around, key(item.key), value);
        Py_DECREF(value);
        if (done != 0) failed = true;
    };
    for (const velmidor::Item& item : doc.items) {
        if (failed) break;
        switch (item.kind) {
            case velmidor::Item::kObject:
            case velmidor::Item::kList: {
                PyObject* made = item.kind == velmidor::Item::kObject ? PyDict_New() : PyList_New(0);
                attach(item, made);
                if (made != nullptr) open.push_back(made);
                break;
            }
            case velmidor::Item::kEnd: open.pop_back(); break;
            case velmidor::Item::kNumber: attach(item, PyLong_FromLongLong(item.number)); break;
            case velmidor::Item::kText:
                attach(item, PyUnicode_DecodeLatin1(doc.texts.data() + item.number, item.textLength, nullptr));
                break;
            case velmidor::Item::kPath:
                attach(item, PyUnicode_DecodeUTF8(doc.texts.data() + item.number, item.textLength, "replace"));
                break;
        }
    }
    for (auto& [k, object] : keys) Py_XDECREF(object);
    if (collecting != 0) PyGC_Enable();
    if (failed) {
        Py_XDECREF(root);
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(root);
}

py::object Read(const py::object& source, const py::object& name) {
    HeldSource held(source, name);
    velmidor::Document doc;
    std::string lines;
    {
        py::gil_scoped_release released;
        doc = velmidor::Read(held.source, velmidor::ToText(lines));
    }
    return MakeObjects(doc);
}

// A refusal of the builder or the repair, raised as velmidor.Refused.
// The module's two types of its own, made once as it is imported, and kept as long as it is.
PyObject* refusedType = nullptr;
PyObject* asGivenType = nullptr;

[[noreturn]] void RaiseRefused(const std::string& line, const std::string& docName) {
    // "velmidor: DOC:LINE:COLUMN: <path>: <what is wrong>", or the repair's "velmidor: <what>".
    // Its first line; the edits of --set are refused a line each, "velmidor: <path>: <what>".
    const std::string rest = line.substr(0, line.find('\n'));
    std::string path;
    std::string message = rest.compare(0, 10, "velmidor: ") == 0 ? rest.substr(10) : rest;
    const std::string prefix = "velmidor: " + docName + ":";
    std::size_t columnEnd = std::string::npos;
    if (docName.empty()) {
        columnEnd = rest.compare(0, 10, "velmidor: ") == 0 ? 8 : std::string::npos;
    } else if (rest.compare(0, prefix.size(), prefix) == 0) {
        const std::size_t lineEnd = rest.find(':', prefix.size());
        if (lineEnd != std::string::npos) columnEnd = rest.find(": ", lineEnd + 1);
    }
    if (columnEnd != std::string::npos) {
        const std::string behind = rest.substr(columnEnd + 2);
        const std::size_t split = behind.find(": ");
        path = split == std::string::npos ? std::string() : behind.substr(0, split);
        message = split == std::string::npos ? behind : behind.substr(split + 2);
    }
    const std::string all = line.size() != 0 && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
    PyErr_SetObject(refusedType, py::make_tuple(path, message, all).ptr());
    throw py::error_already_set();
}

constexpr const char* kDocName = "<document>";

// A value as JSON text, as --build and --set read it.
std::string JsonText(const py::handle& value) {
    const py::object dumps = py::module_::import("json").attr("dumps");
    return py::str(dumps(value, py::arg("separators") = py::make_tuple(",", ":")));
}

// The bytes a call wrote; its lines, where it wrote them all the same, each a warning AsGiven.
py::bytes WrittenBytes(const velmidor::Written& written) {
    if (!written.lines.empty()) {
        const py::object warn = py::module_::import("warnings").attr("warn");
        for (const std::string& line : SplitLines(written.lines)) warn(line, py::handle(asGivenType), 3);
    }
    return py::bytes(written.bytes);
}

py::bytes Write(const py::object& doc, bool fit) {
    const std::string text = JsonText(doc);
    velmidor::Written written;
    {
        py::gil_scoped_release released;
        written = velmidor::Build(velmidor::FromBytes(text, kDocName), fit);
    }
    if (written.status == 1) RaiseRefused(written.lines, kDocName);
    if (written.status != 0) throw std::runtime_error(written.lines);
    return WrittenBytes(written);
}

py::bytes Set(const py::object& source, const py::dict& values, const py::object& name) {
    std::vector<std::string> edits;
    for (const auto& [path, value] : values) edits.push_back(std::string(py::str(path)) + "=" + JsonText(value));
    HeldSource held(source, name);
    velmidor::Written written;
    {
        py::gil_scoped_release released;
        written = velmidor::Set(held.source, edits);
    }
    if (written.status == 1) RaiseRefused(written.lines, "");
    if (written.status != 0) {
        PyErr_SetString(PyExc_OSError, written.lines.substr(0, written.lines.find('\n')).c_str());
        throw py::error_already_set();
    }
    return WrittenBytes(written);
}

Told Diff(const py::object& a, const py::object& b, bool json) {
    HeldSource first(a, py::none());
    HeldSource second(b, py::none());
    std::string output;
    std::string lines;
    velmidor::Told told;
    {
        py::gil_scoped_release released;
        told = velmidor::Diff(first.source, second.source, json ? velmidor::DiffForm::kJson : velmidor::DiffForm::kText,
                              velmidor::ToText(output), velmidor::ToText(lines));
    }
    return Told{told.status, py::bytes(output), lines};
}

Told Dump(const py::object& source, const py::object& name) {
    HeldSource held(source, name);
    std::string output;
    std::string lines;
    velmidor::Told told;
    {
        py::gil_scoped_release released;
        told = velmidor::Dump(held.source, velmidor::ToText(output), velmidor::ToText(lines));
    }
    return Told{ExitStatus(told.status), py::bytes(output), lines};
}

Checked Check(const py::object& source, const py::object& name) {
    HeldSource held(source, name);
    std::string lines;
    velmidor::Findings found;
    {
        py::gil_scoped_release released;
        found = velmidor::CheckFindings(held.source, velmidor::ToText(lines));
    }
    Checked checked{found.status, found.errors, found.warnings, {}, py::bytes(found.lines), lines};
    for (velmidor::Finding& f : found.findings) checked.findings.push_back(Finding{f.offset, f.level, f.row, std::move(f.text)});
    return checked;
}

Repaired Repair(const py::object& source, const py::object& name) {
    HeldSource held(source, name);
    velmidor::Written written;
    {
        py::gil_scoped_release released;
        written = velmidor::Repair(held.source);
    }
    if (written.status == 1) RaiseRefused(written.lines, held.source.name);
    if (written.status != 0) {
        PyErr_SetString(PyExc_OSError, SplitLines(written.lines).empty() ? "velmidor: the repair failed" : SplitLines(written.lines)[0].c_str());
        throw py::error_already_set();
    }
    return Repaired{py::bytes(written.bytes), SplitLines(written.lines)};
}

}  // namespace

PYBIND11_MODULE(velmidor, m) {
    m.doc() = R"(Read, check, build, edit, compare and repair FFF synthesizer banks.

The functions are those of the command line velmidor, each giving what its mode gives, byte for
byte: read (the document of --json, as Python objects), write (--build, --build --fit), dump (the
text dump), check (--check), set (--set), diff (--diff) and repair (--repair). A source is a path (str or os.PathLike) or the bytes of a
bank (bytes, bytearray, memoryview). The module keeps nothing between calls; each call runs
without the GIL while it reads, so threads may read banks side by side.)";

    refusedType = PyErr_NewExceptionWithDoc(
        "velmidor.Refused",
        "A document the builder refuses, or a file the repair cannot take as an FFF file.\n\n"
        "args: (path, message, line): the place in the document (for example 'chunks[3].wave.size'),\n"
        "what is wrong, and the whole line the command line writes on standard error.",
        PyExc_ValueError, nullptr);
    if (refusedType == nullptr) throw py::error_already_set();
    m.attr("Refused") = py::handle(refusedType);
    asGivenType = PyErr_NewExceptionWithDoc(
        "velmidor.AsGiven", "A size or count of a document written as given, which is not what the document holds.",
        PyExc_UserWarning, nullptr);
    if (asGivenType == nullptr) throw py::error_already_set();
    m.attr("AsGiven") = py::handle(asGivenType);

    py::class_<Told>(m, "Told", "What dump and diff give: the exit status, standard output's bytes, standard error's lines.")
        .def_readonly("status", &Told::status, "the exit status of the mode: 0, 255 or 254 for a dump, 0, 1 or 2 for a diff")
        .def_readonly("output", &Told::output, "what the mode prints, as bytes (a text of the file keeps its bytes)")
        .def_readonly("lines", &Told::lines, "the lines on standard error (a read that failed)");
    py::class_<Finding>(m, "Finding", "One finding of the check.")
        .def_readonly("offset", &Finding::offset, "the first byte that is wrong")
        .def_readonly("level", &Finding::level, "'error' or 'warning'")
        .def_readonly("row", &Finding::row, "the row of its message in docs/format.md's table")
        .def_readonly("text", &Finding::text, "the message")
        .def("__repr__", [](const Finding& f) {
            return "Finding(offset=" + std::to_string(f.offset) + ", level='" + f.level + "', row=" + std::to_string(f.row) + ", text=" +
                   std::string(py::repr(py::str(f.text))) + ")";
        });
    py::class_<Checked>(m, "Checked", "What check gives.")
        .def_readonly("status", &Checked::status, "0 no error, 1 errors, 2 the file could not be read")
        .def_readonly("errors", &Checked::errors)
        .def_readonly("warnings", &Checked::warnings)
        .def_readonly("findings", &Checked::findings, "the findings, in the order of their offsets")
        .def_readonly("output", &Checked::output, "the lines velmidor --check prints for the file, as bytes")
        .def_readonly("lines", &Checked::lines, "the lines on standard error");
    py::class_<Repaired>(m, "Repaired", "What repair gives.")
        .def_readonly("bytes", &Repaired::bytes, "the sound file")
        .def_readonly("lines", &Repaired::lines, "each change, a line as velmidor --repair tells it");

    m.def("read", &Read, py::arg("source"), py::kw_only(), py::arg("name") = py::none(),
          R"(The bank as Python objects: the document velmidor --json tells, its keys and values (docs/json.md).

name stands for the file in the document's "path" ("-" for bytes, the path as given for a path).)");
    m.def("write", &Write, py::arg("doc"), py::arg("fit") = false,
          R"(The bytes of the FFF file velmidor --build writes from the document doc (a dict, as read gives).

With fit, as --build --fit: every size and count computed from what the document holds. Raises
Refused where the builder refuses the document; a size or count given that is not what the
document holds is written as given, with a warning AsGiven.)");
    m.def("set", &Set, py::arg("source"), py::arg("values"), py::kw_only(), py::arg("name") = py::none(),
          R"(The bytes velmidor --set writes from source with each value set: values maps a path of the
document (as the refusals of write and the lines of diff name it, "chunks[0].text") to its new
value (a number, a str, a dict for a record). Every other byte is kept. Raises Refused where an
edit is refused (args: the first edit's path and message, and every line the command line writes).)");
    m.def("diff", &Diff, py::arg("a"), py::arg("b"), py::kw_only(), py::arg("json") = false,
          R"(How two banks differ, record by record, as velmidor --diff A B tells it (--diff --json with
json): a Told whose status is 0 for banks that hold the same, 1 where they differ, 2 where one
cannot be read, and whose output has a line for each difference.)");
    m.def("dump", &Dump, py::arg("source"), py::kw_only(), py::arg("name") = py::none(),
          "The text dump, as velmidor FILE prints it (velmidor - for bytes): a Told.");
    m.def("check", &Check, py::arg("source"), py::kw_only(), py::arg("name") = py::none(),
          "The check of the file, as velmidor --check tells it: a Checked.");
    m.def("repair", &Repair, py::arg("source"), py::kw_only(), py::arg("name") = py::none(),
          R"(The sound file velmidor --repair writes from a damaged one: a Repaired.

Raises Refused where the source is no FFF file at all, OSError where it cannot be read.)");
}
