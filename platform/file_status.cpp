/*
 * Answers questions about a path with one fresh stat call each, opening nothing.
 */
#include "platform/file_status.hpp"

#include <sys/stat.h>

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
  // A failed lookup also gives false, so false does not prove the name exists.
  return ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}
