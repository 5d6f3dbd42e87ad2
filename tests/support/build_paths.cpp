#include "tests/support/build_paths.hpp"

#include <cstdlib>
#include <filesystem>

std::string build_dir() {
  const char* b = std::getenv("LARKPIN_BUILD");
  return std::filesystem::absolute(b ? b : "build").string();
}

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}
