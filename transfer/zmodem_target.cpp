/*
 * Turns the name a sender offers into an open file, or a reason why there is none. zm_open_target
 * checks the name first, then tries a resume if asked, then creates the name itself, then numbered
 * variants of it. Creation uses flags that fail on an existing file, so only the resume path opens
 * one. ZTarget carries the result, its path following the name actually used.
 */
#include "transfer/zmodem_target.hpp"

#include <cstdio>
#include <cstring>

#include "platform/dos_port.hpp"

namespace {

constexpr USHORT OPEN_MODE = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE;
constexpr std::size_t NAME_MAX_LEN = 255;

USHORT open_below(const char* directory, const char* name, USHORT flags, HFILE* file) {
  USHORT action;
  return open_file_beneath(directory, name, file, &action, flags, OPEN_MODE);
}

bool make_path(ZTarget* target, const char* directory, const char* name) {
  // snprintf returns the length the whole text needs, so a result equal to the buffer size already
  // means the path was cut.
  const int n = std::snprintf(target->path, sizeof target->path, "%s%s", directory, name);
  return n > 0 && static_cast<std::size_t>(n) < sizeof target->path;
}

// Goes on with an existing file shorter than length.
ZTargetKind try_resume(const char* directory, const char* name, ULONG length, ZTarget* target) {
  HFILE file = 0;
  if (open_below(directory, name, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, &file) != 0)
    return ZTargetKind::failed;
  ULONG size = 0;
  DosChgFilePtr(file, 0, FILE_END, &size);
  // With length 1000, a file of 400 bytes resumes at offset 400, one of 1000 is complete, and one
  // of 1500 fails and sends the caller on to a new name.
  if (size < length) {
    target->file = file;
    target->offset = size;
    return ZTargetKind::resumed;
  }
  DosClose(file);
  return size == length ? ZTargetKind::complete : ZTargetKind::failed;
}

}  // namespace

bool zm_name_usable(const char* name) {
  const std::size_t len = std::strlen(name);
  if (len == 0 || len > NAME_MAX_LEN || name[0] == '/') return false;
  for (std::size_t i = 0; i < len; ++i) {
    // Unsigned, so bytes from 0x80 up pass instead of comparing as negative.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  for (const char* p = name; *p;) {
    const char* end = std::strchr(p, '/');
    const std::size_t part = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    // Only a whole component counts: "a/../b" is turned down, "a..b" is not.
    if (part == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

ZTargetKind zm_open_target(const char* directory, const char* name, ULONG length, bool resume,
                           ZTarget* target) {
  target->offset = 0;
  if (!zm_name_usable(name) || !make_path(target, directory, name)) {
    std::snprintf(target->path, sizeof target->path, "%.200s", name);
    return ZTargetKind::refused;
  }
  if (resume) {
    const ZTargetKind k = try_resume(directory, name, length, target);
    if (k != ZTargetKind::failed) return k;
  }
  constexpr USHORT NEW_ONLY = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS;
  USHORT rc = open_below(directory, name, NEW_ONLY, &target->file);
  if (rc == NO_ERROR) return ZTargetKind::fresh;
  char free_name[ZM_PATH_SIZE];
  // ERROR_OPEN_FAILED is taken as "name exists" and moves on to the next number; any other error
  // ends the loop.
  for (int i = 1; rc == ERROR_OPEN_FAILED && i <= ZM_MAX_FREE_NAME; ++i) {
    std::snprintf(free_name, sizeof free_name, "%s.%d", name, i);
    rc = open_below(directory, free_name, NEW_ONLY, &target->file);
    if (rc == NO_ERROR && make_path(target, directory, free_name)) return ZTargetKind::renamed;
    if (rc == NO_ERROR) {
      DosClose(target->file);
      rc = ERROR_ACCESS_DENIED;
    }
  }
  return ZTargetKind::failed;
}
