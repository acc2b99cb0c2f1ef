// Decoding of records from their bytes: offsets, widths and signedness of every field.
#include <gtest/gtest.h>

#include <cstdint>

#include "fff/ids.hpp"
#include "fff/records.hpp"

namespace {

// A record whose byte at offset i holds i, so every field shows the offsets it was taken from.
template <std::size_t N>
RecordBytes<N> Numbered() {
    RecordBytes<N> b{};
    for (std::size_t i = 0; i < N; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

TEST(Records, WaveFieldsAtTheirOffsetsIncludingOddOnes) {
    const iw_wave w = DecodeWave(Numbered<kWaveSize>());
    EXPECT_EQ(w.id.major_id, 0x0100);
    EXPECT_EQ(w.id.minor_id, 0x0302);
    EXPECT_EQ(w.size, 0x07060504u);
    EXPECT_EQ(w.start, 0x0B0A0908u);
    EXPECT_EQ(w.loopstart, 0x0F0E0D0Cu);
    EXPECT_EQ(w.loopend, 0x13121110u);
    EXPECT_EQ(w.m_start, 0x17161514u);
    EXPECT_EQ(w.sample_ratio, 0x1B1A1918u);
    EXPECT_EQ(w.attenuation, 0x1C);
    EXPECT_EQ(w.low_note, 0x1D);
    EXPECT_EQ(w.high_note, 0x1E);
    EXPECT_EQ(w.format, 0x1F);
    EXPECT_EQ(w.m_format, 0x20);
    EXPECT_EQ(w.data_id.major_id, 0x2221);  // bytes 33 and 34
    EXPECT_EQ(w.data_id.minor_id, 0x2423);  // bytes 35 and 36
}

TEST(Records, LayerFieldsAndItsTwoLfos) {
    const iw_layer l = DecodeLayer(Numbered<kLayerSize>());
    EXPECT_EQ(l.id.minor_id, 0x0302);
    EXPECT_EQ(l.nwaves, 4);
    EXPECT_EQ(l.flags, 5);
    EXPECT_EQ(l.high_range, 6);
    EXPECT_EQ(l.low_range, 7);
    EXPECT_EQ(l.pan, 8);
    EXPECT_EQ(l.pan_freq_scale, 9);
    EXPECT_EQ(l.tremolo.freq, 0x0B0A);
    EXPECT_EQ(l.tremolo.depth, 0x0D0C);
    EXPECT_EQ(l.tremolo.sweep, 0x0F0E);
    EXPECT_EQ(l.tremolo.shape, 0x10);
    EXPECT_EQ(l.tremolo.delay, 0x11);
    EXPECT_EQ(l.vibrato.freq, 0x1312);
    EXPECT_EQ(l.vibrato.delay, 0x19);
    EXPECT_EQ(l.velocity_mode, 0x1A);
    EXPECT_EQ(l.attenuation, 0x1B);
    EXPECT_EQ(l.freq_scale, 0x1D1C);
    EXPECT_EQ(l.freq_center, 0x1E);
    EXPECT_EQ(l.layer_event, 0x1F);
    EXPECT_EQ(l.penv.major_id, 0x2120);
    EXPECT_EQ(l.penv.minor_id, 0x2322);
    EXPECT_EQ(l.venv.major_id, 0x2524);
    EXPECT_EQ(l.venv.minor_id, 0x2726);
    EXPECT_EQ(l.waves, 0x2B2A2928u);
}

TEST(Records, PatchProgramAndEnvelopeRecords) {
    const iw_patch p = DecodePatch(Numbered<kPatchSize>());
    EXPECT_EQ(p.nlayers, 0x0504);
    EXPECT_EQ(p.layer_mode, 6);
    EXPECT_EQ(p.exclusion_mode, 7);
    EXPECT_EQ(p.exclusion_group, 0x0908);
    EXPECT_EQ(p.effect1, 10);
    EXPECT_EQ(p.effect1_depth, 11);
    EXPECT_EQ(p.effect2, 12);
    EXPECT_EQ(p.effect2_depth, 13);
    EXPECT_EQ(p.bank, 14);
    EXPECT_EQ(p.program, 15);
    EXPECT_EQ(p.layers, 0x13121110u);

    const iw_program g = DecodeProgram(Numbered<kProgramSize>());
    EXPECT_EQ(g.version.major_id, 0x0504);
    EXPECT_EQ(g.version.minor_id, 0x0706);

    const iw_envp e = DecodeEnvp(Numbered<kEnvpSize>());
    EXPECT_EQ(e.id.major_id, 0x0100);
    EXPECT_EQ(e.h.num_envelopes, 4);
    EXPECT_EQ(e.h.flags, 5);
    EXPECT_EQ(e.h.mode, 6);
    EXPECT_EQ(e.h.index_type, 7);

    const iw_envp_record r = DecodeEnvpRecord(Numbered<kEnvpRecordSize>());
    EXPECT_EQ(r.nattack, 0x0100);
    EXPECT_EQ(r.nrelease, 0x0302);
    EXPECT_EQ(r.sustain_offset, 0x0504);
    EXPECT_EQ(r.sustain_rate, 0x0706);
    EXPECT_EQ(r.release_rate, 0x0908);
    EXPECT_EQ(r.hirange, 10);
    EXPECT_EQ(r.pad, 11);
}

TEST(Records, SignednessOfEachWidth) {
    const RecordBytes<kPatchSize> p{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0x00, 0x80};
    EXPECT_EQ(DecodePatch(p).nlayers, -1);          // FFFF is no layers
    EXPECT_EQ(DecodePatch(p).layer_mode, 255);      // a char never goes negative
    EXPECT_EQ(DecodePatch(p).exclusion_group, -32768);
    const RecordBytes<4> all{0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(LongAt<0>(all), -1);
    EXPECT_EQ(DwordAt<0>(all), 0xFFFFFFFFu);
    EXPECT_EQ(WordAt<2>(all), 0xFFFF);
}

// Every record encodes back into the bytes it was decoded from, whatever they are: every field
// at the offsets and widths of its decoder, nothing left out, nothing overlapping.
template <std::size_t N, typename Record>
void ExpectEncodesBack(Record (*decode)(const RecordBytes<N>&), RecordBytes<N> (*encode)(const Record&)) {
    for (unsigned seed : {0u, 0x5Au, 0xFFu}) {
        RecordBytes<N> bytes{};
        for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37u + seed);
        EXPECT_EQ(encode(decode(bytes)), bytes) << "seed " << seed;
    }
}

TEST(Records, EveryRecordEncodesBackIntoItsBytes) {
    ExpectEncodesBack(DecodeDiskId, EncodeDiskId);
    ExpectEncodesBack(DecodeProgram, EncodeProgram);
    ExpectEncodesBack(DecodePatch, EncodePatch);
    ExpectEncodesBack(DecodeLayer, EncodeLayer);
    ExpectEncodesBack(DecodeWave, EncodeWave);
    ExpectEncodesBack(DecodeEnvp, EncodeEnvp);
    ExpectEncodesBack(DecodeEnvpRecord, EncodeEnvpRecord);
}

TEST(Records, IdentifiersAreExactFourByteValues) {
    const RecordBytes<4> prog{'P', 'R', 'O', 'G'};
    const RecordBytes<4> lower{'p', 'r', 'o', 'g'};
    EXPECT_EQ(DwordAt<0>(prog), kIdPROG);
    EXPECT_NE(DwordAt<0>(lower), kIdPROG);
    EXPECT_EQ(ChunkId("ABCD"), 0x44434241u);
}

}  // namespace
