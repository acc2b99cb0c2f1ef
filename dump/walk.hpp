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

// Passes over the bytes of an oversized CPRT or DATA chunk behind those the dump takes, which a
// repairing teller drops.
template <typename Teller>
void PassOversize(FffStream& fr, std::int32_t count, Teller& teller) {
    const std::uint64_t offset = Position(fr);
    teller.Dropped(offset, count, SkipBytes(fr, static_cast<std::uint32_t>(count)));
}

// The top-level walk, returning the status it comes to: 0 when the reported size was used up,
// -1 for a header that cannot be read, -2 for an oversized CPRT or DATA chunk. A repairing
// teller (kRepairs) takes of an oversized chunk what the dump takes, and reads on behind it.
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
    // A header a repairing teller met inside a PROG chunk that belongs to the top level, read
    // there next.
    Misplaced misplaced;
    bool pending = false;

    // Every pass reads a whole chunk header or ends the run, so the walk always advances.
    while (fffSize > 0 || pending) {
        [[maybe_unused]] const std::int32_t before = fffSize;
        ChunkAt chunk = misplaced.header;
        if (pending) {
            pending = false;
        } else {
            chunk = ReadChunkHeader(fr);
            if (chunk.present < 4) {
                teller.Stopped(Stop::kNoBlockId, chunk);
                return -1;
            }
        }
        fffSize = Deduct(fffSize, 4);
        if (chunk.present < kChunkHeaderSize) {
            teller.Stopped(Stop::kNoBlockSize, chunk);
            return -1;
        }
        std::int32_t blockSize = chunk.size;
        fffSize = Deduct(fffSize, 4);
        fffSize = Deduct(fffSize, blockSize);

        const bool oversized = (chunk.blockId == kIdCPRT && blockSize > kCopyrightLimit) ||
                               (chunk.blockId == kIdDATA && blockSize > kDataLimit);
        if constexpr (!Teller::kRepairs) {
            if (oversized) {
                teller.Stopped(chunk.blockId == kIdCPRT ? Stop::kCprtTooLarge : Stop::kDataTooLarge, chunk);
                return -2;
            }
        }
        teller.Chunk(chunk);
        switch (chunk.blockId) {
            case kIdCPRT:
                ReadCPRT(fr, std::min(blockSize, kCopyrightLimit), teller);
                if constexpr (Teller::kRepairs) {
                    if (oversized) PassOversize(fr, blockSize - kCopyrightLimit, teller);
                }
                break;
            case kIdDATA:
                ReadDATA(fr, std::min(blockSize, kDataLimit), teller);
                if constexpr (Teller::kRepairs) {
                    if (oversized) PassOversize(fr, blockSize - kDataLimit, teller);
                }
                break;
            case kIdENVP:
                ProcessENVP(fr, blockSize, teller);
                SkipDummyBytes(fr, blockSize, teller);
                break;
            case kIdPROG:
                if (PrintPROG(fr, blockSize, teller, misplaced) == Walked::kMisplaced) {
                    pending = true;
                    break;
                }
                SkipDummyBytes(fr, blockSize, teller);
                break;
            default:
                teller.Unknown(chunk);
                SkipDummyBytes(fr, blockSize, teller);
                break;
        }
        // A PROG chunk a repairing teller ended at a misplaced header ends there.
        const std::uint64_t end = pending ? misplaced.header.offset : Position(fr);
        teller.ChunkEnd(chunk, end);
        if constexpr (Teller::kRepairs) {
            // The reported size is counted down by what each chunk held as the walk read it,
            // not by what it claimed; a header that comes behind the end of the reported size
            // is behind every chunk.
            const auto held = static_cast<std::int32_t>(end - chunk.offset - kChunkHeaderSize);
            fffSize = Deduct(Deduct(before, kChunkHeaderSize), held);
            if (pending && fffSize <= 0) {
                teller.End(end);
                return 0;
            }
        }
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
