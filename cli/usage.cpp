#include "usage.hpp"

#include "modes.hpp"

#ifndef VELMIDOR_VERSION
#error "VELMIDOR_VERSION, the project's version, is given by the build"
#endif

namespace {

// The column the summaries start in; a left part that reaches it has its summary on the next
// line.
constexpr std::size_t kSummaryColumn = 34;

void AddLine(std::string& text, const std::string& left, std::string_view summary) {
    std::string line = text.empty() ? "usage: " : "       ";
    line += left;
    if (line.size() + 1 > kSummaryColumn) {
        text += line + "\n";
        line.clear();
    }
    line.resize(kSummaryColumn, ' ');
    text += line;
    text += summary;
    text += '\n';
}

std::string MakeUsage() {
    std::string text;
    for (const Mode& mode : kModes) {
        // Built piece by piece: g++ 12 warns wrongly on " " + a string.
        std::string left = "velmidor";
        if (!mode.name.empty()) {
            left += ' ';
            left += mode.name;
        }
        if (!mode.options.empty()) left += mode.oneOption ? " [OPTION]" : " [OPTION]...";
        left += ' ';
        left += mode.operands;
        AddLine(text, left, mode.summary);
        for (const Option& option : mode.options) {
            std::string shown = "    ";
            if (option.letter.empty()) {
                shown += "    ";
            } else {
                shown += option.letter;
                shown += ", ";
            }
            shown += option.name;
            AddLine(text, shown, option.summary);
        }
    }
    AddLine(text, "velmidor --help, -h", "this text, on standard output");
    AddLine(text, "velmidor --version", "the version");
    text += "       Options stand behind the mode and before its files; -- ends them. As FILE, DOC or IN,\n"
            "       - is standard input; as OUT, standard output. A file named like an option is given\n"
            "       as ./NAME. See man velmidor.\n";
    return text;
}

}  // namespace

const std::string& UsageText() {
    static const std::string text = MakeUsage();
    return text;
}

std::string ModeNames() {
    std::string names;
    std::size_t left = 0;
    for (const Mode& mode : kModes) left += mode.name.empty() ? 0 : 1;
    for (const Mode& mode : kModes) {
        if (mode.name.empty()) continue;
        if (!names.empty()) names += left == 1 ? " or " : ", ";
        names += mode.name;
        --left;
    }
    return names;
}

std::string ModesWithTheirFiles() {
    std::string modes;
    for (const Mode& mode : kModes) {
        if (mode.name.empty()) continue;
        if (!modes.empty()) modes += ", ";
        modes += mode.name;
        modes += ' ';
        modes += mode.operands;
    }
    return modes;
}

const std::string& VersionText() {
    static const std::string text = "velmidor " VELMIDOR_VERSION "\n";
    return text;
}
