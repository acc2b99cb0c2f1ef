#include "modes.hpp"

namespace {

// In the order of CheckOption, by which RunCheck asks for them.
constexpr Option kCheckOptions[] = {
    {"--list", "-l", "only the names of the files with errors, one a line"},
    {"--json", "", "each finding, and each file's status, as a line of JSON"},
};

constexpr Option kBuildOptions[] = {
    {"--fit", "", "every size and count computed from what DOC holds"},
};

constexpr Option kDiffOptions[] = {
    {"--json", "", "each difference as a line of JSON"},
};

constexpr Mode kTable[] = {
    {"", "FILE", "dump one FFF file as text", 1, 1, "one file", {}, false, RunDump},
    {"--json", "FILE...", "tell each file as a JSON document, a line each", 1, -1, "one file or more", {}, false, RunJson},
    {"--check", "FILE...", "say whether each file is what it claims, and where not", 1, -1, "one file or more", kCheckOptions, true,
     RunCheck},
    {"--build", "DOC OUT", "write the FFF file the JSON document DOC describes", 2, 2,
     "two files, the document DOC and the file OUT to write", kBuildOptions, true, RunBuild},
    {"--repair", "IN OUT", "write the sound file that holds what the damaged file IN holds whole", 2, 2,
     "two files, the damaged file IN and the file OUT to write", {}, false, RunRepair},
    {"--set", "IN OUT PATH=VALUE...", "write IN with the value of each path set, every other byte kept", 3, -1,
     "the file IN, the file OUT to write, and one or more PATH=VALUE", {}, false, RunSet},
    {"--diff", "A B", "tell how the FFF files A and B differ, record by record", 2, 2, "two files, A and B", kDiffOptions, true,
     RunDiff},
};

}  // namespace

const std::span<const Mode> kModes{kTable};
