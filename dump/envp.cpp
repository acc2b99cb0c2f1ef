#include <algorithm>

#include "chunks.hpp"
#include "output.hpp"

namespace {

// Points are read through a buffer of 64 points, so a list of any length is printed in full
// without writing past the buffer.
constexpr std::int32_t kPointsPerRead = 64;

// Reads and prints count points. The list stops at the first read that comes up short (the
// end of the file): the points read whole in it are printed, nothing after them. blockSize
// loses the whole list the record claims, whatever the file still held.
void PrintPoints(FffStream& fr, std::int16_t count, std::int32_t& blockSize) {
    if (count <= 0) return;
    blockSize = Deduct(blockSize, kEnvPointSize * count);
    RecordBytes<std::size_t{kPointsPerRead} * kEnvPointSize> envPoints;
    for (std::int32_t left = count; left > 0; left -= kPointsPerRead) {
        const std::int32_t points = std::min(left, kPointsPerRead);
        const auto wanted = static_cast<std::size_t>(points) * static_cast<std::size_t>(kEnvPointSize);
        const std::size_t got = ReadBytes(fr, envPoints.data(), wanted);
        for (std::size_t ep = 0; ep + kEnvPointSize <= got; ep += kEnvPointSize)
            Print<"%03X:%03X ">(LoadWord(&envPoints[ep]), LoadWord(&envPoints[ep + 2]));
        if (got < wanted) return;
    }
}

}  // namespace

void ProcessENVP(FffStream& fr, std::int32_t& blockSize) {
    RecordBytes<kEnvpSize> envpBytes;
    ReadRecord(fr, envpBytes);
    blockSize = Deduct(blockSize, kEnvpSize);
    const iw_envp iwEnvp = DecodeEnvp(envpBytes);
    Print<"\nENVP: %04X:%04X, Envp=%02X, Flgs=%02X, Mode=%02X, Index=%02X\n">(
        iwEnvp.id.major_id, iwEnvp.id.minor_id, iwEnvp.h.num_envelopes, iwEnvp.h.flags, iwEnvp.h.mode,
        iwEnvp.h.index_type);

    for (std::int16_t i = 0; i < iwEnvp.h.num_envelopes; ++i) {
        RecordBytes<kEnvpRecordSize> recordBytes;
        ReadRecord(fr, recordBytes);
        blockSize = Deduct(blockSize, kEnvpRecordSize);
        const iw_envp_record iwEnvpRec = DecodeEnvpRecord(recordBytes);
        Print<" %2d: Att=%04X, Rel=%04X, SusO=%04X, SusR=%04X, RelR=%04X, Hi=%02X, Pad=%02X.\n">(
            i, iwEnvpRec.nattack, iwEnvpRec.nrelease, iwEnvpRec.sustain_offset, iwEnvpRec.sustain_rate,
            iwEnvpRec.release_rate, iwEnvpRec.hirange, iwEnvpRec.pad);
        Print<"    Attack : ">();
        PrintPoints(fr, iwEnvpRec.nattack, blockSize);
        Print<"\n    Release: ">();
        PrintPoints(fr, iwEnvpRec.nrelease, blockSize);
        Print<"\n">();
    }
}
