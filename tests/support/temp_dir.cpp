/*
 * Gives a test its own directory under the system's temporary path, with helpers that read and
 * write files in it by name. The destructor leaves the directory before deleting it and ignores
 * errors in the deletion.
 */
#include "tests/support/temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace {
std::atomic<int> counter{0};
}

TempDir::TempDir() {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  dir_ = std::filesystem::temp_directory_path() /
         ("larkpin-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  // The counter in the name separates directories made within one clock tick.
  std::filesystem::create_directories(dir_);
}

TempDir::~TempDir() {
  if (entered_) std::filesystem::current_path(previous_);
  std::error_code ec;
  // A test may have taken its own rights to the directory away, which would block the removal.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir_, ec);
}

std::string TempDir::path(const std::string& name) const {
  return name.empty() ? dir_.string() : (dir_ / name).string();
}

void TempDir::enter() {
  // Only the first call saves the old directory; a second would save dir_ itself, and the
  // destructor would return there.
  if (!entered_) previous_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  entered_ = true;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream f(dir_ / name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void TempDir::write(const std::string& name, const std::string& content) const {
  std::ofstream f(dir_ / name, std::ios::binary);
  f << content;
}
