/*
 * Helpers that give the end-to-end tests comparable text: a tool's source, rows cut from a
 * captured screen, and the terminal behind a link that may appear late.
 */
#include "tests/support/scene_text.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

std::string tool_text(const std::string& name) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                   "tools" / name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string trimmed_rows(const std::string& screen, int want) {
  std::string out, line;
  int rows = 0;
  for (char c : screen + "\n") {
    if (c != '\n') {
      line += c;
      continue;
    }
    // For a row of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // row is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    if (rows++ < want) out += line + "\n";
    line.clear();
  }
  for (; rows < want; ++rows) out += "\n";
  return out;
}

std::string screen_row(const std::string& screen, int n) {
  std::istringstream in(screen);
  std::string line;
  for (int i = 0; i <= n; ++i)
    if (!std::getline(in, line)) return "";
  return line;
}

std::string bare_row(const std::string& screen, int n) {
  std::string line = screen_row(screen, n);
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::string linked_terminal(const std::string& link) {
  std::error_code ec;
  for (int i = 0; i < 100 && !std::filesystem::exists(link, ec); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // With the error_code overload a link that never came gives an empty path, and so "", where the
  // plain call would throw.
  return std::filesystem::canonical(link, ec).string();
}
