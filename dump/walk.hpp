// The walk over an FFF file: the file header, then the top-level chunks while the reported size
// lasts, each told to the teller; and the run of one file around it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "chunks.hpp"
#include "../system/diagnostics.hpp"
#include "envp.hpp"
#include "prog.hpp"

// A CPRT payload of at most 128 bytes. A negative size reads nothing.
template <typename Teller>
void ReadCPRT(FffStream& fr, std::int32_t blockSize, Teller& teller) {
    char copyright[kCopyrightLimit + 1];
    const std::uint64_t offset = Position(fr);
    const std::size_t got = blockSize > 0 ? ReadBytes(fr, copyright, static_cast<std::size_t>(blockSize)) : 0;
    copyright[got] = '\0';
    teller.Copyright(offset, std::string_view(copyright, got));
}

// A DATA payload of at most 132 bytes: the disk id, then the data-file name. A payload
// shorter than a disk id fills what it holds of it; a negative size reads nothing.
template <typename Teller>
void ReadDATA(FffStream& fr, std::int32_t blockSize, Teller& teller) {
    RecordBytes<kDiskIdSize> diskBytes{};
    char datName[kDataLimit - kDiskIdSize] = {};
    const std::uint64_t offset = Position(fr);
    std::size_t diskLength = 0;
    std::size_t nameLength = 0;
    if (blockSize > 0) {
        diskLength = ReadBytes(fr, diskBytes.data(), static_cast<std::size_t>(std::min(blockSize, kDiskIdSize)));
        if (blockSize > kDiskIdSize)
            nameLength = ReadBytes(fr, datName, static_cast<std::size_t>(blockSize - kDiskIdSize));
    }
    teller.Data(RecordAt<iw_disk_id>{offset, Decode<iw_disk_id>(diskBytes), diskLength}, std::string_view(datName, nameLength));
}

// The top-level walk, returning the status it comes to: 0 when the reported size was used up,
// -1 for a header that cannot be read, -2 for an oversized CPRT or DATA chunk.
template <typename Teller>
int WalkFFF(FffStream& fr, Teller& teller) {
    const ChunkAt file = ReadChunkHeader(fr);
    if (file.present < 4 || file.blockId != kIdFFFF) {
        teller.Stopped(Stop::kNotFff, file);
        return -1;
    }
    if (file.present < kChunkHeaderSize) {
        teller.Stopped(Stop::kNoReportedSize, file);
        return -1;
    }
    std::int32_t fffSize = file.size;
    teller.Header(file);
    // Every pass reads a whole chunk header or ends the run, so the walk always advances.
    while (fffSize > 0) {
        const ChunkAt chunk = ReadChunkHeader(fr);
        if (chunk.present < 4) {
            teller.Stopped(Stop::kNoBlockId, chunk);
            return -1;
        }
        fffSize = Deduct(fffSize, 4);
        if (chunk.present < kChunkHeaderSize) {
            teller.Stopped(Stop::kNoBlockSize, chunk);
            return -1;
        }
        const std::int32_t blockSize = chunk.size;
        fffSize = Deduct(fffSize, 4);
        fffSize = Deduct(fffSize, blockSize);

        if ((chunk.blockId == kIdCPRT && blockSize > kCopyrightLimit) || (chunk.blockId == kIdDATA && blockSize > kDataLimit)) {
            teller.Stopped(chunk.blockId == kIdCPRT ? Stop::kCprtTooLarge : Stop::kDataTooLarge, chunk);
            return -2;
        }
        teller.Chunk(chunk);
        std::int32_t left = blockSize;
        switch (chunk.blockId) {
            case kIdCPRT: ReadCPRT(fr, blockSize, teller); break;
            case kIdDATA: ReadDATA(fr, blockSize, teller); break;
            case kIdENVP:
                ProcessENVP(fr, left, teller);
                SkipDummyBytes(fr, left, teller);
                break;
            case kIdPROG:
                PrintPROG(fr, left, teller);
                SkipDummyBytes(fr, left, teller);
                break;
            default:
                teller.Unknown(chunk);
                SkipDummyBytes(fr, left, teller);
                break;
        }
        teller.ChunkEnd(chunk, Position(fr));
    }
    teller.End(Position(fr));
    return 0;
}

// The run of one file with one teller: the file that main opened as fileName (nullptr if it
// could not be opened, openError saying why), walked and told whole. A read that fails ends
// the file where it failed; the status is then -1 whatever the walk came to. A failure is told
// to diagnostics once the teller has finished, so a line there never lands inside a line of
// the output. Returns what the teller makes of the status.
template <typename Teller>
int TellFile(Teller& teller, std::FILE* fffHandle, const char* fileName, int openError, std::FILE* diagnostics) {
    if (fffHandle == nullptr) {
        teller.OpenFailed(openError);
        const int told = teller.Finish(-1);
        TellSystemFailure(diagnostics, "open", fileName, openError);
        return told;
    }
    FffStream fr = StartStream(fffHandle);
    teller.Start(fr);
    int status = WalkFFF(fr, teller);
    if (fr.error != 0) {
        teller.ReadFailed(fr.failedAt, fr.error);
        status = -1;
    }
    const int told = teller.Finish(status);
    if (fr.error != 0) TellSystemFailure(diagnostics, "read", fileName, fr.error);
    return told;
}
