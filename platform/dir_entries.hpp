// The names in a directory, for completing a typed file name.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The longest path name the system takes (PATH_MAX, its terminator not counted).
inline constexpr std::size_t PATH_NAME_MAX = 4095;

struct DirEntry {
  std::string name;
  bool directory;  // a directory, or a symbolic link to one
};

// The entries of directory ("" is the current one) whose names begin with
// prefix, "." and ".." left out, sorted by name. Empty when the directory cannot
// be read. Any thread.
std::vector<DirEntry> dir_entries(const std::string& directory, const std::string& prefix);
