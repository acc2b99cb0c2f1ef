// velmidor FILE                   prints the contents and structure of one FFF file
// velmidor --json FILE...         the same, as one JSON document on a line for each file
// velmidor --check [-l|--json] FILE...  says whether each file is what it claims, and where not
// velmidor --build DOC OUT        writes the FFF file a JSON document describes
// velmidor --build --fit DOC OUT  the same, every size and count computed from what DOC holds
// velmidor --repair IN OUT        writes the sound file that holds what a damaged file's walk reads
// velmidor --set IN OUT PATH=VALUE...  writes IN with the values the paths name set
// velmidor --diff [--json] A B    tells the differences of two files, record by record
// velmidor --help, --version
//
// The modes are the table of modes.cpp; this is only where the system hands the run over.
#include <cstdio>

#include "../system/platform.hpp"
#include "run.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    StartSystem(argc, argv);
    return RunCommandLine(argc, {nullptr, stdout, stderr});
}
#else
int main(int argc, char* argv[]) {
    StartSystem(argc, argv);
    return RunCommandLine(argc, {nullptr, stdout, stderr});
}
#endif
