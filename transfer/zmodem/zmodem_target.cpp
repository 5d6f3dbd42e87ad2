/*
 * Chooses the name for an incoming file, opens the part its data goes into, and later renames,
 * keeps or removes that part. zm_open_target saves directory and offered name in static buffers
 * that zm_end_target reads back, so one target is handled at a time and each open must be ended
 * before the next. Parts kept after a failure enter a small table in memory, and a later open with
 * resume looks there before trying free names.
 */
#include "transfer/zmodem/zmodem_target.hpp"

#include <cstdio>
#include <cstring>

#include "platform/file_target.hpp"

namespace {

// The open itself fails on an existing file, so a part that appears after the check in taken is
// still not written into.
constexpr FileMode NEW_ONLY = {FileAccess::read_write, IfExists::fail, IfMissing::create,
                               FileSharing::deny_write};
constexpr FileMode OLD_ONLY = {FileAccess::read_write, IfExists::open, IfMissing::fail,
                               FileSharing::deny_write};
constexpr std::size_t NAME_MAX_LEN = 255;

// A part this run left behind, and what it was for: only such a part is ever
// written on again, and only for the same offer.
struct LeftPart {
  bool used = false;
  char directory[ZM_PATH_SIZE];
  char asked[ZM_PATH_SIZE];  // the name the offer asked for
  char name[ZM_PATH_SIZE];   // the free name it was being received as
  char part[ZM_PATH_SIZE];
  unsigned long long length = 0;  // the offer's
  unsigned long long size = 0;    // bytes the part held when it was left
};
// The table is a ring: a seventeenth remembered part replaces the first, whose file stays on disk
// but can no longer be resumed.
constexpr std::size_t LEFT_MAX = 16;
LeftPart left[LEFT_MAX];
std::size_t left_next = 0;

// The target opened last, for zm_end_target.
char open_directory[ZM_PATH_SIZE];
char open_asked[ZM_PATH_SIZE];

// a and b joined into out, when they fit.
bool fits(char* out, std::size_t size, const char* a, const char* b) {
  const std::size_t na = std::strlen(a), nb = std::strlen(b);
  // The sum must stay below size to leave room for the terminator; on false, out is left
  // untouched.
  if (na + nb >= size) return false;
  std::memmove(out, a, na);
  std::memcpy(out + na, b, nb + 1);
  return true;
}

bool taken(const char* directory, const char* name, std::error_code* error) {
  FileTarget t;
  *error = file_target(directory, name, &t);
  // An error also counts as taken, so callers must look at error before they treat the name as
  // merely occupied.
  return *error || t.exists;
}

bool set_names(ZTarget* target, const char* directory, const char* name) {
  return fits(target->name, sizeof target->name, name, "") &&
         fits(target->part, sizeof target->part, name, ZM_PART_SUFFIX) &&
         fits(target->path, sizeof target->path, directory, name);
}

// All three keys must match exactly; a file offered again with another length counts as a
// different offer and starts anew.
LeftPart* find_left(const char* directory, const char* asked, unsigned long long length) {
  for (LeftPart& l : left)
    if (l.used && l.length == length && std::strcmp(l.directory, directory) == 0 &&
        std::strcmp(l.asked, asked) == 0)
      return &l;
  return nullptr;
}

// Goes on with the part an earlier failed receive of this offer left, when it is
// still there as it was left.
bool try_resume(const char* directory, const char* name, unsigned long long length,
                ZTarget* target) {
  LeftPart* l = find_left(directory, name, length);
  if (l == nullptr) return false;
  // The record is used up before the checks, whatever their outcome; its strings stay readable
  // below. If the resumed receive fails too, zm_end_target records the part afresh.
  l->used = false;
  // A part of 4294967295 bytes may still resume, one of 4294967296 may not. The caller then falls
  // through to open_free, with too_far still set.
  if (l->size >= ZM_POSITION_LIMIT) {
    target->too_far = true;
    return false;
  }
  File file;
  if (file.open_beneath(directory, l->part, OLD_ONLY)) return false;
  std::uint64_t size = 0;
  // A size other than the recorded one means the part was changed since, and a part as long as the
  // offer has nothing left to fetch. With 600 bytes recorded of 1000, writing goes on at offset
  // 600.
  if (file.seek(0, SeekFrom::end, &size) || size != l->size || size >= length) return false;
  // The names come from the record, since an offer of a.txt may have been received as a.txt.1.
  if (!set_names(target, directory, l->name)) return false;
  target->file = std::move(file);
  target->offset = size;
  return true;
}

// The first free name of name, name.1, ... with its part made new.
ZTargetKind open_free(const char* directory, const char* name, ZTarget* target) {
  char candidate[ZM_PATH_SIZE];
  // If a.txt or a.txt.part exists, the next try is a.txt.1 with a.txt.1.part; both names of a pair
  // must be free.
  for (int i = 0; i <= ZM_MAX_FREE_NAME; ++i) {
    const bool made = i == 0 ? fits(candidate, sizeof candidate, name, "")
                             : std::snprintf(candidate, sizeof candidate, "%s.%d", name, i) <
                                   static_cast<int>(sizeof candidate);
    if (!made || !set_names(target, directory, candidate)) {
      target->error = std::make_error_code(std::errc::filename_too_long);
      return ZTargetKind::failed;
    }
    std::error_code error;
    const bool name_taken = taken(directory, target->name, &error);
    if (name_taken || taken(directory, target->part, &error)) {
      if (i == 0) target->part_taken = !name_taken;
      if (error) {
        target->error = error;
        return ZTargetKind::failed;
      }
      continue;
    }
    error = target->file.open_beneath(directory, target->part, NEW_ONLY);
    if (!error) return i == 0 ? ZTargetKind::fresh : ZTargetKind::renamed;
    // Something made the part between check and open: go on to the next number. Other errors would
    // not be cured by another name.
    if (error != std::errc::file_exists) {
      target->error = error;
      return ZTargetKind::failed;
    }
  }
  // Every free name is taken: said as a name that exists.
  set_names(target, directory, name);
  target->error = std::make_error_code(std::errc::file_exists);
  return ZTargetKind::failed;
}

// Takes directory and offered name from the static buffers, so it must run before another target
// is opened. size must be the whole length of the part, because try_resume compares it with the
// file on disk.
void remember(const ZTarget& target, unsigned long long size, unsigned long long length) {
  LeftPart& l = left[left_next];
  left_next = (left_next + 1) % LEFT_MAX;
  l.used = true;
  std::snprintf(l.directory, sizeof l.directory, "%s", open_directory);
  std::snprintf(l.asked, sizeof l.asked, "%s", open_asked);
  std::snprintf(l.name, sizeof l.name, "%s", target.name);
  std::snprintf(l.part, sizeof l.part, "%s", target.part);
  l.length = length;
  l.size = size;
}

}  // namespace

