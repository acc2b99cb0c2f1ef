// The ENVP chunk: its head and every envelope with its attack and release points.
#pragma once

#include <algorithm>
#include <string_view>

#include "chunks.hpp"

// Points are read through a buffer of 64 points, so a list of any length is read in full
// without writing past the buffer.
constexpr std::int32_t kPointsPerRead = 64;

// Reads count points and tells each. The list stops at the first read that comes up short (the
// end of the file): the points read whole in it are told, nothing after them, and the bytes of
// a point the file ends inside are told with the list's end. blockSize loses the whole list
// the record claims, whatever the file still held.
template <typename Teller>
void ReadPoints(FffStream& fr, PointList list, std::int16_t count, std::int32_t& blockSize, Teller& teller) {
    teller.Points(list, Position(fr), count);
    RecordBytes<std::size_t{kPointsPerRead} * kEnvPointSize> envPoints;
    std::string_view partial;
    if (count > 0) {
        blockSize = Deduct(blockSize, kEnvPointSize * count);
        for (std::int32_t left = count; left > 0; left -= kPointsPerRead) {
            const std::int32_t points = std::min(left, kPointsPerRead);
            const auto wanted = static_cast<std::size_t>(points) * static_cast<std::size_t>(kEnvPointSize);
            const std::size_t got = ReadBytes(fr, envPoints.data(), wanted);
            for (std::size_t ep = 0; ep + kEnvPointSize <= got; ep += kEnvPointSize)
                teller.Point(LoadWord(&envPoints[ep]), LoadWord(&envPoints[ep + 2]));
            if (got < wanted) {
                const std::size_t whole = got - got % kEnvPointSize;
                partial = std::string_view(reinterpret_cast<const char*>(envPoints.data()) + whole, got - whole);
                break;
            }
        }
    }
    teller.PointsEnd(list, Position(fr), partial);
}

// Envelope number i: its record, then its attack and its release points.
template <typename Teller>
void ReadEnvelope(FffStream& fr, std::int16_t i, std::int32_t& blockSize, Teller& teller) {
    const RecordAt<iw_envp_record> iwEnvpRec = ReadRecordAt<iw_envp_record>(fr);
    blockSize = Deduct(blockSize, kEnvpRecordSize);
    teller.Envelope(i, iwEnvpRec);
    ReadPoints(fr, PointList::kAttack, iwEnvpRec.value.nattack, blockSize, teller);
    ReadPoints(fr, PointList::kRelease, iwEnvpRec.value.nrelease, blockSize, teller);
    teller.EnvelopeEnd();
}

// blockSize is decreased by every byte the table takes.
template <typename Teller>
void ProcessENVP(FffStream& fr, std::int32_t& blockSize, Teller& teller) {
    const RecordAt<iw_envp> iwEnvp = ReadRecordAt<iw_envp>(fr);
    blockSize = Deduct(blockSize, kEnvpSize);
    teller.Envp(iwEnvp);

    for (std::int16_t i = 0; i < iwEnvp.value.h.num_envelopes; ++i) {
        ReadEnvelope(fr, i, blockSize, teller);
    }
}
