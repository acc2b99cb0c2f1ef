// Writes the example file examples/demo.fff, the fuzzer's seed files, and the example cut short
// at every length (CUT_DIR/cut-NNN.fff, NNN its length in bytes, for the kept outputs of every
// cut), from this project's own builder:
//   make_examples DEMO_FILE [SEED_DIR [CUT_DIR]]
#include <cstdio>
#include <string>

#include "fff_builder.hpp"
#include "seeds.hpp"

using namespace fffbuild;

int main(int argc, char* argv[]) {
    if (argc < 2 || argc > 4) {
        (void)std::fprintf(stderr, "usage: make_examples DEMO_FILE [SEED_DIR [CUT_DIR]]\n");
        return 2;
    }
    if (!WriteFile(argv[1], DemoFile())) {
        (void)std::fprintf(stderr, "make_examples: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc >= 3) {
        for (const NamedFile& seed : SeedFiles()) {
            const std::string path = std::string(argv[2]) + "/" + seed.name;
            if (!WriteFile(path, seed.bytes)) {
                (void)std::fprintf(stderr, "make_examples: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    if (argc == 4) {
        const Bytes demo = DemoFile();
        for (std::size_t length = 0; length <= demo.size(); ++length) {
            const std::string path = std::string(argv[3]) + "/" + CutName(length);
            if (!WriteFile(path, Bytes(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(length)))) {
                (void)std::fprintf(stderr, "make_examples: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
