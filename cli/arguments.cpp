#include "arguments.hpp"

#include <bit>
#include <string_view>

#include "../system/diagnostics.hpp"
#include "../system/platform.hpp"
#include "usage.hpp"

namespace {

bool IsHelp(std::string_view argument) { return argument == "--help" || argument == "-h"; }
bool IsVersion(std::string_view argument) { return argument == "--version"; }

const Mode* ModeNamed(std::string_view name) {
    for (const Mode& mode : kModes)
        if (!mode.name.empty() && mode.name == name) return &mode;
    return nullptr;
}

// "'<argument>' <what>", the argument escaped as on every line of standard error.
std::string Quoted(std::string_view argument, std::string_view what) {
    std::string line = "'";
    AppendSafely(line, argument);
    line += "' ";
    line += what;
    return line;
}

}  // namespace

Reading ReadCommandLine(int argc, const Streams& streams) {
    Reading reading{Reading::kUsage, Call{kModes.data(), 0, 1, 1, streams}, {}};
    if (argc < 2) return reading;
    const std::string first = ArgumentText(1);
    if (IsHelp(first)) return {Reading::kHelp, reading.call, {}};
    if (IsVersion(first)) return {Reading::kVersion, reading.call, {}};
    if (argc == 2) return {Reading::kCall, reading.call, {}};

    const Mode* mode = ModeNamed(first);
    if (mode == nullptr) {
        if (first.empty() || first[0] != '-')
            reading.problem = Quoted(first, "is taken for a file, but one run dumps one file: to tell several, name a mode "
                                            "first (velmidor --check FILE...), or run velmidor once for each");
        else
            reading.problem = Quoted(first, "is not a mode: with two or more arguments the first is " + ModeNames());
        return reading;
    }
    reading.kind = Reading::kRefused;
    reading.call.mode = mode;
    int index = 2;
    for (; index < argc; ++index) {
        const std::string argument = ArgumentText(index);
        if (argument == "--") {
            ++index;
            break;
        }
        if (argument.size() < 2 || argument[0] != '-') break;  // a file, "-" among them
        if (IsHelp(argument)) return {Reading::kHelp, reading.call, {}};
        if (IsVersion(argument)) return {Reading::kVersion, reading.call, {}};
        std::size_t option = 0;
        while (option < mode->options.size() && argument != mode->options[option].name &&
               (mode->options[option].letter.empty() || argument != mode->options[option].letter))
            ++option;
        if (option == mode->options.size()) {
            reading.problem = Quoted(argument, "is not an option of " + std::string(mode->name));
            return reading;
        }
        reading.call.options |= 1u << option;
    }
    if (mode->oneOption && std::popcount(reading.call.options) > 1) {
        std::string given;
        for (std::size_t option = 0; option < mode->options.size(); ++option) {
            if (!reading.call.Has(option)) continue;
            given += given.empty() ? "" : " and ";
            given += mode->options[option].name;
        }
        reading.problem = std::string(mode->name) + " takes one of its options at a time, not " + given;
        return reading;
    }
    const int count = argc - index;
    if (count < mode->least || (mode->most >= 0 && count > mode->most)) {
        reading.problem = std::string(mode->name) + " takes " + std::string(mode->count);
        return reading;
    }
    reading.kind = Reading::kCall;
    reading.call.first = index;
    reading.call.count = count;
    return reading;
}
