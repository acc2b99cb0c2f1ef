// The example file and the fuzzer's seed files, built in code so that they can be written
// again byte for byte.
#pragma once

#include <string>
#include <vector>

#include "fff_builder.hpp"

namespace fffbuild {

// examples/demo.fff: one chunk of every kind.
inline Bytes DemoFile() {
    const Bytes cprt = Chunk("CPRT", Text(std::string_view("Velmidor demo bank, free to copy.\0", 34)));
    const Bytes data = Chunk("DATA", Join({Bytes{0x01, 0x00, 0x02, 0x00}, Text(std::string_view("DEMO.DAT\0", 9))}));
    const Bytes envp = Chunk("ENVP", Join({
        Envp({.id = {0x10, 1}, .num_envelopes = 2, .flags = 0, .mode = 1, .index_type = 0}),
        Envelope({.sustain_offset = 2, .sustain_rate = 0x40, .release_rate = 0x80, .hirange = 0x7F},
                 {{0x3FF, 0x010}, {0x300, 0x020}, {0x200, 0x040}}, {{0x100, 0x080}, {0x000, 0x100}}),
        Envelope({.sustain_offset = 0, .sustain_rate = 0x20, .release_rate = 0x1234, .hirange = 0x40, .pad = 0},
                 {{0x3FF, 0x005}}, {{0x000, 0x1234}}),
        Filled(4),  // bytes behind the last envelope
    }));
    const LfoFields tremolo{.freq = 0x0200, .depth = 0x10, .sweep = 0x20, .shape = 1, .delay = 4};
    const LfoFields vibrato{.freq = 0x0180, .depth = -1, .sweep = 0, .shape = 0, .delay = 0};
    auto wave = [](std::int16_t minor, std::uint8_t low, std::uint8_t high, const Bytes& extra) {
        return Chunk("WAVE", Join({Wave({.id = {0x400, minor}, .size = 0x2000, .start = 0x1000 * static_cast<std::uint32_t>(minor),
                                         .loopstart = 0x100, .loopend = 0x1F00, .m_start = 0,
                                         .sample_ratio = 0xAC44, .attenuation = 0, .low_note = low,
                                         .high_note = high, .format = 0x21, .m_format = 0,
                                         .data_id = {1, 2}}),
                                   extra}));
    };
    const Bytes prog = Chunk("PROG", Join({
        Program({.id = {0x100, 1}, .version = {1, 0}}),
        Chunk("PTCH", Join({
            Patch({.id = {0x200, 1}, .nlayers = 2, .layer_mode = 1, .exclusion_mode = 0, .exclusion_group = 0,
                   .effect1 = 1, .effect1_depth = 0x20, .effect2 = 2, .effect2_depth = 0x10, .bank = 0, .program = 5}),
            Chunk("LAYR", Join({
                Layer({.id = {0x300, 1}, .nwaves = 2, .flags = 0, .high_range = 0x7F, .low_range = 0, .pan = 0x40,
                       .pan_freq_scale = 0, .tremolo = tremolo, .vibrato = vibrato, .velocity_mode = 0,
                       .attenuation = 0, .freq_scale = 0x400, .freq_center = 0x3C, .layer_event = 0,
                       .penv = {0x10, 1}, .venv = {0x10, 2}}),
                wave(1, 0x00, 0x3B, {}),
                wave(2, 0x3C, 0x7F, {}),
            })),
            Chunk("LAYR", Join({
                Layer({.id = {0x300, 2}, .nwaves = 1, .high_range = 0x7F, .pan = 0x20, .velocity_mode = 1,
                       .freq_scale = 0x400, .freq_center = 0x3C, .penv = {0x10, 1}, .venv = {0x10, 1}}),
                wave(3, 0x00, 0x7F, Filled(3)),  // a wave chunk of 40 bytes
                Filled(2),                       // bytes behind the layer's waves
            })),
        })),
        Chunk("PTCH", Join({
            Patch({.id = {0x200, 2}, .nlayers = 1, .exclusion_mode = 1, .exclusion_group = 3, .bank = 1, .program = 0x7F}),
            Chunk("LAYR", Join({
                Layer({.id = {0x300, 3}, .nwaves = 1, .high_range = 0x7F, .freq_scale = 0x400,
                       .freq_center = 0x3C, .penv = {0x10, 2}, .venv = {0x10, 2}}),
                wave(4, 0x00, 0x7F, {}),
            })),
            Filled(5),  // bytes behind the patch's layers
        })),
    }));
    const Bytes info = Chunk("INFO", Text("made by make_examples"));
    return File(Join({cprt, data, envp, prog, info}));
}

// The name of the example cut short to length bytes, cut-NNN.fff, whose kept outputs are
// examples/demo-cuts.*: the names sort as the lengths do.
inline std::string CutName(std::size_t length) {
    std::string digits = std::to_string(length);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return "cut-" + digits + ".fff";
}

// PROG, PTCH, LAYR and WAVE sizes that each claim about 2 GiB, with only their records there.
inline Bytes NestedClaimsPastEnd() {
    return FileClaiming(
        0x7FFFFFF8,
        ChunkClaiming("PROG", 0x7FFFFFF0,
                      Join({Program({}),
                            ChunkClaiming("PTCH", 0x7FFFFF00,
                                          Join({Patch({.nlayers = 1}),
                                                ChunkClaiming("LAYR", 0x7FFFF000,
                                                              Join({Layer({.nwaves = 1}), ChunkClaiming("WAVE", 0x7FFF0000, Wave({}))}))}))})));
}

struct NamedFile {
    std::string name;
    Bytes bytes;
};

// Small files of every shape the walk knows, for the fuzzer to start from, among them the
// shapes that make a careless chunk walker crash, hang or lose its place: sizes far beyond
// the file, negative sizes and counts, point lists longer than a 64-point buffer, nested
// chunks with bytes behind their records, and files that end inside a record.
inline std::vector<NamedFile> SeedFiles() {
    const Bytes wave = Chunk("WAVE", Join({Wave({.id = {1, 1}, .size = 16, .sample_ratio = 44100, .data_id = {1, 2}}), Filled(3)}));
    const Bytes layer = Chunk("LAYR", Join({Layer({.id = {1, 1}, .nwaves = 2, .penv = {1, 1}}), wave, wave, Filled(2)}));
    const Bytes patch = Chunk("PTCH", Join({Patch({.id = {1, 1}, .nlayers = 2}), layer, layer, Filled(1)}));
    std::vector<Point> many;
    for (std::uint16_t k = 0; k < 70; ++k) many.push_back({k, static_cast<std::uint16_t>(k * 3)});
    const Bytes demo = DemoFile();
    return {
        {"demo.fff", demo},
        {"demo-cut-short.fff", Bytes(demo.begin(), demo.begin() + 300)},
        {"text-chunks.fff",
         File(Join({Chunk("CPRT", Filled(128, 'c')), Chunk("DATA", Join({Bytes{1, 0, 2, 0}, Filled(128, 'd')})),
                    ChunkClaiming("CPRT", -1, {}), Chunk("DATA", Bytes{5, 0}), ChunkClaiming("DATA", -7, {}),
                    Chunk("CPRT", Text(std::string_view("a\0b", 3)))}))},
        {"oversized-cprt.fff", File(Chunk("CPRT", Filled(129, 'c')))},
        {"oversized-data.fff", File(Chunk("DATA", Filled(133, 'd')))},
        {"envelope-lists.fff",
         File(Chunk("ENVP", Join({Envp({.id = {1, 1}, .num_envelopes = 3}), Envelope({.sustain_offset = 1}, many, many),
                                  EnvpRecord({.nattack = -1, .nrelease = -32768}), Envelope({}, {}, {}), Filled(5)})))},
        {"envelope-claims-past-end.fff",
         File(Chunk("ENVP", Join({Envp({.num_envelopes = 255}), EnvpRecord({.nattack = 32767, .nrelease = 32767})})))},
        {"program-nested.fff", File(Chunk("PROG", Join({Program({.id = {1, 1}, .version = {1, 0}}), patch, patch})))},
        {"program-wrong-ids.fff",
         File(Join({Chunk("PROG", Join({Program({}), Chunk("PTCH", Join({Patch({.nlayers = 1}), Chunk("LAYR", Join({Layer({.nwaves = 1}), Chunk("LAYR", {})}))}))})),
                    Chunk("PROG", Join({Program({}), Chunk("PTCH", Join({Patch({.nlayers = 2}), layer, wave}))})),
                    Chunk("PROG", Join({Program({}), wave}))}))},
        {"program-negative-counts.fff",
         File(Chunk("PROG", Join({Program({}), Chunk("PTCH", Join({Patch({.nlayers = -1}), layer})),
                                  ChunkClaiming("PTCH", -100, Patch({.nlayers = 0}))})))},
        {"claim-past-end.fff", FileClaiming(0x7FFFFFFF, ChunkClaiming("ABCD", 0x7FFFFFF0, Filled(4)))},
        {"nested-claims-past-end.fff", NestedClaimsPastEnd()},
        {"size-wraps.fff", FileClaiming(100, Join({ChunkClaiming("ABCD", INT32_MIN, Filled(4)), Chunk("EFGH", {})}))},
    };
}

}  // namespace fffbuild
