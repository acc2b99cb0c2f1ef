#include "run_program.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/velmidor-test-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void WriteBytes(const std::string& path, const fffbuild::Bytes& bytes) {
    if (!fffbuild::WriteFile(path, bytes)) throw std::runtime_error("cannot write " + path);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RunResult RunVelmidor(const std::vector<std::string>& args, const RunOptions& options) {
    const TempDir scratch;
    const std::string inPath = options.stdinPath.empty() ? "/dev/null" : options.stdinPath;
    const std::string outPath = options.stdoutPath.empty() ? scratch.path + "/stdout" : options.stdoutPath;
    const std::string errPath = scratch.path + "/stderr";

    std::vector<char*> argv;
    std::string program = VELMIDOR_EXE;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open(inPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(options.dir.c_str()) != 0) _exit(127);
        // The limit is set here, in the child, so that only the program runs under it.
        if (options.stackLimit != 0) {
            const rlimit stack{options.stackLimit, options.stackLimit};
            if (setrlimit(RLIMIT_STACK, &stack) != 0) _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid) throw std::runtime_error("waitpid failed");

    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1000 + WTERMSIG(wstatus);
    result.out = options.stdoutPath.empty() ? ReadWholeFile(outPath) : "";
    result.err = ReadWholeFile(errPath);
    return result;
}

RunResult DumpBytes(const fffbuild::Bytes& bytes) {
    const TempDir dir;
    WriteBytes(dir.path + "/t.fff", bytes);
    return RunVelmidor({"t.fff"}, {.dir = dir.path});
}