bool zm_name_usable(const char* name) {
  const std::size_t len = std::strlen(name);
  // The limit is for the whole name, slashes included, not for each component.
  if (len == 0 || len > NAME_MAX_LEN || name[0] == '/') return false;
  for (std::size_t i = 0; i < len; ++i) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed and be refused
    // as control characters.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  for (const char* p = name; *p;) {
    const char* end = std::strchr(p, '/');
    const std::size_t part = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    // Only a component of exactly two dots is refused: a/../b fails, while a..b passes.
    if (part == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

bool zm_host_name(const char* offered, char* out, std::size_t size) {
  const char* slash = std::strrchr(offered, '/');
  // For example dir/.profile becomes profile. Control characters are not tested here;
  // zm_open_target does that through zm_name_usable.
  const char* base = slash ? slash + 1 : offered;
  while (*base == '.') ++base;
  std::snprintf(out, size, "%s", base);
  return out[0] != '\0';
}

// Clears *target first, so directory and name must not point into it. A resume that cannot be done
// is no error: a new file is opened instead.
ZTargetKind zm_open_target(const char* directory, const char* name, unsigned long long length,
                           bool resume, ZTarget* target) {
  *target = ZTarget{};
  std::snprintf(open_directory, sizeof open_directory, "%s", directory);
  std::snprintf(open_asked, sizeof open_asked, "%s", name);
  if (!zm_name_usable(name) || !set_names(target, directory, name)) {
    std::snprintf(target->path, sizeof target->path, "%.200s", name);
    return ZTargetKind::refused;
  }
  if (resume && try_resume(directory, name, length, target)) return ZTargetKind::resumed;
  return open_free(directory, name, target);
}

std::error_code zm_end_target(ZTarget* target, bool whole, unsigned long long wrote,
                              unsigned long long length) {
  const char* directory = open_directory;
  if (!whole) {
    // A nonzero offset means a resumed part with earlier bytes in it, which must not be deleted
    // even if nothing new came.
    if (wrote == 0 && target->offset == 0) {
      (void)file_remove(directory, target->part);
      return {};
    }
    remember(*target, wrote, length);
    return {};
  }
  std::error_code rc = file_rename_new(directory, target->part, target->name);
  // Something took the name while the file came: the next free one.
  char candidate[ZM_PATH_SIZE];
  // Only a taken name leads to another try. Numbers are added to the name already chosen, so
  // a.txt.1 becomes a.txt.1.1; the part keeps its name until a rename succeeds.
  for (int i = 1; rc == std::errc::file_exists && i <= ZM_MAX_FREE_NAME; ++i) {
    if (std::snprintf(candidate, sizeof candidate, "%s.%d", target->name, i) >=
        static_cast<int>(sizeof candidate))
      break;
    rc = file_rename_new(directory, target->part, candidate);
    if (!rc) {
      std::snprintf(target->name, sizeof target->name, "%s", candidate);
      fits(target->path, sizeof target->path, directory, candidate);
    }
  }
  return rc;
}

// Clears only the records; the part files stay on disk.
void zm_forget_parts() {
  for (LeftPart& l : left) l.used = false;
  left_next = 0;
}
