#include "tests/support/build_paths.hpp"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::string build_dir() {
  if (const char* b = std::getenv("LARKPIN_BUILD")) return fs::absolute(b).string();
  // The test binaries sit at the top of their build tree, beside the programs they run.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && fs::exists(self.parent_path() / "CMakeCache.txt")) return self.parent_path().string();
  return LARKPIN_BUILD_DIR;
}

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}
