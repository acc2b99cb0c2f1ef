// A library the tests preload into the program (LD_PRELOAD) to make the system fail as it may
// where the program runs, each failure chosen by a variable of the environment:
//   VELMIDOR_SHIM_WRITES=interrupt  every other write to standard output or standard error is
//                                   interrupted by a signal before it writes anything (EINTR),
//                                   and the others write only half of what they are given
//   VELMIDOR_SHIM_ALARM_US=N        a signal every N microseconds, its handler installed without
//                                   SA_RESTART, so that a call that waits (opening a FIFO whose
//                                   writer is late) is interrupted
//   VELMIDOR_SHIM_CLOSE=fail        closing standard output closes it, then reports EIO, as a
//                                   file system that writes behind does
//   VELMIDOR_SHIM_CLOSE=interrupt   closing standard output closes it, then reports EINTR, as
//                                   a close a signal interrupts does on Linux
//   VELMIDOR_SHIM_DISK=full         every fwrite to a stream other than the standard ones, and
//                                   every pwrite, fails with ENOSPC once 4096 bytes have been
//                                   written, as on a disk that fills (glibc's stdio writes through
//                                   its own write, which a preloaded library cannot stand in for)
//   VELMIDOR_SHIM_FAIL=CALL:N:E,... the Nth call of CALL (counted from 1, "N+" for that one and
//                                   every one after) fails with errno E, a number; CALL is one of
//                                   mkstemp, pwrite, pread, fsync, close (of a file other than the
//                                   standard streams), rename, fchmod, fchown, lstat, unlink (and
//                                   unlinkat), ftruncate, stderr (a write to standard error). A
//                                   failed close has closed the file all the same, as on Linux;
//                                   the others do nothing
//   VELMIDOR_SHIM_EINTR=CALL,...    the first call of each CALL is interrupted by a signal before
//                                   it does anything (a close, having closed its file, as Linux
//                                   does)
//   VELMIDOR_SHIM_MALLOC_ABOVE=N    memory asked for in one piece of more than N bytes is
//                                   refused, as where the run is out of memory
//   VELMIDOR_SHIM_EXHAUSTED=1       with MALLOC_ABOVE: once a piece is refused, so is every
//                                   later one, and an exception cannot be had either (the C++
//                                   library ends the run with std::terminate), as where a limit
//                                   of the address space (ulimit -v) leaves no room at all
//   VELMIDOR_SHIM_MOVE=FROM:TO      the first fsync renames the folder FROM to TO first, as
//                                   where OUT's folder is moved while OUT is written
// The program is built with 64-bit file offsets, and so is this library: the headers then give
// pwrite, pread, ftruncate, lstat and mkstemp the names of their 64-bit forms, which are the
// ones the program calls.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

bool interruptWrites = false;
bool failClose = false;
bool interruptClose = false;
bool diskFull = false;
std::size_t mallocAbove = 0;
bool exhausted = false;
bool refusedOnce = false;
char moveFrom[4096];
char moveTo[4096];

bool Chosen(const char* name, const char* value) {
    const char* set = std::getenv(name);
    return set != nullptr && std::strcmp(set, value) == 0;
}

void Ignore(int) {}

// The calls that can be made to fail, and how many of each the program has made.
enum Call { kMkstemp, kPwrite, kPread, kFsync, kClose, kRename, kFchmod, kFchown, kLstat, kUnlink, kFtruncate, kStderr, kCalls };
const char* const kCallNames[kCalls] = {"mkstemp", "pwrite", "pread", "fsync", "close", "rename",
                                        "fchmod", "fchown", "lstat", "unlink", "ftruncate", "stderr"};
unsigned made[kCalls] = {};
// The failure chosen for each call: from which call on (0: none), whether only that one, errno.
unsigned failAt[kCalls] = {};
bool failOnward[kCalls] = {};
int failWith[kCalls] = {};
bool interruptFirst[kCalls] = {};

int CallNamed(const char* name, std::size_t length) {
    for (int c = 0; c < kCalls; ++c)
        if (std::strlen(kCallNames[c]) == length && std::strncmp(kCallNames[c], name, length) == 0) return c;
    return -1;
}

