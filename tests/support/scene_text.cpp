#include "tests/support/scene_text.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

std::string tool_text(const std::string& name) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                   "tools" / name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string trimmed_rows(const std::string& screen) {
  std::string out, line;
  int rows = 0;
  for (char c : screen + "\n") {
    if (c != '\n') {
      line += c;
      continue;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    if (rows++ < 25) out += line + "\n";
    line.clear();
  }
  for (; rows < 25; ++rows) out += "\n";
  return out;
}
