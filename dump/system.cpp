#include "system.hpp"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwchar>
#endif

namespace {

ArgumentChar** arguments = nullptr;

#ifdef _WIN32
// The path is printed as UTF-8, the same bytes as on other systems, and the file is opened by
// its UTF-16 form, so a name in any script opens. A command line holds at most 32767 UTF-16
// units, and each makes at most 3 bytes of UTF-8.
constexpr std::size_t kLongestPath = 32767;
char utf8Text[3 * kLongestPath + 1];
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
#endif

}  // namespace

#ifdef _WIN32

void StartSystem(int, ArgumentChar** argv) {
    arguments = argv;
    // The output is the same bytes on every system; no "\r\n" translation.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

const char* ArgumentText(int index) {
    if (WideCharToMultiByte(CP_UTF8, 0, arguments[index], -1, utf8Text, sizeof utf8Text, nullptr, nullptr) == 0)
        utf8Text[0] = '\0';
    return utf8Text;
}

std::FILE* OpenArgument(int index) { return _wfopen(OpenablePath(arguments[index]), L"rb"); }

std::FILE* BinaryStandardInput() {
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

#else

void StartSystem(int, ArgumentChar** argv) { arguments = argv; }

const char* ArgumentText(int index) { return arguments[index]; }

// Opening a FIFO waits for its writer, and a signal may interrupt the wait: that is asked again.
std::FILE* OpenArgument(int index) {
    std::FILE* file = nullptr;
    do {
        file = std::fopen(arguments[index], "rb");
    } while (file == nullptr && errno == EINTR);
    return file;
}

std::FILE* BinaryStandardInput() { return stdin; }

#endif
