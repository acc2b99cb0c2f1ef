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
//   VELMIDOR_SHIM_DISK=full         every fwrite to a stream other than the standard ones, and
//                                   every pwrite, fails with ENOSPC once 4096 bytes have been
//                                   written, as on a disk that fills (glibc's stdio writes through
//                                   its own write, which a preloaded library cannot stand in for)
#include <dlfcn.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool interruptWrites = false;
bool failClose = false;
bool diskFull = false;

bool Chosen(const char* name, const char* value) {
    const char* set = std::getenv(name);
    return set != nullptr && std::strcmp(set, value) == 0;
}

void Ignore(int) {}

__attribute__((constructor)) void StartShim() {
    interruptWrites = Chosen("VELMIDOR_SHIM_WRITES", "interrupt");
    failClose = Chosen("VELMIDOR_SHIM_CLOSE", "fail");
    diskFull = Chosen("VELMIDOR_SHIM_DISK", "full");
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

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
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
    if (standardOutput && failClose) {
        errno = EIO;
        return EOF;
    }
    return result;
}

// The disk fills: writes to files other than the standard streams fail once 4096 bytes went.
static bool DiskFull(size_t count) {
    static size_t written = 0;
    if (written + count > 4096) {
        errno = ENOSPC;
        return true;
    }
    written += count;
    return false;
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (diskFull && fd > STDERR_FILENO && DiskFull(count)) return -1;
    return real(fd, buffer, count, offset);
}

extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    static const auto real = Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    if (diskFull && stream != stdout && stream != stderr && DiskFull(size * count)) return 0;
    return real(data, size, count, stream);
}
