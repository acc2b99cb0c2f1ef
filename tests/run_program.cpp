#include "run_program.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/velmidor-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void WriteBytes(const std::string& path, const fffbuild::Bytes& bytes) {
    if (!fffbuild::WriteFile(path, bytes)) throw std::runtime_error("cannot write " + path);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RunResult RunVelmidor(const std::vector<std::string>& args, const std::string& dir,
                      const std::string& stdinPath, const std::string& stdoutPath) {
    const std::string scratch = MakeTempDir();
    const std::string outPath = stdoutPath.empty() ? scratch + "/stdout" : stdoutPath;
    const std::string errPath = scratch + "/stderr";

    std::vector<char*> argv;
    std::string program = VELMIDOR_EXE;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open(stdinPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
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
    result.out = stdoutPath.empty() ? ReadWholeFile(outPath) : "";
    result.err = ReadWholeFile(errPath);
    std::filesystem::remove_all(scratch);
    return result;
}

RunResult DumpBytes(const fffbuild::Bytes& bytes) {
    const std::string dir = MakeTempDir();
    WriteBytes(dir + "/t.fff", bytes);
    RunResult result = RunVelmidor({"t.fff"}, dir);
    std::filesystem::remove_all(dir);
    return result;
}
