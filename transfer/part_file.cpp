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
constexpr std::size_t PATH_SIZE = 4096;
constexpr char PART_SUFFIX[] = ".part";
// NAME.part, then NAME.part.1 to NAME.part.MAX_PART_NUMBER.
constexpr int MAX_PART_NUMBER = 999;
constexpr std::size_t NUMBER_ROOM = 5;  // ".999"

// The file being received: its directory, its name below it, and the name it is
// written under meanwhile; all static, as a transfer allocates nothing.
char directory[PATH_SIZE];
char name[PATH_SIZE];
char part[PATH_SIZE + sizeof PART_SUFFIX + NUMBER_ROOM];
char shown_target[2 * PATH_SIZE];
char shown_part[2 * PATH_SIZE + sizeof PART_SUFFIX + NUMBER_ROOM];
bool direct = false;   // a device, written as it is
bool existed = false;  // a file stood under the name, and stays until the rename

void remember(const char* dir, const char* below) {
  std::snprintf(directory, sizeof directory, "%s", dir);
  std::snprintf(name, sizeof name, "%s", below);
  const std::size_t n = std::strlen(dir);
  const char* sep = n > 0 && dir[n - 1] != '/' ? "/" : "";
  if (std::strcmp(dir, ".") == 0) dir = "", sep = "";
  std::snprintf(shown_target, sizeof shown_target, "%s%s%s", dir, sep, below);
}

// The part name of number: NAME.part for 0, else NAME.part.number.
void name_part(int number) {
  if (number == 0) {
    std::snprintf(part, sizeof part, "%s%s", name, PART_SUFFIX);
    std::snprintf(shown_part, sizeof shown_part, "%s%s", shown_target, PART_SUFFIX);
  } else {
    std::snprintf(part, sizeof part, "%s%s.%d", name, PART_SUFFIX, number);
    std::snprintf(shown_part, sizeof shown_part, "%s%s.%d", shown_target, PART_SUFFIX, number);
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
USHORT open_part(HFILE* file) {
  if (std::strlen(name) + sizeof PART_SUFFIX + NUMBER_ROOM > PATH_SIZE)
    return ERROR_FILENAME_EXCED_RANGE;
  USHORT rc = ERROR_OPEN_FAILED;
  for (int number = 0; rc == ERROR_OPEN_FAILED && number <= MAX_PART_NUMBER; ++number) {
    name_part(number);
    USHORT action;
    rc = open_file_beneath(directory, part, file, &action, NEW_ONLY, OPEN_MODE);
  }
  return rc;
}

}  // namespace

USHORT part_file_open(const char* given, HFILE* file) {
  direct = false;
  existed = false;
  static char resolved[PATH_SIZE];
  USHORT rc = resolve_links(given, resolved, sizeof resolved);
  if (rc != NO_ERROR) return rc;
  FileTarget target;
  rc = file_target(nullptr, resolved, &target);
  if (rc == NO_ERROR) rc = check_target(target);
  if (rc != NO_ERROR) return rc;
  if (target.device) {
    direct = true;
    USHORT action;
    return DosOpen(resolved, file, &action, 0, 0, OPEN_FLAGS, OPEN_MODE, 0);
  }
  existed = target.exists;
  char* slash = std::strrchr(resolved, '/');
  if (slash == nullptr) {
    remember(".", resolved);
  } else if (slash == resolved) {
    remember("/", resolved + 1);
  } else {
    *slash = '\0';
    remember(resolved, slash + 1);
    *slash = '/';
  }
  rc = open_part(file);
  if (rc == ERROR_ACCESS_DENIED && target.exists) {
    // No file can be made beside it (a directory the user may not write), but the
    // file itself may be written: it is, as it is, from its start.
    direct = true;
    USHORT action;
    return DosOpen(resolved, file, &action, 0, 0, OPEN_FLAGS, OPEN_MODE, 0);
  }
  return rc;
}

USHORT part_file_open_beneath(const char* dir, const char* below, HFILE* file) {
  direct = false;
  FileTarget target;
  USHORT rc = file_target(dir, below, &target);
  if (rc == NO_ERROR && target.device) rc = ERROR_ACCESS_DENIED;  // a sender's name
  if (rc == NO_ERROR) rc = check_target(target);
  if (rc != NO_ERROR) return rc;
  existed = target.exists;
  remember(dir, below);
  return open_part(file);
}

USHORT part_file_finish(bool whole, unsigned long long wrote) {
  if (direct) return NO_ERROR;
  if (whole) {
    const USHORT rc = file_put_in_place(directory, part, name);
    if (rc == NO_ERROR) return NO_ERROR;
    out_printf("\r\nCannot put %s in place: %s; what arrived is in %s\r\n", shown_target,
               error_text(rc), shown_part);
    return rc;
  }
  if (wrote == 0) {
    file_remove(directory, part);
    return NO_ERROR;
  }
  if (existed)
    out_printf("\r\n%s is as it was; what arrived is in %s\r\n", shown_target, shown_part);
  else
    out_printf("\r\nWhat arrived is in %s\r\n", shown_part);
  return NO_ERROR;
}
