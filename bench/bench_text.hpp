// The benches' plain text: numbered 80-odd-column lines ending in CR LF.
#pragma once
#include <cstddef>
#include <string>

// size bytes of it, the last line cut where the size ends.
inline std::string text_lines(std::size_t size) {
  std::string s;
  int line = 0;
  while (s.size() < size) {
    s += "Line " + std::to_string(line++) + ": the quick brown fox jumps over the lazy dog, " +
         "again and again and again.\r\n";
  }
  s.resize(size);
  return s;
}
