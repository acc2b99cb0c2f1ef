// The comparison of --diff: the differences of two banks, record by record.
#pragma once

#include <cstdint>
#include <cstdio>

// How the differences are told: a line of text each, or a JSON document on a line each.
enum class DiffForm : std::uint8_t { kText, kJson };

// Compares the FFF files a and b (named aName and bName in messages), and tells each difference
// to the current output sink. Returns 0 when they hold the same, 1 when they differ, 2 when one
// cannot be read, told on diagnostics.
int DiffFFF(std::FILE* a, const char* aName, std::FILE* b, const char* bName, DiffForm form, std::FILE* diagnostics);
