// velmidor FILE.fff: prints the contents and structure of one FFF file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwchar>
#endif

#include "dump.hpp"
#include "output.hpp"

namespace {

#ifdef _WIN32
// Windows hands the arguments over as UTF-16. The path is printed as UTF-8, the same bytes as
// on other systems, and the file is opened by its UTF-16 form, so a name in any script opens.
// A command line holds at most 32767 UTF-16 units, and each makes at most 3 bytes of UTF-8.
constexpr std::size_t kLongestPath = 32767;
const wchar_t* widePath = nullptr;
char utf8Path[3 * kLongestPath + 1];
wchar_t fullPath[kLongestPath + 1];
wchar_t prefixedPath[kLongestPath + 8];

// A path of 260 characters or more is opened by its full \\?\ form, which has no such limit;
// a path already in that form, or naming a device (\\.\), is opened as it stands.
const wchar_t* OpenablePath(const wchar_t* path) {
    if (std::wcslen(path) < MAX_PATH || std::wcsncmp(path, L"\\\\?\\", 4) == 0 || std::wcsncmp(path, L"\\\\.\\", 4) == 0)
        return path;
    const DWORD length = GetFullPathNameW(path, kLongestPath + 1, fullPath, nullptr);
    if (length == 0 || length > kLongestPath) return path;
    const bool unc = fullPath[0] == L'\\' && fullPath[1] == L'\\';
    std::wcscpy(prefixedPath, unc ? L"\\\\?\\UNC" : L"\\\\?\\");
    std::wcscat(prefixedPath, unc ? fullPath + 1 : fullPath);
    return prefixedPath;
}

std::FILE* OpenFFF(const char*) { return _wfopen(OpenablePath(widePath), L"rb"); }
#else
std::FILE* OpenFFF(const char* path) { return std::fopen(path, "rb"); }
#endif

// The whole run, with the one argument's path as typed (nullptr unless there is exactly one).
int Run(const char* path) {
    SetOutputSink(stdout);
    PrintBanner();

    int status = -1;
    if (path == nullptr) {
        PrintUsage();
    } else if (std::FILE* fffHandle = OpenFFF(path); fffHandle == nullptr) {
        const int error = errno;
        Print<"ERROR: Cannot open '%s'.\n">(std::string_view(path));
        // The lines on standard error are the last word: a failure to write them leaves
        // nothing to tell it on, and the status already says the run failed.
        (void)std::fprintf(stderr, "velmidor: cannot open '%s': %s\n", path, std::strerror(error));
    } else {
        status = DumpFFF(fffHandle, path, stderr);
        // Closing a file that was only read loses nothing, whatever it returns.
        (void)std::fclose(fffHandle);
    }

    // A dump that did not reach its reader must not end as a success. A read failure, told
    // above, comes first on standard error.
    if (!FlushOutput()) {
        (void)std::fprintf(stderr, "velmidor: cannot write the dump to standard output: %s\n", std::strerror(dumpOutput.error));
        return -1;
    }
    return status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    // The output is the same bytes on every system; no "\r\n" translation.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc == 2) {
        widePath = argv[1];
        if (WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, utf8Path, sizeof utf8Path, nullptr, nullptr) == 0)
            utf8Path[0] = '\0';
    }
    return Run(argc == 2 ? utf8Path : nullptr);
}
#else
int main(int argc, char* argv[]) { return Run(argc == 2 ? argv[1] : nullptr); }
#endif
