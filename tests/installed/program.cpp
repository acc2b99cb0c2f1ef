// A program of its own, built against the installed core alone: it dumps the bank named by its
// first argument, reading it into memory first, then checks it, and prints what each gives.
#include <velmidor.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    const velmidor::Told told = velmidor::Dump(velmidor::FromBytes(bytes, argv[1]), velmidor::ToText(text), {});
    std::fwrite(text.data(), 1, text.size(), stdout);
    const velmidor::Findings found = velmidor::CheckFindings(velmidor::FromBytes(bytes, argv[1]), {});
    std::printf("status %d, %zu findings, the first at %llu\n", told.status, found.findings.size(),
                found.findings.empty() ? 0ULL : static_cast<unsigned long long>(found.findings[0].offset));
    return 0;
}
