// ENVP chunks: the head, every envelope and its point lists, through the program.
#include <cstdio>
#include <string>

#include "dump_case.hpp"

using namespace fffbuild;

namespace {

// A point list of count points (k, 0x100 + k) and the text it prints.
std::vector<Point> Numbered(int count) {
    std::vector<Point> points;
    // The number of a point tells its place, so a point lost, doubled or out of order shows in the
    // dump. The casts hold to 16 bits what NumberedText prints from plain ints: the two agree only
    // while 0x100 + k is at most 0xFFFF. The rows ask for 65 and 130.
    for (int k = 0; k < count; ++k) points.push_back({static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(0x100 + k)});
    return points;
}
// Must follow Numbered in step: the same k and the same 0x100 + k, or the rows compare unlike
// lists. Every point ends in a space, the last one too, so a row adds only the line break behind
// the list.
std::string NumberedText(int count) {
    std::string text;
    char point[16];
    for (int k = 0; k < count; ++k) {
        // Three digits are the least, not the most. Point 129, the last of the longer list, gives
        // "081:181 ", 8 characters and the closing null, well within the 16 of the buffer.
        std::snprintf(point, sizeof point, "%03X:%03X ", k, 0x100 + k);
        text += point;
    }
    return text;
}

// 255 envelopes with empty lists, to show how the envelope number is laid out.
std::string ManyEnvelopesText() {
    // The count 255 shows as FF in the two hex digits of Envp.
    std::string text = "\nENVP: 0000:0000, Envp=FF, Flgs=00, Mode=00, Index=00\n";
    char line[96];
    for (int i = 0; i < 255; ++i) {
        // The number is padded to two places behind one space: "  0:", " 10:", then " 100:", where
        // the line grows by one character. The longest line, for 254, takes 74 characters and the
        // closing null.
        std::snprintf(line, sizeof line, " %2d: Att=0000, Rel=0000, SusO=0000, SusR=0000, RelR=0000, Hi=00, Pad=00.\n", i);
        text += line;
        // An empty list still prints its label, with the space behind the colon.
        text += "    Attack : \n    Release: \n";
    }
    return text;
}

// Begins behind the envelope number, so that a row puts its own "  0: " or "  1: " before it. It
// also serves for envelopes that lie wholly past the end of the file, which print as zeros.
const std::string kEmptyRecord = "Att=0000, Rel=0000, SusO=0000, SusR=0000, RelR=0000, Hi=00, Pad=00.\n    Attack : \n    Release: \n";

// The sizes given to Head leave out the 8 bytes of the file's own header. They add up 8 for a
// chunk header, 8 for the ENVP head, 12 for each envelope record and 4 for each point:
// TwoEnvelopes has 8 + 8 + 2 * 12 + 4 * 4 = 56. In the rows cut short the claimed sizes count what
// the records promise: 72 is 8 + 3 * 12 + 4 * 7, so nothing is left over and no skipping line is
// expected. Such files still end with status 0.
INSTANTIATE_TEST_SUITE_P(
    Envelopes, DumpCases,
    ::testing::Values(
        DumpCase{"TwoEnvelopes",
                 File(Chunk("ENVP", Join({Envp({.id = {0x10, 1}, .num_envelopes = 2, .flags = 1, .mode = 2, .index_type = 3}),
                                          Envelope({.sustain_offset = 5, .sustain_rate = 6, .release_rate = 7, .hirange = 0x7F, .pad = 0},
                                                   {{5, 0x1234}, {0x10, 0x20}}, {{0, 1}}),
                                          Envelope({.sustain_offset = 0xFFFF, .sustain_rate = 0, .release_rate = 0, .hirange = 0, .pad = 0xAA},
                                                   {}, {{0xABC, 0xFFFF}})}))),
                 Head(56) +
                     "\nENVP: 0010:0001, Envp=02, Flgs=01, Mode=02, Index=03\n"
                     "  0: Att=0002, Rel=0001, SusO=0005, SusR=0006, RelR=0007, Hi=7F, Pad=00.\n"
                     "    Attack : 005:1234 010:020 \n"
                     "    Release: 000:001 \n"
                     "  1: Att=0000, Rel=0001, SusO=FFFF, SusR=0000, RelR=0000, Hi=00, Pad=AA.\n"
                     "    Attack : \n"
                     "    Release: ABC:FFFF \n"
                     ".\n",
                 0},
        DumpCase{"EmptyTableSkipsTheRest", File(Chunk("ENVP", Join({Envp({.num_envelopes = 0}), Filled(6)}))),
                 Head(22) + "\nENVP: 0000:0000, Envp=00, Flgs=00, Mode=00, Index=00\n... skipping 6 bytes..\n", 0},
        DumpCase{"EmptyListsTakeOnlyTheRecord",
                 File(Join({Chunk("ENVP", Join({Envp({.num_envelopes = 1}), Envelope({}, {}, {})})), Chunk("ABCD", {})})),
                 Head(36) + "\nENVP: 0000:0000, Envp=01, Flgs=00, Mode=00, Index=00\n  0: " + kEmptyRecord +
                     "Unknown item ID:44434241.\n.\n",
                 0},
        DumpCase{"ListsLongerThanTheBufferPrintInFull",
                 File(Chunk("ENVP", Join({Envp({.num_envelopes = 1}), Envelope({}, Numbered(65), Numbered(130))}))),
                 Head(8 + 8 + 12 + 4 * 195) + "\nENVP: 0000:0000, Envp=01, Flgs=00, Mode=00, Index=00\n"
                     "  0: Att=0041, Rel=0082, SusO=0000, SusR=0000, RelR=0000, Hi=00, Pad=00.\n"
                     "    Attack : " + NumberedText(65) + "\n    Release: " + NumberedText(130) + "\n.\n",
                 0},
        // A negative count reads and deducts nothing, so the 4 bytes behind are skipped.
        DumpCase{"NegativeCountsReadNothing",
                 File(Chunk("ENVP", Join({Envp({.num_envelopes = 1}), EnvpRecord({.nattack = -1, .nrelease = -3}), Filled(4)}))),
                 Head(32) + "\nENVP: 0000:0000, Envp=01, Flgs=00, Mode=00, Index=00\n"
                     "  0: Att=FFFF, Rel=FFFD, SusO=0000, SusR=0000, RelR=0000, Hi=00, Pad=00.\n"
                     "    Attack : \n    Release: \n... skipping 4 bytes..\n",
                 0},
        DumpCase{"EnvelopeNumbersRightAligned",
                 File(Chunk("ENVP", Join({Envp({.num_envelopes = 255}), Filled(255 * 12)}))),
                 Head(8 + 8 + 255 * 12) + ManyEnvelopesText() + ".\n", 0},
        // The file ends inside envelope 0's attack list: the two whole points are printed,
        // and envelopes 1 and 2 lie past the end. The claimed lists are deducted in full.
        DumpCase{"ListCutShortByTheEndOfTheFile",
                 FileClaiming(80, ChunkClaiming("ENVP", 72,
                                                Join({Envp({.num_envelopes = 3}), EnvpRecord({.nattack = 5, .nrelease = 2}),
                                                      Points({{3, 4}, {5, 6}}), Bytes{7, 0}}))),
                 Head(80) + "\nENVP: 0000:0000, Envp=03, Flgs=00, Mode=00, Index=00\n"
                     "  0: Att=0005, Rel=0002, SusO=0000, SusR=0000, RelR=0000, Hi=00, Pad=00.\n"
                     "    Attack : 003:004 005:006 \n    Release: \n"
                     "  1: " + kEmptyRecord + "  2: " + kEmptyRecord + ".\n",
                 0},
        // A record cut short keeps the bytes that were there.
        DumpCase{"RecordCutShortByTheEndOfTheFile",
                 FileClaiming(44, ChunkClaiming("ENVP", 36,
                                                Join({Envp({.num_envelopes = 2}), Envelope({}, {{1, 2}}, {}),
                                                      Bytes{0, 0, 0, 0, 0x77, 0x07}}))),
                 Head(44) + "\nENVP: 0000:0000, Envp=02, Flgs=00, Mode=00, Index=00\n"
                     "  0: Att=0001, Rel=0000, SusO=0000, SusR=0000, RelR=0000, Hi=00, Pad=00.\n"
                     "    Attack : 001:002 \n    Release: \n"
                     "  1: Att=0000, Rel=0000, SusO=0777, SusR=0000, RelR=0000, Hi=00, Pad=00.\n"
                     "    Attack : \n    Release: \n.\n",
                 0}),
    CaseName);

}  // namespace
