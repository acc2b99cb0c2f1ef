// Writes the benchmark's input files into a folder:
//   make_bench_files DIR
// claim-16.fff            16 bytes whose one chunk claims 0x7FFFFFF0 bytes
// nested-claims.fff       PROG, PTCH, LAYR and WAVE sizes claiming about 2 GiB, holding only records
// envelope-claims.fff     255 envelopes whose lists claim 32767 points each, holding none
// unknown-256m.fff        one unknown chunk of 256 MiB
// waves.fff               one program, one patch, 800 layers of 255 waves each
// waves-stray.fff         the same with a stray byte behind every wave's record: a warning each
// waves-random.fff        the same as waves.fff, every field of every wave record of a random value
//                         (the widest numbers in JSON, 10 digits a dword)
#include <cstdio>
#include <random>
#include <string>

#include "../examples/fff_builder.hpp"
#include "../examples/seeds.hpp"

using namespace fffbuild;

namespace {

// The 256 MiB file is written in pieces rather than built in memory.
bool WriteUnknownChunk(const std::string& path, std::int32_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const Bytes head = FileClaiming(8 + size, ChunkClaiming("ABCD", size, {}));
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    const Bytes block(1 << 20, 0xA5);
    for (std::int32_t left = size; ok && left > 0; left -= static_cast<std::int32_t>(block.size()))
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    return std::fclose(f) == 0 && ok;
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// One random value of a field's type.
template <typename T>
T Any(std::mt19937& random) {
    return static_cast<T>(random());
}

// A wave record of random values, the same on every run (a braced list takes them in order).
Bytes RandomWave(std::mt19937& r) {
    using std::int16_t, std::uint8_t, std::uint32_t;
    return Wave({.id = {Any<int16_t>(r), Any<int16_t>(r)}, .size = Any<uint32_t>(r), .start = Any<uint32_t>(r),
                 .loopstart = Any<uint32_t>(r), .loopend = Any<uint32_t>(r), .m_start = Any<uint32_t>(r),
                 .sample_ratio = Any<uint32_t>(r), .attenuation = Any<uint8_t>(r), .low_note = Any<uint8_t>(r),
                 .high_note = Any<uint8_t>(r), .format = Any<uint8_t>(r), .m_format = Any<uint8_t>(r),
                 .data_id = {Any<int16_t>(r), Any<int16_t>(r)}});
}

// stray: the bytes behind each wave's record; random: its fields random.
Bytes WavesFile(std::size_t stray, bool random = false) {
    // The same values on every run, so every bench measures the same file.
    std::mt19937 source(20261225);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
    Bytes layers;
    for (int layer = 0; layer < 800; ++layer) {
        Bytes waves;
        for (int wave = 0; wave < 255; ++wave) {
            const auto n = static_cast<std::uint32_t>(layer * 255 + wave);
            if (random) {
                Append(waves, Chunk("WAVE", RandomWave(source)));
                continue;
            }
            Append(waves, Chunk("WAVE", Join({Wave({.id = {static_cast<std::int16_t>(layer), static_cast<std::int16_t>(wave)},
                                                     .size = n * 977u, .start = n * 0x1F3u, .loopstart = n * 7u, .loopend = n * 11u,
                                                     .m_start = ~n, .sample_ratio = 0xAC44u + n,
                                                     .attenuation = static_cast<std::uint8_t>(n), .low_note = 0x10,
                                                     .high_note = static_cast<std::uint8_t>(wave), .format = 0x21, .m_format = 1,
                                                     .data_id = {1, static_cast<std::int16_t>(n)}}),
                                               Filled(stray)})));
        }
        Append(layers, Chunk("LAYR", Join({Layer({.id = {0x300, static_cast<std::int16_t>(layer)}, .nwaves = 255,
                                                          .high_range = 0x7F, .pan = 0x40, .freq_scale = 0x400,
                                                          .freq_center = 0x3C}),
                                                   waves})));
    }
    return File(Chunk("PROG", Join({Program({.id = {1, 1}, .version = {1, 0}}),
                                    Chunk("PTCH", Join({Patch({.id = {2, 1}, .nlayers = 800}), layers}))})));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: make_bench_files DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    Bytes envelopes = Envp({.num_envelopes = 255});
    for (int i = 0; i < 255; ++i) envelopes = Join({envelopes, EnvpRecord({.nattack = 32767, .nrelease = 32767})});
    const bool ok =
        WriteFile(dir + "/claim-16.fff", FileClaiming(0x7FFFFFFF, ChunkClaiming("ABCD", 0x7FFFFFF0, {}))) &&
        WriteFile(dir + "/nested-claims.fff", NestedClaimsPastEnd()) &&
        WriteFile(dir + "/envelope-claims.fff", File(Chunk("ENVP", envelopes))) &&
        WriteUnknownChunk(dir + "/unknown-256m.fff", 256 << 20) &&
        WriteFile(dir + "/waves.fff", WavesFile(0)) && WriteFile(dir + "/waves-stray.fff", WavesFile(1)) &&
        WriteFile(dir + "/waves-random.fff", WavesFile(0, true));
    if (!ok) {
        (void)std::fprintf(stderr, "make_bench_files: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
