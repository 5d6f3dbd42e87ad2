/*
 * Each answer comes from a fresh stat of the path, so links are followed and the file is never
 * opened.
 */
#include "platform/file_status.hpp"

#include <sys/stat.h>

#include <cstdlib>

int file_status(const char* name, FileStatus* status) {
  struct stat st {};
  if (::stat(name, &st) != 0) return 1;
  status->regular = S_ISREG(st.st_mode);
  status->size = static_cast<unsigned long long>(st.st_size);
  status->mtime = static_cast<long long>(st.st_mtime);
  return 0;
}

bool is_directory(const char* name) {
  struct stat st {};
  return ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_home_directory(const char* name) {
  const char* home = std::getenv("HOME");
  struct stat a {
  }, b{};
  if (home == nullptr || home[0] == '\0') return false;
  if (::stat(name, &a) != 0 || ::stat(home, &b) != 0) return false;
  // Device and inode together identify a directory, so another spelling of the path or a link to
  // it matches.
  return S_ISDIR(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
