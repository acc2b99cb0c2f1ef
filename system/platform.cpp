#include "platform.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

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
bool openAtStart[3] = {true, true, true};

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
    for (int fd = 0; fd < 3; ++fd) openAtStart[fd] = _get_osfhandle(fd) != -1;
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

bool StandardStreamWasOpen(int fd) { return fd < 0 || fd > 2 || openAtStart[fd]; }

void OccupyClosedStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (_get_osfhandle(fd) != -1) continue;
        const int null = _open("NUL", _O_RDWR | _O_BINARY);
        if (null >= 0 && null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
}

namespace {

// A console is what takes a console mode: _isatty is true of every character device, NUL too.
bool IsConsole(int fd) {
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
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

wchar_t newFilePath[kLongestPath + 64];
char newFileName[3 * (kLongestPath + 64) + 1];
const wchar_t* outPath = nullptr;

bool OpenScratch(OutFile& out) {
    out.scratch = CreateScratchFile();
    if (out.scratch == nullptr) return false;
    out.fd = _fileno(out.scratch);
    return true;
}

// Writes count bytes to fd whole.
bool WriteWhole(int fd, const char* bytes, std::size_t count) {
    while (count != 0) {
        const int n = _write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool OpenOut(OutFile& out, int index, const char*& problem) {
    out = OutFile{};
    const wchar_t* path = arguments[index];
    if (std::wcscmp(path, L"-") == 0) {
        out.kind = OutKind::kStandardOutput;
        if (IsConsole(1)) {
            problem = "it is a terminal";
            return false;
        }
        return OpenScratch(out);
    }
    struct _stat64 existing {};
    if (_wstat64(OpenablePath(path), &existing) == 0) {
        if ((existing.st_mode & _S_IFMT) == _S_IFDIR) {
            errno = EISDIR;
            return false;
        }
        if ((existing.st_mode & _S_IFMT) == _S_IFCHR) {
            out.kind = OutKind::kDevice;
            out.deviceFd = _wopen(OpenablePath(path), _O_WRONLY | _O_BINARY);
            if (out.deviceFd < 0) return false;
            if (IsConsole(out.deviceFd)) {
                _close(out.deviceFd);
                out.deviceFd = -1;
                problem = "it is a terminal";
                return false;
            }
            return OpenScratch(out);
        }
    } else if (errno != ENOENT) {
        return false;
    }
    std::size_t folder = std::wcslen(path);
    while (folder > 0 && path[folder - 1] != L'\\' && path[folder - 1] != L'/' && path[folder - 1] != L':') --folder;
    if (folder > kLongestPath) {
        errno = ENAMETOOLONG;
        return false;
    }
    static unsigned made = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wmemcpy(newFilePath, path, folder);
        std::swprintf(newFilePath + folder, 64, L".velmidor-%lu-%u", GetCurrentProcessId(), ++made);
        const int fd = _wopen(newFilePath, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            newFilePath[0] = L'\0';
            return false;
        }
        out.fd = fd;
        outPath = path;
        return true;
    }
    newFilePath[0] = L'\0';
    errno = EEXIST;
    return false;
}

bool WriteAt(int fd, std::uint64_t offset, const void* bytes, std::size_t count) {
    if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return false;
    return WriteWhole(fd, static_cast<const char*>(bytes), count);
}

bool TruncateAt(int fd, std::uint64_t length) {
    const errno_t error = _chsize_s(fd, static_cast<__int64>(length));
    if (error != 0) errno = error;
    return error == 0;
}

bool CommitOut(OutFile& out, std::uint64_t length) {
    if (out.kind == OutKind::kNewFile) {
        bool ok = _commit(out.fd) == 0;
        int error = errno;
        if (_close(out.fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        out.fd = -1;
        if (ok && MoveFileExW(newFilePath, OpenablePath(outPath), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
            ok = false;
            error = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
        }
        if (ok) newFilePath[0] = L'\0';
        errno = error;
        return ok;
    }
    const int to = out.kind == OutKind::kDevice ? out.deviceFd : 1;
    static char piece[1 << 16];
    if (_lseeki64(out.fd, 0, SEEK_SET) < 0) return false;
    for (std::uint64_t left = length; left != 0;) {
        const int n = _read(out.fd, piece, static_cast<unsigned>(std::min<std::uint64_t>(left, sizeof piece)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        if (!WriteWhole(to, piece, static_cast<std::size_t>(n))) return false;
        left -= static_cast<std::uint64_t>(n);
    }
    if (out.kind == OutKind::kDevice) {
        const int fd = out.deviceFd;
        out.deviceFd = -1;
        if (_close(fd) != 0) return false;
    }
    return true;
}

bool OutIsFile(const OutFile& out, std::FILE* file) {
    if (out.kind != OutKind::kNewFile || outPath == nullptr) return false;
    const HANDLE reading = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    const HANDLE target = CreateFileW(OpenablePath(outPath), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (reading == INVALID_HANDLE_VALUE || target == INVALID_HANDLE_VALUE) {
        if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool same = GetFileInformationByHandle(reading, &a) != 0 && GetFileInformationByHandle(target, &b) != 0 &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                      a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(target);
    return same;
}

bool AbandonOut(OutFile& out) {
    if (out.deviceFd >= 0) _close(out.deviceFd);
    if (out.scratch != nullptr) (void)std::fclose(out.scratch);
    else if (out.fd >= 0) _close(out.fd);
    out = OutFile{};
    if (newFilePath[0] == L'\0') return true;
    if (_wunlink(newFilePath) != 0 && errno != ENOENT) return false;
    newFilePath[0] = L'\0';
    return true;
}

const char* NewFileName() {
    if (WideCharToMultiByte(CP_UTF8, 0, newFilePath, -1, newFileName, sizeof newFileName, nullptr, nullptr) == 0)
        newFileName[0] = '\0';
    return newFileName;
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

void StartSystem(int, ArgumentChar** argv) {
    arguments = argv;
    for (int fd = 0; fd < 3; ++fd) openAtStart[fd] = fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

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

bool StandardStreamWasOpen(int fd) { return fd < 0 || fd > 2 || openAtStart[fd]; }

void OccupyClosedStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

namespace {

// The new file's name, where a signal handler finds it; empty when there is none.
char newFilePath[8192];
// Its folder, held open while the new file exists, and its name there: the file is removed
// through the folder, so that a folder renamed or moved meanwhile keeps no new file behind. -1
// where the folder could not be held (the file is then removed by its path).
int newFileFolder = -1;
const char* newFileBase = newFilePath;
// The file the new file takes the place of: OUT, or the file a symbolic link OUT leads to.
std::string outPath;

// A close that a signal interrupts has closed the descriptor all the same (on every system
// this runs on), so it is not asked again: another file may have its number by then.
bool CloseDescriptor(int fd) { return close(fd) == 0 || errno == EINTR; }

bool OpenScratch(OutFile& out) {
    out.scratch = std::tmpfile();
    if (out.scratch == nullptr) return false;
    out.fd = fileno(out.scratch);
    return true;
}

// Writes count bytes to fd whole, at its position.
bool WriteWhole(int fd, const char* bytes, std::size_t count) {
    while (count != 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// The folder part of path, its last slash included; empty for a name in the current folder.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows path through its symbolic links to the file they lead to, which may not exist yet.
// false, with errno, where a link cannot be read or the chain goes on too long.
bool FollowLinks(std::string& path, struct stat& existing, bool& exists) {
    for (int links = 0;; ++links) {
        int looked = 0;
        do {
            looked = lstat(path.c_str(), &existing);
        } while (looked != 0 && errno == EINTR);
        if (looked != 0) {
            if (errno != ENOENT) return false;
            exists = false;
            return true;
        }
        if (!S_ISLNK(existing.st_mode)) {
            exists = true;
            return true;
        }
        if (links == 40) {
            errno = ELOOP;
            return false;
        }
        char to[8192];
        ssize_t n = 0;
        do {
            n = readlink(path.c_str(), to, sizeof to);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) == sizeof to) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string target = to[0] == '/' ? std::string() : FolderOf(path);
        target.append(to, static_cast<std::size_t>(n));
        path = target;
    }
}

// A new file beside the file at path, with the mode (and, where the run may set them, the owner
// and group) of what stands there.
bool CreateNewFile(OutFile& out, const std::string& path, const struct stat* existing) {
    const std::string folder = FolderOf(path);
    constexpr char kName[] = ".velmidor-XXXXXX";
    if (folder.size() + sizeof kName > sizeof newFilePath) {
        errno = ENAMETOOLONG;
        return false;
    }
#ifdef O_PATH
    constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // no right to read it needed
#else
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    do {
        newFileFolder = open(folder.empty() ? "." : folder.c_str(), kFolderFlags);
    } while (newFileFolder < 0 && errno == EINTR);
    int fd = -1;
    do {
        std::memcpy(newFilePath, folder.data(), folder.size());
        std::memcpy(newFilePath + folder.size(), kName, sizeof kName);
        fd = mkstemp(newFilePath);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        newFilePath[0] = '\0';
        if (newFileFolder >= 0) (void)CloseDescriptor(newFileFolder);
        newFileFolder = -1;
        errno = error;
        return false;
    }
    newFileBase = newFilePath + folder.size();
    out.fd = fd;
    mode_t mode = 0;
    if (existing != nullptr) {
        mode = existing->st_mode & 07777;
        // Where the run may not give the file away, the group alone may still be kept. Set
        // before the mode, which a change of owner may clear the set-id bits of.
        // Only a refusal (EPERM; EINVAL for an owner this system's users do not hold) means the
        // run may not: any other failure is one of the system, and fails the run.
        if (existing->st_uid != geteuid() || existing->st_gid != getegid()) {
            int given = 0;
            do {
                given = fchown(fd, existing->st_uid, existing->st_gid);
            } while (given != 0 && errno == EINTR);
            if (given != 0 && errno != EPERM && errno != EINVAL) return false;
            if (given != 0) {
                do {
                    given = fchown(fd, static_cast<uid_t>(-1), existing->st_gid);
                } while (given != 0 && errno == EINTR);
                if (given != 0 && errno != EPERM && errno != EINVAL) return false;
            }
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    int changed = 0;
    do {
        changed = fchmod(fd, mode);
    } while (changed != 0 && errno == EINTR);
    return changed == 0;
}

}  // namespace

bool OpenOut(OutFile& out, int index, const char*& problem) {
    out = OutFile{};
    std::string path = arguments[index];
    if (path == "-") {
        out.kind = OutKind::kStandardOutput;
        if (!StandardStreamWasOpen(1)) {
            errno = EBADF;
            return false;
        }
        if (isatty(STDOUT_FILENO) != 0) {
            problem = "it is a terminal";
            return false;
        }
        return OpenScratch(out);
    }
    struct stat existing {};
    bool exists = false;
    if (!FollowLinks(path, existing, exists)) return false;
    if (exists && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // Written as it is, as cp writes a device or a FIFO: opened now, which waits for a FIFO's
        // reader, and written once the file is whole.
        out.kind = OutKind::kDevice;
        do {
            out.deviceFd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        } while (out.deviceFd < 0 && errno == EINTR);
        if (out.deviceFd < 0) return false;
        if (isatty(out.deviceFd) != 0) {
            (void)CloseDescriptor(out.deviceFd);
            out.deviceFd = -1;
            problem = "it is a terminal";
            return false;
        }
        return OpenScratch(out);
    }
    outPath = path;
    return CreateNewFile(out, path, exists ? &existing : nullptr);
}

bool WriteAt(int fd, std::uint64_t offset, const void* bytes, std::size_t count) {
    const auto* p = static_cast<const char*>(bytes);
    while (count != 0) {
        const ssize_t n = pwrite(fd, p, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TruncateAt(int fd, std::uint64_t length) {
    int cut = 0;
    do {
        cut = ftruncate(fd, static_cast<off_t>(length));
    } while (cut != 0 && errno == EINTR);
    return cut == 0;
}

bool CommitOut(OutFile& out, std::uint64_t length) {
    if (out.kind == OutKind::kNewFile) {
        int synced = 0;
        do {
            synced = fsync(out.fd);
        } while (synced != 0 && errno == EINTR);
        bool ok = synced == 0;
        int error = errno;
        if (!CloseDescriptor(out.fd) && ok) {
            ok = false;
            error = errno;
        }
        out.fd = -1;
        if (ok) {
            int renamed = 0;
            do {
                renamed = std::rename(newFilePath, outPath.c_str());
            } while (renamed != 0 && errno == EINTR);
            if (renamed != 0) {
                ok = false;
                error = errno;
            }
        }
        if (ok) newFilePath[0] = '\0';
        errno = error;
        return ok;
    }
    const int to = out.kind == OutKind::kDevice ? out.deviceFd : STDOUT_FILENO;
    static char piece[1 << 16];
    for (std::uint64_t at = 0; at < length;) {
        const ssize_t n = pread(out.fd, piece, static_cast<std::size_t>(std::min<std::uint64_t>(length - at, sizeof piece)),
                                static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // the scratch file holds less than was written to it
            return false;
        }
        if (!WriteWhole(to, piece, static_cast<std::size_t>(n))) return false;
        at += static_cast<std::uint64_t>(n);
    }
    if (out.kind == OutKind::kDevice) {
        const int fd = out.deviceFd;
        out.deviceFd = -1;
        if (!CloseDescriptor(fd)) return false;
    }
    return true;
}

bool OutIsFile(const OutFile& out, std::FILE* file) {
    if (out.kind != OutKind::kNewFile || outPath.empty()) return false;
    struct stat target {};
    struct stat reading {};
    return stat(outPath.c_str(), &target) == 0 && fstat(fileno(file), &reading) == 0 && target.st_dev == reading.st_dev &&
           target.st_ino == reading.st_ino;
}

bool AbandonOut(OutFile& out) {
    if (out.deviceFd >= 0) (void)CloseDescriptor(out.deviceFd);
    if (out.scratch != nullptr) (void)std::fclose(out.scratch);
    else if (out.fd >= 0) (void)CloseDescriptor(out.fd);
    out = OutFile{};
    bool removedAll = true;
    if (newFilePath[0] != '\0') {
        int removed = 0;
        do {
            removed = newFileFolder >= 0 ? unlinkat(newFileFolder, newFileBase, 0) : unlink(newFilePath);
        } while (removed != 0 && errno == EINTR);
        removedAll = removed == 0 || errno == ENOENT;
        if (removedAll) newFilePath[0] = '\0';
    }
    const int error = errno;
    if (newFileFolder >= 0) (void)CloseDescriptor(newFileFolder);
    newFileFolder = -1;
    errno = error;
    return removedAll;
}

const char* NewFileName() { return newFilePath; }

namespace {

// Only what may be done in a signal handler: unlink, then the signal again, as it would have
// ended the run.
void RemoveAndRaise(int signal) {
    if (newFilePath[0] != '\0') (void)(newFileFolder >= 0 ? unlinkat(newFileFolder, newFileBase, 0) : unlink(newFilePath));
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    (void)raise(signal);
}

constexpr int kRemovingSignals[] = {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT};
constexpr std::size_t kSignals = sizeof kRemovingSignals / sizeof kRemovingSignals[0];
struct sigaction before[kSignals];
struct sigaction fileSizeBefore;

}  // namespace

// A signal ignored when the run began (as nohup leaves SIGHUP) stays ignored.
void RemoveNewFileOnSignals(bool on) {
    for (std::size_t i = 0; i < kSignals; ++i) {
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
    // Past a file size limit, a write fails with EFBIG ("File too large"), told and cleaned up
    // as any failed write, rather than the signal ending the run with the new file left.
    if (on) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &fileSizeBefore);
    } else {
        sigaction(SIGXFSZ, &fileSizeBefore, nullptr);
    }
}

#endif

// ---- Files read more than once ----

#ifdef _WIN32
// Where a pipe or a console stands is undefined on Windows: only a file on a disk is taken back to
// a place.
bool CanSeek(std::FILE* file) {
    struct _stat64 state {};
    return _fstat64(_fileno(file), &state) == 0 && (state.st_mode & _S_IFMT) == _S_IFREG;
}

bool FilePosition(std::FILE* file, std::uint64_t& position) {
    const __int64 at = _ftelli64(file);
    if (at < 0) return false;
    position = static_cast<std::uint64_t>(at);
    return true;
}

bool SeekFile(std::FILE* file, std::uint64_t position) { return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0; }

std::FILE* NewScratchFile() { return CreateScratchFile(); }
#else
// A file on a disk and a block device are read again from any place, and so is a stream in
// memory, which has no descriptor but a place; a pipe, a FIFO or a terminal is not, whatever
// its place is told to be (under node, standard input on a pipe tells one).
bool CanSeek(std::FILE* file) {
    const int fd = fileno(file);
    if (fd < 0) return ftello(file) >= 0;
    struct stat state {};
    return fstat(fd, &state) == 0 && (S_ISREG(state.st_mode) || S_ISBLK(state.st_mode));
}

bool FilePosition(std::FILE* file, std::uint64_t& position) {
    const off_t at = ftello(file);
    if (at < 0) return false;
    position = static_cast<std::uint64_t>(at);
    return true;
}

bool SeekFile(std::FILE* file, std::uint64_t position) {
    if (position > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EINVAL;
        return false;
    }
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

std::FILE* NewScratchFile() { return std::tmpfile(); }
#endif
