// The usage text, made from the table of modes: on standard output for --help, on standard
// error wherever the command line is refused.
#pragma once

#include <string>

// Every mode a line, with its options beneath it, then --help and --version.
const std::string& UsageText();

// The names of the modes, "--json, --check, --build or --repair".
std::string ModeNames();

// The modes with their files, "--json FILE..., --check FILE..., ...".
std::string ModesWithTheirFiles();

// The version line --version prints.
const std::string& VersionText();
