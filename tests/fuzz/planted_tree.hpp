// The directory a fuzzed receiver writes into, inside a tree with links planted
// out of it (a directory link "d" and a file link "l" to the outside), for the
// receivers' fuzz targets: after each run nothing outside may have changed.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

struct PlantedTree {
  std::filesystem::path root, inner, outside;
};

// Made once for the process, under the system's temporary directory; tag names
// the target (two targets may run side by side).
inline const PlantedTree& planted_tree(const char* tag) {
  namespace fs = std::filesystem;
  static const PlantedTree t = [tag] {
    PlantedTree made;
    made.root = fs::temp_directory_path() /
                (std::string("larkpin-") + tag + "-" + std::to_string(std::random_device{}()));
    made.inner = made.root / "in";
    made.outside = made.root / "out";
    fs::create_directories(made.inner);
    fs::create_directories(made.outside);
    std::ofstream(made.outside / "v", std::ios::binary) << "untouched";
    std::error_code ec;
    fs::create_symlink(made.outside, made.inner / "d", ec);
    fs::create_symlink(made.outside / "v", made.inner / "l", ec);
    return made;
  }();
  return t;
}

// Aborts when anything outside the directory changed (a file beside the planted
// one, the planted one's content, anything new in the tree's root); then empties
// the directory but for the planted links.
inline void check_and_clean(const PlantedTree& t) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(t.outside))
    if (e.path() != t.outside / "v") std::abort();
  std::ifstream in(t.outside / "v", std::ios::binary);
  if (std::string(std::istreambuf_iterator<char>(in), {}) != "untouched") std::abort();
  for (const auto& e : fs::directory_iterator(t.root))
    if (e.path() != t.inner && e.path() != t.outside) std::abort();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(t.inner, ec))
    if (e.path() != t.inner / "d" && e.path() != t.inner / "l") fs::remove_all(e.path(), ec);
}
