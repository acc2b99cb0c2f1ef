// Reading the command line against the table of modes.
#pragma once

#include <string>

#include "modes.hpp"

struct Reading {
    enum Kind : std::uint8_t {
        kCall,     // run call
        kHelp,     // --help or -h: the usage text on standard output
        kVersion,  // --version
        kUsage,    // no argument, or two or more whose first is no mode: the dump's usage text and
                   // status -1, as ever
        kRefused,  // a mode given what it does not take: the usage text on standard error, status 2
    };
    Kind kind;
    Call call;
    std::string problem;  // for kUsage and kRefused, the line saying what was wrong ("" for none)
};

// One argument is always the file to dump, whatever it looks like, but for --help, -h and
// --version; "-" is standard input. With two or more, the first names the mode; behind it
// stand its options, then its files, "--" ending the options where a file might look like one.
// --help, -h and --version are options of every mode too.
Reading ReadCommandLine(int argc, const Streams& streams);
