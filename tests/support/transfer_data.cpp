/*
 * Makes repeatable file contents and receives a batch file by file.
 */
#include "tests/support/transfer_data.hpp"

#include <random>

#include "transfer/xymodem/receiver.hpp"

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // The standard fixes mt19937's output, so a seed gives the same bytes with every library.
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::vector<const char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<const char*> out;
  out.reserve(strings.size());
  for (const std::string& s : strings) out.push_back(s.c_str());
  return out;
}

USHORT receive_whole_batch(const char* dir, UCHAR letter, int* calls) {
  USHORT r;
  *calls = 0;
  do {
    // The third argument is false for the first call and true for later ones.
    r = receive_file(dir, letter, *calls > 0);
    ++*calls;
  } while (r == 2 && *calls < 20);
  return r;
}