void ReadFailures(const char* set) {
    while (set != nullptr && *set != '\0') {
        const char* colon = std::strchr(set, ':');
        if (colon == nullptr) return;
        const int call = CallNamed(set, static_cast<std::size_t>(colon - set));
        char* end = nullptr;
        const unsigned long n = std::strtoul(colon + 1, &end, 10);
        const bool onward = *end == '+';
        if (onward) ++end;
        if (*end != ':') return;
        const long error = std::strtol(end + 1, &end, 10);
        if (call >= 0) {
            failAt[call] = static_cast<unsigned>(n);
            failOnward[call] = onward;
            failWith[call] = static_cast<int>(error);
        }
        set = *end == ',' ? end + 1 : nullptr;
    }
}

void ReadInterrupts(const char* set) {
    while (set != nullptr && *set != '\0') {
        const char* comma = std::strchr(set, ',');
        const std::size_t length = comma != nullptr ? static_cast<std::size_t>(comma - set) : std::strlen(set);
        const int call = CallNamed(set, length);
        if (call >= 0) interruptFirst[call] = true;
        set = comma != nullptr ? comma + 1 : nullptr;
    }
}

__attribute__((constructor)) void StartShim() {
    interruptWrites = Chosen("VELMIDOR_SHIM_WRITES", "interrupt");
    failClose = Chosen("VELMIDOR_SHIM_CLOSE", "fail");
    interruptClose = Chosen("VELMIDOR_SHIM_CLOSE", "interrupt");
    exhausted = Chosen("VELMIDOR_SHIM_EXHAUSTED", "1");
    if (const char* move = std::getenv("VELMIDOR_SHIM_MOVE"); move != nullptr && std::strchr(move, ':') != nullptr &&
                                                                std::strlen(move) < sizeof moveFrom) {
        const std::size_t colon = static_cast<std::size_t>(std::strchr(move, ':') - move);
        std::memcpy(moveFrom, move, colon);
        std::strcpy(moveTo, move + colon + 1);
    }
    diskFull = Chosen("VELMIDOR_SHIM_DISK", "full");
    ReadFailures(std::getenv("VELMIDOR_SHIM_FAIL"));
    ReadInterrupts(std::getenv("VELMIDOR_SHIM_EINTR"));
    if (const char* above = std::getenv("VELMIDOR_SHIM_MALLOC_ABOVE")) mallocAbove = std::strtoul(above, nullptr, 10);
    if (const char* interval = std::getenv("VELMIDOR_SHIM_ALARM_US")) {
        struct sigaction action {};
        action.sa_handler = Ignore;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGALRM, &action, nullptr);
        const long us = std::strtol(interval, nullptr, 10);
        const itimerval timer{{0, us}, {0, us}};
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether this call of call fails, and with which errno (set where it does).
bool Fails(Call call) {
    const unsigned n = ++made[call];
    if (interruptFirst[call] && n == 1) {
        errno = EINTR;
        return true;
    }
    if (failAt[call] != 0 && (n == failAt[call] || (failOnward[call] && n > failAt[call]))) {
        errno = failWith[call];
        return true;
    }
    return false;
}

// The disk fills: writes to files other than the standard streams fail once 4096 bytes went.
bool DiskFull(size_t count) {
    static size_t written = 0;
    if (written + count > 4096) {
        errno = ENOSPC;
        return true;
    }
    written += count;
    return false;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    if (fd == STDERR_FILENO && Fails(kStderr)) return -1;
    if ((fd == STDOUT_FILENO || fd == STDERR_FILENO) && interruptWrites) {
        static unsigned calls = 0;
        if (++calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        if (count > 1) count /= 2;
    }
    return real(fd, buffer, count);
}

extern "C" int fclose(FILE* stream) {
    static const auto real = Next<int (*)(FILE*)>("fclose");
    const bool standardOutput = stream == stdout;
    const int result = real(stream);
    if (standardOutput && (failClose || interruptClose)) {
        errno = failClose ? EIO : EINTR;
        return EOF;
    }
    return result;
}

extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    static const auto real = Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    if (diskFull && stream != stdout && stream != stderr && DiskFull(size * count)) return 0;
    return real(data, size, count, stream);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    if ((diskFull && fd > STDERR_FILENO && DiskFull(count)) || Fails(kPwrite)) return -1;
    return real(fd, buffer, count, offset);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    if (Fails(kPread)) return -1;
    return real(fd, buffer, count, offset);
}

extern "C" int mkstemp(char* pattern) {
    static const auto real = Next<int (*)(char*)>("mkstemp64");
    if (Fails(kMkstemp)) return -1;
    return real(pattern);
}

extern "C" int fsync(int fd) {
    static const auto real = Next<int (*)(int)>("fsync");
    if (moveFrom[0] != '\0') {
        static const auto move = Next<int (*)(const char*, const char*)>("rename");
        (void)move(moveFrom, moveTo);
        moveFrom[0] = '\0';
    }
    if (Fails(kFsync)) return -1;
    return real(fd);
}

extern "C" int close(int fd) {
    static const auto real = Next<int (*)(int)>("close");
    if (fd <= STDERR_FILENO) return real(fd);
    const int result = real(fd);
    if (Fails(kClose)) return -1;
    return result;
}

extern "C" int rename(const char* from, const char* to) {
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    if (Fails(kRename)) return -1;
    return real(from, to);
}

extern "C" int fchmod(int fd, mode_t mode) {
    static const auto real = Next<int (*)(int, mode_t)>("fchmod");
    if (Fails(kFchmod)) return -1;
    return real(fd, mode);
}

extern "C" int fchown(int fd, uid_t owner, gid_t group) {
    static const auto real = Next<int (*)(int, uid_t, gid_t)>("fchown");
    if (Fails(kFchown)) return -1;
    return real(fd, owner, group);
}

extern "C" int lstat(const char* path, struct stat* buffer) {
    static const auto real = Next<int (*)(const char*, struct stat*)>("lstat64");
    if (Fails(kLstat)) return -1;
    return real(path, buffer);
}

extern "C" int unlink(const char* path) {
    static const auto real = Next<int (*)(const char*)>("unlink");
    if (Fails(kUnlink)) return -1;
    return real(path);
}

extern "C" int unlinkat(int folder, const char* path, int flags) {
    static const auto real = Next<int (*)(int, const char*, int)>("unlinkat");
    if (Fails(kUnlink)) return -1;
    return real(folder, path, flags);
}

extern "C" int ftruncate(int fd, off_t length) {
    static const auto real = Next<int (*)(int, off_t)>("ftruncate64");
    if (Fails(kFtruncate)) return -1;
    return real(fd, length);
}

// Memory. dlsym itself may ask for memory before the C library's functions are known: that
// comes from a small buffer of the library's own, which is never given back.
namespace {

alignas(16) char early[8192];
std::size_t earlyUsed = 0;
void* (*realMalloc)(size_t) = nullptr;
void* (*realCalloc)(size_t, size_t) = nullptr;
void* (*realRealloc)(void*, size_t) = nullptr;
void (*realFree)(void*) = nullptr;
bool resolving = false;

void* Early(size_t size) {
    const std::size_t at = (earlyUsed + 15) & ~std::size_t{15};
    if (at + size > sizeof early) return nullptr;
    earlyUsed = at + size;
    std::memset(early + at, 0, size);
    return early + at;
}

bool IsEarly(const void* p) { return p >= early && p < early + sizeof early; }

bool Resolve() {
    if (realFree != nullptr) return true;
    if (resolving) return false;
    resolving = true;
    realMalloc = Next<void* (*)(size_t)>("malloc");
    realCalloc = Next<void* (*)(size_t, size_t)>("calloc");
    realRealloc = Next<void* (*)(void*, size_t)>("realloc");
    realFree = Next<void (*)(void*)>("free");
    resolving = false;
    return realFree != nullptr;
}

bool Refused(size_t size) {
    if (mallocAbove == 0 || (size <= mallocAbove && !(exhausted && refusedOnce))) return false;
    refusedOnce = true;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" void* malloc(size_t size) {
    if (!Resolve()) return Early(size);
    return Refused(size) ? nullptr : realMalloc(size);
}

extern "C" void* calloc(size_t count, size_t size) {
    if (!Resolve()) return Early(count * size);
    return Refused(count * size) ? nullptr : realCalloc(count, size);
}

extern "C" void* realloc(void* p, size_t size) {
    if (!Resolve() || IsEarly(p)) {
        void* moved = Resolve() ? realMalloc(size) : Early(size);
        if (moved != nullptr && p != nullptr)
            std::memcpy(moved, p, std::min<std::size_t>(size, static_cast<std::size_t>(early + sizeof early - static_cast<char*>(p))));
        return moved;
    }
    return Refused(size) ? nullptr : realRealloc(p, size);
}

extern "C" void free(void* p) {
    if (p == nullptr || IsEarly(p)) return;
    if (Resolve()) realFree(p);
}

// Where no memory is left, the C++ library finds none for an exception either, and its reserve
// for them may not have been had at the start: it ends the run.
extern "C" void* __cxa_allocate_exception(size_t size) noexcept {
    static const auto real = Next<void* (*)(size_t)>("__cxa_allocate_exception");
    if (exhausted && refusedOnce) std::terminate();
    return real(size);
}
