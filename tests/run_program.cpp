#include "run_program.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// The emulator that runs the programs of a cross build, if any, as the start of a command.
const char* const kEmulator[] = {VELMIDOR_EMULATOR nullptr};

// The inverse of PathOf: the char8_t text is copied byte for byte into a plain string.
std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// With no emulator the list holds only its closing null, so the command starts with the program
// itself; otherwise the emulator's words come first and the program is their argument.
std::vector<std::string> ProgramCommand(const std::vector<std::string>& args) {
    std::vector<std::string> command;
    for (const char* const* e = kEmulator; *e != nullptr; ++e) command.emplace_back(*e);
    command.emplace_back(VELMIDOR_EXE);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// Going through u8string makes the bytes count as UTF-8; on Windows a path made from a plain
// string would be read in the active code page.
std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

TempDir::TempDir() {
    // Static, so each further folder takes the next number of one sequence seeded once per
    // process.
    static std::mt19937_64 random{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        // The name takes 14 characters, 16 hex digits and the closing zero, 31 of the 40 bytes.
        std::snprintf(name, sizeof name, "velmidor-test-%016llx", static_cast<unsigned long long>(random()));
        // False means the name already exists, so another is tried and no folder is ever shared;
        // other errors throw from here.
        if (std::filesystem::create_directory(base / name)) {
            path = Utf8Of(base / name);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of a destructor; the folder
    // is then left behind.
    std::filesystem::remove_all(PathOf(path), ignored);
}

void WriteBytes(const std::string& path, const fffbuild::Bytes& bytes) {
    std::ofstream out(PathOf(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check covers a failed open, a failed write and a failed flush, since each leaves the
    // stream in a failed state.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, not as an error, so callers that need the
// file must test for that.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::FILE* ScratchFile() {
#ifdef _WIN32
    // Static, so the folder lasts until the process exits, while the counter gives each scratch
    // file in it a name of its own.
    static const TempDir scratch;
    static unsigned made = 0;
    const std::string path = scratch.path + "/scratch-" + std::to_string(++made);
    // T asks for a short-lived file kept in memory where possible, and D deletes it when it is
    // closed.
    std::FILE* file = _wfopen(PathOf(path).c_str(), L"w+bTD");
#else
    std::FILE* file = std::tmpfile();
#endif
    if (file == nullptr) throw std::runtime_error("cannot make a scratch file");
    return file;
}

// An empty mode is left out of the command instead of being passed as an empty argument. The
// folder outlives the run, because RunVelmidor returns only after the program has ended.
RunResult DumpBytes(const fffbuild::Bytes& bytes, const std::string& mode) {
    const TempDir dir;
    WriteBytes(dir.path + "/t.fff", bytes);
    return RunVelmidor(mode.empty() ? std::vector<std::string>{"t.fff"} : std::vector<std::string>{mode, "t.fff"},
                       {.dir = dir.path});
}

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& utf8) { return PathOf(utf8).wstring(); }

std::wstring FullPath(const std::string& utf8) {
    const std::wstring path = Wide(utf8);
    std::wstring full(32768, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // On success the count leaves out the closing zero and is below the buffer's size; a count at
    // or above it is the room that would have been needed.
    if (n == 0 || n >= full.size()) throw std::runtime_error("cannot resolve " + utf8);
    full.resize(n);
    return full;
}

// One argument as the C runtime's parser takes it apart again: quoted, with a quote and the
// backslashes before a quote escaped.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote. One backslash and a quote become three
        // backslashes and a quote (2 * 1 + 1), while one backslash before a letter stays one.
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Backslashes at the end stand before the closing quote, so they are doubled: an argument
    // ending in one gets two, and the quote still closes it.
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

HANDLE OpenInherited(const std::wstring& path, bool write, DWORD disposition) {
    // The TRUE makes the handle inheritable, without which the child could not use it as a
    // standard stream.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE h = CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a standard stream for the program");
    return h;
}

}  // namespace

bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and that of Windows does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool HaveFaultShim() { return false; }

RunResult RunVelmidor(const std::vector<std::string>& args, const RunOptions& options) {
    if (options.stackLimit != 0 || options.openFilesLimit != 0)
        throw std::runtime_error("no limit can be set for a Windows program");
    if (options.faultShim || !options.environment.empty())
        throw std::runtime_error("no library is preloaded into a Windows program");
    const TempDir scratch;
    const std::string outPath = options.stdoutPath.empty() ? scratch.path + "/stdout" : options.stdoutPath;
    const std::string errPath = scratch.path + "/stderr";

    const std::wstring program = FullPath(VELMIDOR_EXE);
    std::wstring line;
    AppendQuoted(line, program);
    for (const std::string& a : args) {
        line += L' ';
        AppendQuoted(line, Wide(a));
    }
    const std::wstring dir = FullPath(options.dir);

    HANDLE in = INVALID_HANDLE_VALUE;
    if (!options.stdinPipe.empty()) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE writeEnd = INVALID_HANDLE_VALUE;
        // Nothing reads the pipe until the program starts, so the bytes must fit in its buffer or
        // the write would block for good.
        if (options.stdinPipe.size() > 65536 ||
            !CreatePipe(&in, &writeEnd, &inherit, static_cast<DWORD>(options.stdinPipe.size())))
            throw std::runtime_error("cannot make a pipe for standard input");
        // The child must not inherit the write end: while any copy of it is open, a reader never
        // sees the end of its input.
        SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
        DWORD written = 0;
        const BOOL wrote = WriteFile(writeEnd, options.stdinPipe.data(), static_cast<DWORD>(options.stdinPipe.size()), &written, nullptr);
        CloseHandle(writeEnd);
        if (!wrote || written != options.stdinPipe.size()) throw std::runtime_error("cannot fill the pipe for standard input");
    } else {
        in = OpenInherited(options.stdinPath.empty() ? L"NUL" : FullPath(options.stdinPath), false, OPEN_EXISTING);
    }
    const HANDLE out = OpenInherited(FullPath(outPath), true, options.stdoutPath.empty() ? CREATE_ALWAYS : OPEN_EXISTING);
    // Sharing one handle gives both streams a single file position, so their text follows in order
    // instead of overwriting.
    const HANDLE err = options.stderrToStdout ? out : OpenInherited(FullPath(errPath), true, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Under wine, with other test programs starting side by side, a start now and then fails
    // for a moment: it is tried again a few times before the test is failed.
    BOOL started = FALSE;
    // Kept at once after each failed start, as later calls such as CloseHandle may replace the
    // last error.
    DWORD why = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt != 0) Sleep(200);
        // The command line is passed as writable data because CreateProcessW may change it in
        // place.
        started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &startup,
                                 &process);
        if (!started) why = GetLastError();
    }
    CloseHandle(in);
    CloseHandle(out);
    if (err != out) CloseHandle(err);
    if (!started)
        throw std::runtime_error("cannot start " + std::string(VELMIDOR_EXE) + ": error " + std::to_string(why));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    RunResult result;
    // Only the low byte is kept, as in a POSIX exit status: a program returning -1 gives 255.
    result.status = static_cast<int>(code & 0xFFu);
    result.out = options.stdoutPath.empty() ? ReadWholeFile(outPath) : "";
    result.err = options.stderrToStdout ? "" : ReadWholeFile(errPath);
    return result;
}

#else

bool RunningUnderWine() { return false; }

bool HaveFaultShim() { return std::string(VELMIDOR_FAULT_SHIM) != ""; }

RunResult RunVelmidor(const std::vector<std::string>& args, const RunOptions& options) {
    const TempDir scratch;
    const std::string inPath = options.stdinPath.empty() ? "/dev/null" : options.stdinPath;
    const std::string outPath = options.stdoutPath.empty() ? scratch.path + "/stdout" : options.stdoutPath;
    const std::string errPath = scratch.path + "/stderr";

    std::vector<std::string> command = ProgramCommand(args);
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The bytes for a pipe on standard input fit in the pipe, so they are all written before the
    // program starts reading.
    int pipeEnds[2] = {-1, -1};
    if (!options.stdinPipe.empty()) {
        if (options.stdinPipe.size() > 65536 || pipe(pipeEnds) != 0) throw std::runtime_error("cannot make a pipe");
        if (write(pipeEnds[1], options.stdinPipe.data(), options.stdinPipe.size()) !=
            static_cast<ssize_t>(options.stdinPipe.size()))
            throw std::runtime_error("cannot fill the pipe");
        close(pipeEnds[1]);
    }

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = pipeEnds[0] >= 0 ? pipeEnds[0] : open(inPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(options.dir.c_str()) != 0) _exit(127);
        // The limit is set here, in the child, so that only the program runs under it.
        if (options.stackLimit != 0) {
            const rlimit stack{options.stackLimit, options.stackLimit};
            if (setrlimit(RLIMIT_STACK, &stack) != 0) _exit(127);
        }
        if (options.openFilesLimit != 0) {
            const auto n = static_cast<rlim_t>(options.openFilesLimit);
            const rlimit files{n, n};
            if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(127);
        }
        if (options.fileSizeLimit != 0) {
            const auto n = static_cast<rlim_t>(options.fileSizeLimit);
            const rlimit size{n, n};
            if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(127);
        }
        for (const std::string& variable : options.environment) {
            const std::size_t equals = variable.find('=');
            setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
        }
        // An emulator hands its program the variables in QEMU_SET_ENV; a library preloaded into
        // the emulator itself would be one of the wrong machine.
        if (options.faultShim) {
            if (kEmulator[0] == nullptr) setenv("LD_PRELOAD", VELMIDOR_FAULT_SHIM, 1);
            else setenv("QEMU_SET_ENV", ("LD_PRELOAD=" + std::string(VELMIDOR_FAULT_SHIM)).c_str(), 1);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(options.stderrToStdout ? out : err, 2);
        if (options.closeStdin) close(0);
        if (options.closeStdout) close(1);
        if (options.closeStderr) close(2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid) throw std::runtime_error("waitpid failed");

    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1000 + WTERMSIG(wstatus);
    result.out = options.stdoutPath.empty() ? ReadWholeFile(outPath) : "";
    result.err = options.stderrToStdout ? "" : ReadWholeFile(errPath);
    return result;
}

#endif
