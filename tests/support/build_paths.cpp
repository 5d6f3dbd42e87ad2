/*
 * Finds the build and source trees and runs shell commands for the tests, trying the environment,
 * then the running binary's place, then the compiled-in path.
 */
#include "tests/support/build_paths.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::string build_dir() {
  if (const char* b = std::getenv("LARKPIN_BUILD")) return fs::absolute(b).string();
  // The test binaries sit at the top of their build tree, beside the programs they run.
  std::error_code ec;
  // With ec a failed lookup does not throw but falls through to LARKPIN_BUILD_DIR.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && fs::exists(self.parent_path() / "CMakeCache.txt")) return self.parent_path().string();
  return LARKPIN_BUILD_DIR;
}

std::string command_output(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool have(const char* tool) {
  // The shell's own lookup decides; its exit status 0 means found.
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string source_dir() {
  return LARKPIN_SOURCE_DIR;
}
