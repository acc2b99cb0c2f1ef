// An edit the page makes to a bank: the document of --json with one value written anew, for the
// builder to write the bank from, as --build would from the same document edited by hand.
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
