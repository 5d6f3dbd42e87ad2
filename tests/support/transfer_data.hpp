// What the transfer tests against real peers share: file contents and the run of
// a whole batch.
#pragma once

#include <cstddef>
#include <string>

#include "platform/seam/os2_types.hpp"

// n bytes of every value, the same for the same seed.
std::string random_bytes(std::size_t n, unsigned seed);

// Calls receive_file(dir, letter) while it returns 2 (one file of a batch done),
// at most 20 times; returns its last result and sets *calls to the calls made.
USHORT receive_whole_batch(const char* dir, UCHAR letter, int* calls);
