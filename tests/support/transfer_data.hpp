// What the transfer tests against real peers share: file contents and the run of
// a whole batch.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/seam/os2_types.hpp"

// n bytes of every value, the same for the same seed.
std::string random_bytes(std::size_t n, unsigned seed);

// Each string's c_str(), in order, as the send functions take their names (the
// strings must outlive the result).
std::vector<const char*> c_strings(const std::vector<std::string>& strings);

// Calls receive_file(dir, letter) while it returns 2 (one file of a batch done),
// at most 20 times; returns its last result and sets *calls to the calls made.
USHORT receive_whole_batch(const char* dir, UCHAR letter, int* calls);
