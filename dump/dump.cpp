#include "dump.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "../fff/ids.hpp"
#include "chunks.hpp"
#include "output.hpp"

namespace {

constexpr std::int32_t kCopyrightLimit = 128;
constexpr std::int32_t kDataLimit = kDiskIdSize + 128;

// A text kept in a fixed buffer ends at its first NUL or at the end of the bytes read.
std::string_view TextUpToNul(const char* text, std::size_t length) {
    const void* nul = std::memchr(text, '\0', length);
    return {text, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : length};
}

// A CPRT payload of at most 128 bytes. A negative size reads nothing.
void PrintCPRT(FffStream& fr, std::int32_t blockSize) {
    char copyright[kCopyrightLimit + 1];
    const std::size_t got = blockSize > 0 ? ReadBytes(fr, copyright, static_cast<std::size_t>(blockSize)) : 0;
    copyright[got] = '\0';
    Print<"\nCPRT: Copyright '%s'.\n">(TextUpToNul(copyright, got));
}

// A DATA payload of at most 132 bytes: the disk id, then the data-file name. A payload
// shorter than a disk id fills what it holds of it; a negative size reads nothing.
void PrintDATA(FffStream& fr, std::int32_t blockSize) {
    RecordBytes<kDiskIdSize> diskBytes{};
    char datName[kDataLimit - kDiskIdSize] = {};
    std::size_t nameLength = 0;
    if (blockSize > 0) {
        ReadBytes(fr, diskBytes.data(), static_cast<std::size_t>(std::min(blockSize, kDiskIdSize)));
        if (blockSize > kDiskIdSize)
            nameLength = ReadBytes(fr, datName, static_cast<std::size_t>(blockSize - kDiskIdSize));
    }
    const iw_disk_id diskID = DecodeDiskId(diskBytes);
    Print<"\nDATA: diskId.Major=%4X, diskId.Minor=%4X, fileDat=%s\n">(
        diskID.major_id, diskID.minor_id, TextUpToNul(datName, nameLength));
}

}  // namespace

void PrintBanner() {
    Print<"Velmidor  version 1.0 Copyright (c) 2026 the Velmidor developers\n">();
}

void PrintUsage() {
    Print<"Usage: Velmidor fffFile.fff\nThis program will print information about contents and structure\nof FFF file. Supported is FFF version 1.0 from GIPC 1.11\n">();
}

namespace {

// The top-level walk over the chunks, returning the status it comes to.
int WalkFFF(FffStream& fr, const char* fileName) {
    RecordBytes<4> item;
    if (!ReadRecord(fr, item) || DwordAt<0>(item) != kIdFFFF) {
        Print<"ERROR: Not a FFF file, invalid header ID!\n">();
        return -1;
    }
    if (!ReadRecord(fr, item)) {
        Print<"ERROR: Not a FFF file, invalid header ID!\n">();
        return -1;
    }
    std::int32_t fffSize = LongAt<0>(item);
    Print<"Dump of file '%s' reported size = %ld\n">(std::string_view(fileName), fffSize);

    // Every pass reads a whole chunk header or ends the run, so the walk always advances.
    while (fffSize > 0) {
        if (!ReadRecord(fr, item)) {
            Print<"ERROR: Cannot read block identifier.\n">();
            return -1;
        }
        const std::uint32_t blockId = DwordAt<0>(item);
        fffSize = Deduct(fffSize, 4);
        if (!ReadRecord(fr, item)) {
            Print<"ERROR: Cannot read block size identifier.\n">();
            return -1;
        }
        std::int32_t blockSize = LongAt<0>(item);
        fffSize = Deduct(fffSize, 4);
        fffSize = Deduct(fffSize, blockSize);

        switch (blockId) {
            case kIdCPRT:
                if (blockSize > kCopyrightLimit) {
                    Print<"ERROR: CPRT size > 128!\n">();
                    return -2;
                }
                PrintCPRT(fr, blockSize);
                break;
            case kIdDATA:
                if (blockSize > kDataLimit) {
                    Print<"ERROR: DATA size > 132!\n">();
                    return -2;
                }
                PrintDATA(fr, blockSize);
                break;
            case kIdENVP:
                ProcessENVP(fr, blockSize);
                SkipDummyBytes(fr, blockSize);
                break;
            case kIdPROG:
                PrintPROG(fr, blockSize);
                SkipDummyBytes(fr, blockSize);
                break;
            default:
                Print<"Unknown item ID:%08lX.\n">(blockId);
                SkipDummyBytes(fr, blockSize);
                break;
        }
    }
    Print<".\n">();
    return 0;
}

}  // namespace

int DumpFFF(std::FILE* fffHandle, const char* fileName, std::FILE* diagnostics) {
    FffStream fr = StartStream(fffHandle);
    const int status = WalkFFF(fr, fileName);
    if (fr.error == 0) return status;
    // A line that cannot be told on standard error leaves nothing else to tell it on.
    if (diagnostics != nullptr)
        (void)std::fprintf(diagnostics, "velmidor: cannot read '%s': %s\n", fileName, std::strerror(fr.error));
    return -1;
}
