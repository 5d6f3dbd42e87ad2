#include "transfer/part_file.hpp"

#include <cstdio>
#include <cstring>

#include "platform/console_print.hpp"
#include "platform/dos_port.hpp"
#include "platform/file_target.hpp"

namespace {

constexpr USHORT OPEN_FLAGS = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
constexpr USHORT NEW_ONLY = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS;
constexpr USHORT OPEN_MODE = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE;

void remember(PartFile& p, const char* dir, const char* below) {
  std::snprintf(p.directory, sizeof p.directory, "%s", dir);
  std::snprintf(p.name, sizeof p.name, "%s", below);
  const std::size_t n = std::strlen(dir);
  const char* sep = n > 0 && dir[n - 1] != '/' ? "/" : "";
  if (std::strcmp(dir, ".") == 0) dir = "", sep = "";
  std::snprintf(p.shown_target, sizeof p.shown_target, "%s%s%s", dir, sep, below);
}

// The part name of number: NAME.part for 0, else NAME.part.number.
void name_part(PartFile& p, int number) {
  if (number == 0) {
    std::snprintf(p.part, sizeof p.part, "%s%s", p.name, PART_SUFFIX);
    std::snprintf(p.shown_part, sizeof p.shown_part, "%s%s", p.shown_target, PART_SUFFIX);
  } else {
    std::snprintf(p.part, sizeof p.part, "%s%s.%d", p.name, PART_SUFFIX, number);
    std::snprintf(p.shown_part, sizeof p.shown_part, "%s%s.%d", p.shown_target, PART_SUFFIX,
                  number);
  }
}

// Whether what stands under the name may be replaced by a received file.
USHORT check_target(const FileTarget& target) {
  if (!target.exists) return NO_ERROR;
  if (!target.regular && !target.device) return ERROR_ACCESS_DENIED;
  return target.writable ? NO_ERROR : ERROR_ACCESS_DENIED;
}

// Makes the part file under the first free part name: whatever already stands
// under one (a file of the user's, a link, what an earlier receive left) is
// neither opened nor replaced.
USHORT open_part(PartFile& p, HFILE* file) {
  if (std::strlen(p.name) + sizeof PART_SUFFIX + PART_NUMBER_ROOM > PART_PATH_SIZE)
    return ERROR_FILENAME_EXCED_RANGE;
  USHORT rc = ERROR_OPEN_FAILED;
  for (int number = 0; rc == ERROR_OPEN_FAILED && number <= PART_NUMBER_MAX; ++number) {
    name_part(p, number);
    USHORT action;
    rc = open_file_beneath(p.directory, p.part, file, &action, NEW_ONLY, OPEN_MODE);
  }
  return rc;
}

}  // namespace

USHORT part_file_open(PartFile& p, const char* given, HFILE* file) {
  p.direct = false;
  p.existed = false;
  USHORT rc = resolve_links(given, p.resolved, sizeof p.resolved);
  if (rc != NO_ERROR) return rc;
  FileTarget target;
  rc = file_target(nullptr, p.resolved, &target);
  if (rc == NO_ERROR) rc = check_target(target);
  if (rc != NO_ERROR) return rc;
  if (target.device) {
    p.direct = true;
    USHORT action;
    return DosOpen(p.resolved, file, &action, 0, 0, OPEN_FLAGS, OPEN_MODE, 0);
  }
  p.existed = target.exists;
  char* slash = std::strrchr(p.resolved, '/');
  if (slash == nullptr) {
    remember(p, ".", p.resolved);
  } else if (slash == p.resolved) {
    remember(p, "/", p.resolved + 1);
  } else {
    *slash = '\0';
    remember(p, p.resolved, slash + 1);
    *slash = '/';
  }
  rc = open_part(p, file);
  if (rc == ERROR_ACCESS_DENIED && target.exists) {
    // No file can be made beside it (a directory the user may not write), but the
    // file itself may be written: it is, as it is, from its start.
    p.direct = true;
    USHORT action;
    return DosOpen(p.resolved, file, &action, 0, 0, OPEN_FLAGS, OPEN_MODE, 0);
  }
  return rc;
}

USHORT part_file_open_beneath(PartFile& p, const char* dir, const char* below, HFILE* file) {
  p.direct = false;
  FileTarget target;
  USHORT rc = file_target(dir, below, &target);
  if (rc == NO_ERROR && target.device) rc = ERROR_ACCESS_DENIED;  // a sender's name
  if (rc == NO_ERROR) rc = check_target(target);
  if (rc != NO_ERROR) return rc;
  p.existed = target.exists;
  remember(p, dir, below);
  return open_part(p, file);
}

USHORT part_file_finish(const PartFile& p, bool whole, unsigned long long wrote) {
  if (p.direct) return NO_ERROR;
  if (whole) {
    const USHORT rc = file_put_in_place(p.directory, p.part, p.name);
    if (rc == NO_ERROR) return NO_ERROR;
    out_printf("\r\nCannot put %s in place: %s; what arrived is in %s\r\n", p.shown_target,
               error_text(rc), p.shown_part);
    return rc;
  }
  if (wrote == 0) {
    file_remove(p.directory, p.part);
    return NO_ERROR;
  }
  if (p.existed)
    out_printf("\r\n%s is as it was; what arrived is in %s\r\n", p.shown_target, p.shown_part);
  else
    out_printf("\r\nWhat arrived is in %s\r\n", p.shown_part);
  return NO_ERROR;
}
