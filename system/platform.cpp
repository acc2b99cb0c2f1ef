#include "platform.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cwchar>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

// A console is what takes a console mode: _isatty is true of every character device, NUL too.
bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))), &mode) != 0;
}

// In the folder for temporary files (the C library's tmpfile makes its files in the root of the
// drive, which an ordinary user may not write to), deleted when closed.
std::FILE* CreateScratchFile() {
    static wchar_t path[MAX_PATH + 64];
    static unsigned made = 0;
    const DWORD folder = GetTempPathW(MAX_PATH, path);
    if (folder == 0 || folder > MAX_PATH) {
        errno = ENOENT;
        return nullptr;
    }
    std::swprintf(path + folder, 64, L"velmidor-%lu-%u.tmp", GetCurrentProcessId(), ++made);
    return _wfopen(path, L"w+bTD");
}

namespace {

wchar_t newFilePath[kLongestPath + 64];

}  // namespace

std::FILE* CreateNewFile(int index) {
    const wchar_t* path = arguments[index];
    std::size_t folder = std::wcslen(path);
    while (folder > 0 && path[folder - 1] != L'\\' && path[folder - 1] != L'/' && path[folder - 1] != L':') --folder;
    if (folder > kLongestPath) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    static unsigned made = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wmemcpy(newFilePath, path, folder);
        std::swprintf(newFilePath + folder, 64, L".velmidor-%lu-%u", GetCurrentProcessId(), ++made);
        const int fd = _wopen(newFilePath, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            newFilePath[0] = L'\0';
            return nullptr;
        }
        std::FILE* file = _wfdopen(fd, L"wb");
        if (file == nullptr) {
            const int error = errno;
            _close(fd);
            RemoveNewFile(nullptr);
            errno = error;
        }
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

bool ReplaceWithNewFile(std::FILE* file, int index) {
    bool ok = std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
    int error = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && MoveFileExW(newFilePath, OpenablePath(arguments[index]), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        ok = false;
        error = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    }
    if (!ok) {
        RemoveNewFile(nullptr);
        errno = error;
        return false;
    }
    newFilePath[0] = L'\0';
    return true;
}

void RemoveNewFile(std::FILE* file) {
    if (file != nullptr) (void)std::fclose(file);
    if (newFilePath[0] != L'\0') (void)_wunlink(newFilePath);
    newFilePath[0] = L'\0';
}

namespace {

void RemoveAndRaise(int signal) {
    if (newFilePath[0] != L'\0') (void)_wunlink(newFilePath);
    (void)std::signal(signal, SIG_DFL);
    (void)std::raise(signal);
}

}  // namespace

void RemoveNewFileOnSignals(bool on) {
    static void (*before[2])(int) = {};
    constexpr int kRemovingSignals[] = {SIGINT, SIGTERM};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!on) {
            (void)std::signal(kRemovingSignals[i], before[i]);
            continue;
        }
        before[i] = std::signal(kRemovingSignals[i], RemoveAndRaise);
        if (before[i] == SIG_IGN) (void)std::signal(kRemovingSignals[i], SIG_IGN);
    }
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

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

std::FILE* CreateScratchFile() { return std::tmpfile(); }

namespace {

// The new file's name, where a signal handler finds it; empty when there is none.
char newFilePath[4096 + 32];

}  // namespace

std::FILE* CreateNewFile(int index) {
    const char* path = arguments[index];
    const char* slash = std::strrchr(path, '/');
    const std::size_t folder = slash != nullptr ? static_cast<std::size_t>(slash - path) + 1 : 0;
    constexpr char kName[] = ".velmidor-XXXXXX";
    if (folder + sizeof kName > sizeof newFilePath) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(newFilePath, path, folder);
    std::memcpy(newFilePath + folder, kName, sizeof kName);
    const int fd = mkstemp(newFilePath);
    if (fd < 0) {
        newFilePath[0] = '\0';
        return nullptr;
    }
    // The mode of the file it replaces, or that of a new file: mkstemp's is for its owner alone.
    struct stat existing {};
    mode_t mode = 0;
    if (stat(path, &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        RemoveNewFile(nullptr);
        errno = error;
    }
    return file;
}

bool ReplaceWithNewFile(std::FILE* file, int index) {
    bool ok = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    int error = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(newFilePath, arguments[index]) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        RemoveNewFile(nullptr);
        errno = error;
        return false;
    }
    newFilePath[0] = '\0';
    return true;
}

void RemoveNewFile(std::FILE* file) {
    if (file != nullptr) (void)std::fclose(file);
    if (newFilePath[0] != '\0') (void)unlink(newFilePath);
    newFilePath[0] = '\0';
}

namespace {

// Only what may be done in a signal handler: unlink, then the signal again, as it would have
// ended the run.
void RemoveAndRaise(int signal) {
    if (newFilePath[0] != '\0') (void)unlink(newFilePath);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    (void)raise(signal);
}

constexpr int kRemovingSignals[] = {SIGINT, SIGTERM, SIGPIPE};
struct sigaction before[3];

}  // namespace

// A signal ignored when the run began (as nohup leaves SIGINT) stays ignored.
void RemoveNewFileOnSignals(bool on) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (!on) {
            sigaction(kRemovingSignals[i], &before[i], nullptr);
            continue;
        }
        sigaction(kRemovingSignals[i], nullptr, &before[i]);
        if (before[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveAndRaise;
        sigemptyset(&action.sa_mask);
        sigaction(kRemovingSignals[i], &action, nullptr);
    }
}

#endif
