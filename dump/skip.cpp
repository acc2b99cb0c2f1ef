#include "chunks.hpp"
#include "output.hpp"

void SkipDummyBytes(FffStream& fr, std::int32_t skipCount) {
    if (skipCount <= 0) return;
    // The note gives the count the chunk claims; the file may end before that many bytes.
    Print<"... skipping %ld bytes.">(skipCount);
    SkipBytes(fr, static_cast<std::uint32_t>(skipCount));
}
