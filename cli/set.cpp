// --set IN OUT PATH=VALUE...: IN written to OUT with the values its edits name set.
#include <cstdio>
#include <string>
#include <vector>

#include "../dump/set.hpp"
#include "../system/platform.hpp"
#include "write.hpp"

int RunSet(const Call& call) {
    return WriteOUT(call, [](std::FILE* in, const char* inName, FileWriter& out, std::FILE* diagnostics, const Call& given) {
        // The edits stand behind IN and OUT.
        std::vector<std::string> edits;
        for (int index = given.first + 2; index < given.first + given.count; ++index) edits.emplace_back(ArgumentText(index));
        return SetFFF(in, inName, edits, out, diagnostics);
    });
}
