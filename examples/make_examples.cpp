// Writes the example file examples/demo.fff, and the fuzzer's seed files, from this
// project's own builder:
//   make_examples DEMO_FILE [SEED_DIR]
#include <cstdio>
#include <string>

#include "fff_builder.hpp"
#include "seeds.hpp"

using namespace fffbuild;

int main(int argc, char* argv[]) {
    if (argc != 2 && argc != 3) {
        (void)std::fprintf(stderr, "usage: make_examples DEMO_FILE [SEED_DIR]\n");
        return 2;
    }
    if (!WriteFile(argv[1], DemoFile())) {
        (void)std::fprintf(stderr, "make_examples: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3) {
        for (const NamedFile& seed : SeedFiles()) {
            const std::string path = std::string(argv[2]) + "/" + seed.name;
            if (!WriteFile(path, seed.bytes)) {
                (void)std::fprintf(stderr, "make_examples: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
