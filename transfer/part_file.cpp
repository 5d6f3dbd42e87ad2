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
std::error_code check_target(const FileTarget& target) {
  if (!target.exists) return {};
  if (!target.regular && !target.device) return file_errc::not_a_file;
  if (!target.writable) return std::make_error_code(std::errc::permission_denied);
  return {};
}

// Makes the part file under the first free part name: whatever already stands
// under one (a file of the user's, a link, what an earlier receive left) is
// neither opened nor replaced.
std::error_code open_part(PartFile& p, File* file) {
  if (std::strlen(p.name) + sizeof PART_SUFFIX + PART_NUMBER_ROOM > PART_PATH_SIZE)
    return std::make_error_code(std::errc::filename_too_long);
  std::error_code ec = std::make_error_code(std::errc::file_exists);
  for (int number = 0; ec == std::errc::file_exists && number <= PART_NUMBER_MAX; ++number) {
    name_part(p, number);
    ec = file->open_beneath(p.directory, p.part, NEW_ONLY);
  }
  return ec;
}

}  // namespace

std::error_code part_file_open(PartFile& p, const char* given, File* file) {
  p.direct = false;
  p.existed = false;
  if (const std::error_code ec = resolve_links(given, p.resolved, sizeof p.resolved)) return ec;
  FileTarget target;
  std::error_code ec = file_target(nullptr, p.resolved, &target);
  if (!ec) ec = check_target(target);
  if (ec) return ec;
  if (target.device) {
    p.direct = true;
    return file->open(p.resolved, REPLACING);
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
  ec = open_part(p, file);
  const bool refused =
      ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
  if (refused && target.exists) {
    // No file can be made beside it (a directory the user may not write), but the
    // file itself may be written: it is, as it is, from its start.
    p.direct = true;
    return file->open(p.resolved, REPLACING);
  }
  return ec;
}

std::error_code part_file_open_beneath(PartFile& p, const char* dir, const char* below,
                                       File* file) {
  p.direct = false;
  FileTarget target;
  std::error_code ec = file_target(dir, below, &target);
  if (!ec && target.device) ec = file_errc::not_a_file;  // a sender's name
  if (!ec) ec = check_target(target);
  if (ec) return ec;
  p.existed = target.exists;
  remember(p, dir, below);
  return open_part(p, file);
}

std::error_code part_file_finish(const PartFile& p, bool whole, std::uint64_t wrote) {
  if (p.direct) return {};
  if (whole) {
    const std::error_code ec = file_put_in_place(p.directory, p.part, p.name);
    if (!ec) return {};
    out_printf("\r\nCannot put %s in place: %s; what arrived is in %s\r\n", p.shown_target,
               ec.message().c_str(), p.shown_part);
    return ec;
  }
  if (wrote == 0) {
    (void)file_remove(p.directory, p.part);
    return {};
  }
  if (p.existed)
    out_printf("\r\n%s is as it was; what arrived is in %s\r\n", p.shown_target, p.shown_part);
  else
    out_printf("\r\nWhat arrived is in %s\r\n", p.shown_part);
  return {};
}
