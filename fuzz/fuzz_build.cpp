// libFuzzer entry for the builder: any bytes as the document, read by the same code the
// program runs. Beyond what the sanitizers catch, it checks that every document is either
// built (status 0) or refused (status 1), never anything else in memory, and that a file built
// is told again by --json as a document that the builder turns into the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dump/dump.hpp"
#include "system/output.hpp"
#include "writer/build.hpp"

namespace {

// Builds document in memory; the file, or nothing with status 1.
int Build(const std::string& document, std::string& file) {
    static char none = 0;
    std::FILE* doc = fmemopen(document.empty() ? &none : const_cast<char*>(document.data()), document.size(), "rb");
    if (doc == nullptr) std::abort();
    FileWriter out;
    StartWriterInMemory(out, file);
    const int status = BuildFFF(doc, "fuzz.json", out, nullptr);
    if (std::fclose(doc) != 0) std::abort();
    return status;
}

std::string Json(const std::string& file) {
    static char none = 0;
    std::FILE* in = fmemopen(file.empty() ? &none : const_cast<char*>(file.data()), file.size(), "rb");
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* sink = open_memstream(&text, &length);
    if (in == nullptr || sink == nullptr) std::abort();
    SetOutputSink(sink);
    (void)TellFFF(Telling::kJson, in, "fuzz.fff", 0, nullptr);
    if (!FlushOutput()) std::abort();
    SetOutputSink(nullptr);
    if (std::fclose(in) != 0 || std::fclose(sink) != 0) std::abort();
    std::string document(text, length);
    std::free(text);
    return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string file;
    const int status = Build(std::string(reinterpret_cast<const char*>(data), size), file);
    if (status != 0 && status != 1) std::abort();
    if (status == 0) {
        std::string again;
        if (Build(Json(file), again) != 0 || again != file) std::abort();
    }
    return 0;
}
