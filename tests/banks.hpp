// Banks made from a seeded source of numbers, so the same on every run: every field of every
// record set over its whole type, texts of any bytes, counts near their fields' limits, bytes
// behind records. Every bank is sound: the check finds no error in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "examples/fff_builder.hpp"

namespace fffbuild {

struct Bank {
    std::mt19937& random;

    template <typename T>
    T Any() {
        return static_cast<T>(std::uniform_int_distribution<long long>(static_cast<long long>(std::numeric_limits<T>::min()),
                                                                        static_cast<long long>(std::numeric_limits<T>::max()))(random));
    }
    std::size_t Upto(std::size_t most) { return std::uniform_int_distribution<std::size_t>(0, most)(random); }
    Bytes AnyBytes(std::size_t count) {
        Bytes b(count);
        for (std::uint8_t& byte : b) byte = Any<std::uint8_t>();
        return b;
    }
    Id AnyId() { return Id{Any<std::int16_t>(), Any<std::int16_t>()}; }
    LfoFields AnyLfo() { return LfoFields{Any<std::uint16_t>(), Any<std::int16_t>(), Any<std::int16_t>(), Any<std::uint8_t>(), Any<std::uint8_t>()}; }

    Bytes Wave() {
        return Chunk("WAVE", Join({fffbuild::Wave({AnyId(), Any<std::uint32_t>(), Any<std::uint32_t>(), Any<std::uint32_t>(), Any<std::uint32_t>(),
                                                   Any<std::uint32_t>(), Any<std::uint32_t>(), Any<std::uint8_t>(), Any<std::uint8_t>(),
                                                   Any<std::uint8_t>(), Any<std::uint8_t>(), Any<std::uint8_t>(), AnyId()}),
                                   AnyBytes(Upto(3))}));
    }
    Bytes Layer(std::size_t waves) {
        Bytes all;
        for (std::size_t i = 0; i < waves; ++i) all = Join({all, Wave()});
        return Chunk("LAYR", Join({fffbuild::Layer({AnyId(), static_cast<std::uint8_t>(waves), Any<std::uint8_t>(), Any<std::uint8_t>(),
                                                    Any<std::uint8_t>(), Any<std::uint8_t>(), Any<std::uint8_t>(), AnyLfo(), AnyLfo(),
                                                    Any<std::uint8_t>(), Any<std::uint8_t>(), Any<std::int16_t>(), Any<std::uint8_t>(),
                                                    Any<std::uint8_t>(), AnyId(), AnyId(), Any<std::uint32_t>()}),
                                   all, AnyBytes(Upto(2))}));
    }
    Bytes Patch(std::size_t layers, std::size_t waves) {
        Bytes all;
        for (std::size_t i = 0; i < layers; ++i) all = Join({all, Layer(waves)});
        return Chunk("PTCH", Join({fffbuild::Patch({AnyId(), static_cast<std::int16_t>(layers), Any<std::uint8_t>(), Any<std::uint8_t>(),
                                                    Any<std::int16_t>(), Any<std::uint8_t>(), Any<std::uint8_t>(), Any<std::uint8_t>(),
                                                    Any<std::uint8_t>(), Any<std::uint8_t>(), Any<std::uint8_t>(), Any<std::uint32_t>()}),
                                   all, AnyBytes(Upto(2))}));
    }
    std::vector<Point> AnyPoints(std::size_t count) {
        std::vector<Point> points(count);
        for (Point& p : points) p = Point{Any<std::uint16_t>(), Any<std::uint16_t>()};
        return points;
    }

    // Bank k: its sizes of lists now and then at their fields' limits.
    Bytes Make(std::size_t k) {
        const std::size_t envelopes = k % 97 == 5 ? 255 : Upto(3);
        Bytes envp = Envp({AnyId(), static_cast<std::uint8_t>(envelopes), Any<std::uint8_t>(), Any<std::uint8_t>(), Any<std::uint8_t>()});
        for (std::size_t e = 0; e < envelopes; ++e) {
            const std::size_t attack = k % 89 == 3 && e == 0 ? 32767 : Upto(4);
            envp = Join({envp, Envelope({0, 0, Any<std::uint16_t>(), Any<std::uint16_t>(), Any<std::uint16_t>(), Any<std::uint8_t>(), Any<std::uint8_t>()},
                                        AnyPoints(attack), AnyPoints(Upto(4)))});
        }
        Bytes patches;
        for (std::size_t p = 0, n = 1 + Upto(1); p < n; ++p)
            patches = Join({patches, Patch(Upto(3), k % 61 == 7 && p == 0 ? 255 : Upto(3))});
        Bytes chunks = Join({Chunk("CPRT", AnyBytes(Upto(128))), Chunk("DATA", Join({AnyBytes(4), AnyBytes(Upto(128))})),
                             Chunk("ENVP", Join({envp, AnyBytes(Upto(3))})), Chunk("PROG", Join({Program({AnyId(), AnyId()}), patches}))});
        if (k % 3 == 0) chunks = Join({chunks, Chunk("INFO", AnyBytes(Upto(40)))});
        return File(chunks);
    }
};

constexpr std::size_t kBanks = 300;

}  // namespace fffbuild
