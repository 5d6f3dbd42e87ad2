#include "transfer/part_file.hpp"

#include <cstdio>
#include <cstring>

#include "platform/console_print.hpp"
#include "platform/file.hpp"
#include "platform/file_target.hpp"

namespace {

// The target itself, written from its start (a device, or a file beside which
// no part file can be made), and a part file, made new.
constexpr FileMode REPLACING = {FileAccess::read_write, IfExists::replace, IfMissing::create,
                                FileSharing::deny_write};
constexpr FileMode NEW_ONLY = {FileAccess::read_write, IfExists::fail, IfMissing::create,
                               FileSharing::deny_write};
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
std::error_code check_target(const FileTarget& target) {
  if (!target.exists) return {};
  if (!target.regular && !target.device) return file_errc::not_a_file;
  if (!target.writable) return std::make_error_code(std::errc::permission_denied);
  return {};
}

// Makes the part file under the first free part name: whatever already stands
// under one (a file of the user's, a link, what an earlier receive left) is
// neither opened nor replaced.
std::error_code open_part(File* file) {
  if (std::strlen(name) + sizeof PART_SUFFIX + NUMBER_ROOM > PATH_SIZE)
    return std::make_error_code(std::errc::filename_too_long);
  std::error_code ec = std::make_error_code(std::errc::file_exists);
  for (int number = 0; ec == std::errc::file_exists && number <= MAX_PART_NUMBER; ++number) {
    name_part(number);
    ec = file->open_beneath(directory, part, NEW_ONLY);
  }
  return ec;
}

}  // namespace

std::error_code part_file_open(const char* given, File* file) {
  direct = false;
  existed = false;
  static char resolved[PATH_SIZE];
  if (const std::error_code ec = resolve_links(given, resolved, sizeof resolved)) return ec;
  FileTarget target;
  std::error_code ec = file_target(nullptr, resolved, &target);
  if (!ec) ec = check_target(target);
  if (ec) return ec;
  if (target.device) {
    direct = true;
    return file->open(resolved, REPLACING);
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
  ec = open_part(file);
  const bool refused =
      ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
  if (refused && target.exists) {
    // No file can be made beside it (a directory the user may not write), but the
    // file itself may be written: it is, as it is, from its start.
    direct = true;
    return file->open(resolved, REPLACING);
  }
  return ec;
}

std::error_code part_file_open_beneath(const char* dir, const char* below, File* file) {
  direct = false;
  FileTarget target;
  std::error_code ec = file_target(dir, below, &target);
  if (!ec && target.device) ec = file_errc::not_a_file;  // a sender's name
  if (!ec) ec = check_target(target);
  if (ec) return ec;
  existed = target.exists;
  remember(dir, below);
  return open_part(file);
}

std::error_code part_file_finish(bool whole, std::uint64_t wrote) {
  if (direct) return {};
  if (whole) {
    const std::error_code ec = file_put_in_place(directory, part, name);
    if (!ec) return {};
    out_printf("\r\nCannot put %s in place: %s; what arrived is in %s\r\n", shown_target,
               ec.message().c_str(), shown_part);
    return ec;
  }
  if (wrote == 0) {
    (void)file_remove(directory, part);
    return {};
  }
  if (existed)
    out_printf("\r\n%s is as it was; what arrived is in %s\r\n", shown_target, shown_part);
  else
    out_printf("\r\nWhat arrived is in %s\r\n", shown_part);
  return {};
}
