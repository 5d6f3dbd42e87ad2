/*
 * Scans the directory once, keeps the names that match the prefix, marks those that lead to
 * directories and sorts the result by byte value.
 */
#include "platform/dir_entries.hpp"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

static_assert(PATH_NAME_MAX + 1 == PATH_MAX);

std::vector<DirEntry> dir_entries(const std::string& directory, const std::string& prefix) {
  std::vector<DirEntry> out;
  const std::string dir = directory.empty() ? "." : directory;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  // The descriptor belongs to d: names are looked up relative to it, and closedir releases it.
  const int fd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // An empty prefix compares zero characters, so hidden names pass too.
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    // When fstatat fails, as on a dangling link, the name stays listed as a non-directory.
    struct stat st {};
    // A link counts as what it leads to: a name that leads to a directory goes on
    // with a '/'.
    const bool directory_entry = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    out.push_back(DirEntry{e->d_name, directory_entry});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}
