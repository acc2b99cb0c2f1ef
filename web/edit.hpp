// An edit the page makes to a bank: the document of --json with one value written anew, or with a
// record taken out, copied or put in, for the builder to write the bank from, as --build would
// from the same document edited by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The document with the value under path (keys joined by '/', as "tremolo/freq") in the object
// whose offset is objectOffset written as value, a JSON value as it is to stand there (a number
// as typed, a text already a JSON string). Where resized, the sizes of the chunks around the
// value and the reported size are left out, for the builder to compute: a text may change its
// chunk's length. Returns false, with the document untouched, where no such value stands.
bool EditDocument(std::string& document, std::uint64_t objectOffset, std::string_view path, std::string_view value, bool resized);

// What is done to an element of a list (a chunk, an envelope): taken out, or copied in behind
// itself; or a new one put in at the end of the list a chunk or the file holds.
enum class Restructure : std::uint8_t { kRemove, kDuplicate, kAdd };

// The lists a new element can be put in, by the chunk that holds them ("FFFF" for the file's
// own list of chunks), and what such an element is called.
struct Addition {
    std::uint32_t container;
    std::string_view list;  // the key of the list in the container's object
    std::string_view what;  // "program", "patch", "layer", "wave", "envelope"
};
extern const Addition kAdditions[5];

// The document with the element whose offset is offset taken out or copied, or with a new element
// at the end of the list of the chunk whose offset is offset (0: the file's chunks). A new element
// is a chunk or an envelope of its list's kind, every field 0 and every list in it empty. The
// sizes and counts around it are left as they stand, for the builder to fit. Returns false, with
// the document untouched, where no such element, or no list to add to, stands there.
bool RestructureDocument(std::string& document, std::uint64_t offset, Restructure how);
