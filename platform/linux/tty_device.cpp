/*
 * Identifies a device node by its stat numbers and by text from /proc and /sys, so the device
 * itself is not opened. is_tty_device asks the driver list first and sysfs only when that list
 * comes back empty. device_holder looks for a flock owner before it walks the descriptors of other
 * processes, while controlling_process matches terminal numbers first and confirms with the
 * descriptors. Descriptors are matched by file system and inode, which tells apart equal device
 * numbers in separate /dev/pts instances. The pseudo-terminal functions use lstat to see whether a
 * name is a link.
 */
#include "platform/linux/tty_device.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Yields an empty string when the file cannot be opened, which the callers take as nothing known.
std::string read_text(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A minor field of /proc/tty/drivers: one number or "first-last".
bool minor_in(const std::string& field, unsigned minor) {
  char* end = nullptr;
  const unsigned long first = std::strtoul(field.c_str(), &end, 10);
  if (end == field.c_str()) return false;
  unsigned long last = first;
  // With the field 64-95, minor 70 matches; a plain 64 leaves last equal to first and matches 64
  // alone.
  if (*end == '-') last = std::strtoul(end + 1, nullptr, 10);
  return minor >= first && minor <= last;
}

bool all_digits(const char* s) {
  if (*s == '\0') return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// The flock holder in /proc/locks lines such as
// "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF" (device of the file system, inode).
unsigned long lock_holder(const struct stat& st) {
  std::istringstream in(read_text("/proc/locks"));
  std::string line;
  const unsigned long self = static_cast<unsigned long>(::getpid());
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string number, kind, mode, access, pid, where;
    f >> number >> kind;
    // "->" marks a process waiting for the lock, not its holder.
    if (kind != "FLOCK" || !(f >> mode >> access >> pid >> where)) continue;
    unsigned maj = 0, min = 0;
    unsigned long long ino = 0;
    // The device numbers are hexadecimal and the inode decimal: 00:05:87 is major 0, minor 5,
    // inode 87.
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &maj, &min, &ino) != 3) continue;
    if (makedev(maj, min) != st.st_dev || ino != st.st_ino) continue;
    const unsigned long holder = std::strtoul(pid.c_str(), nullptr, 10);
    if (holder != self && holder != 0) return holder;
  }
  return 0;
}

// Any other process with a descriptor on the same node.
unsigned long opener(const struct stat& st) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  const unsigned long self = static_cast<unsigned long>(::getpid());
  unsigned long found = 0;
  while (dirent* e = ::readdir(proc)) {
    if (!all_digits(e->d_name)) continue;
    const unsigned long pid = std::strtoul(e->d_name, nullptr, 10);
    if (pid == self) continue;
    const std::string fds = std::string("/proc/") + e->d_name + "/fd";
    DIR* d = ::opendir(fds.c_str());
    // Another user's descriptors usually cannot be listed without root, so such a process is
    // passed over here, whereas has_node_open counts it as a match.
    if (!d) continue;
    while (dirent* f = ::readdir(d)) {
      struct stat other {};
      // stat follows the descriptor's link to the open file; one closed since the listing fails
      // here and is skipped.
      if (!all_digits(f->d_name) || ::stat((fds + "/" + f->d_name).c_str(), &other) != 0) continue;
      if (other.st_dev == st.st_dev && other.st_ino == st.st_ino) {
        found = pid;
        break;
      }
    }
    ::closedir(d);
    if (found) break;
  }
  ::closedir(proc);
  return found;
}

// The terminal number of /proc/<pid>/stat (its seventh field, after the name in
// parentheses, which may itself hold blanks and parentheses); -1 when unreadable.
long long terminal_number(const std::string& pid) {
  const std::string stat = read_text(("/proc/" + pid + "/stat").c_str());
  // The last parenthesis ends the name: in "12 (a) b) S 1 12 12 34817" the fields after it begin
  // at S, and the fifth of them is the terminal, 34817.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  std::string state, ppid, pgrp, session;
  long long tty = -1;
  if (!(rest >> state >> ppid >> pgrp >> session >> tty)) return -1;
  return tty;
}

// True when the process has a descriptor on the node, or when its descriptors
// cannot be listed.
bool has_node_open(const std::string& pid, const struct stat& node) {
  const std::string fds = "/proc/" + pid + "/fd";
  DIR* d = ::opendir(fds.c_str());
  if (!d) return true;
  bool found = false;
  while (dirent* f = ::readdir(d)) {
    struct stat other {};
    if (!all_digits(f->d_name) || ::stat((fds + "/" + f->d_name).c_str(), &other) != 0) continue;
    if (other.st_dev == node.st_dev && other.st_ino == node.st_ino) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

bool is_pty_slave(dev_t rdev) {
  // UNIX98_PTY_SLAVE_MAJOR and the majors after it that a large count of
  // pseudo-terminals takes.
  return major(rdev) >= 136 && major(rdev) <= 143;
}

bool pty_by_own_node(const std::string& path, const struct stat& node) {
  struct stat named {};
  // lstat examines the name, not its target; a name that has already gone counts as the node's
  // own.
  return is_pty_slave(node.st_rdev) &&
         (::lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode));
}

std::string pty_link_identity(const std::string& path, const struct stat& node) {
  struct stat named {};
  if (!is_pty_slave(node.st_rdev) || ::lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode))
    return {};
  // A link made again may get the same inode number, so the change time down to nanoseconds tells
  // the two apart.
  return std::to_string(named.st_dev) + ":" + std::to_string(named.st_ino) + ":" +
         std::to_string(named.st_ctim.tv_sec) + "." + std::to_string(named.st_ctim.tv_nsec);
}

unsigned long controlling_process(const struct stat& node) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  const unsigned long self = static_cast<unsigned long>(::getpid());
  // The kernel's encoding of a terminal number: minor bits 0-7 and 20-31, major 8-19.
  const auto tty_of = [](long long nr) {
    const unsigned long long n = static_cast<unsigned long long>(nr);
    // 34817 is 0x8801: major 0x88, or 136, and minor 1. Shifting by 12 brings bits 20-31 down to
    // bits 8-19 of the minor.
    return makedev((n >> 8) & 0xFFF, (n & 0xFF) | ((n >> 12) & 0xFFF00));
  };
  unsigned long found = 0;
  while (dirent* e = ::readdir(proc)) {
    if (!all_digits(e->d_name)) continue;
    const unsigned long pid = std::strtoul(e->d_name, nullptr, 10);
    if (pid == self) continue;
    const long long nr = terminal_number(e->d_name);
    // 0 means no controlling terminal and -1 an unreadable stat, so neither may reach the
    // conversion.
    if (nr <= 0 || tty_of(nr) != node.st_rdev) continue;
    if (has_node_open(e->d_name, node)) {
      found = pid;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

bool tty_drivers_cover(const std::string& drivers_text, unsigned major, unsigned minor) {
  std::istringstream in(drivers_text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string name, node, maj, min;
    if (!(f >> name >> node >> maj >> min)) continue;
    char* end = nullptr;
    const unsigned long m = std::strtoul(maj.c_str(), &end, 10);
    // The major has to be a number to its last character, or the line is passed over.
    if (end == maj.c_str() || *end != '\0') continue;
    if (m == major && minor_in(min, minor)) return true;
  }
  return false;
}

bool is_own_terminal(const struct stat& node) {
  if (node.st_rdev == makedev(5, 0)) return true;  // /dev/tty
  // The file system counts as well as the device number: a private instance of
  // /dev/pts (a container's) numbers its terminals from 0 again.
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st {};
    if (::isatty(fd) && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
        st.st_rdev == node.st_rdev && st.st_dev == node.st_dev)
      return true;
  }
  return false;
}

int is_tty_device(dev_t rdev) {
  const std::string drivers = read_text("/proc/tty/drivers");
  if (!drivers.empty()) return tty_drivers_cover(drivers, major(rdev), minor(rdev)) ? 1 : 0;
  const std::string link = "/sys/dev/char/" + std::to_string(major(rdev)) + ":" +
                           std::to_string(minor(rdev)) + "/subsystem";
  char target[512];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n > 0) {
    // readlink adds no terminator; the size passed to it left one byte free for this.
    target[n] = '\0';
    const std::string t = target;
    return t.size() >= 4 && t.compare(t.size() - 4, 4, "/tty") == 0 ? 1 : 0;
  }
  struct stat sys {};
  // With /sys/dev/char present, a missing subsystem link means no terminal; without it nothing is
  // known.
  return ::stat("/sys/dev/char", &sys) == 0 ? 0 : -1;
}

unsigned long device_holder(const std::string& path, bool open_counts) {
  struct stat st {};
  // stat follows a link, so the search is for the device node itself, whatever name led to it.
  if (::stat(path.c_str(), &st) != 0) return 0;
  const unsigned long locker = lock_holder(st);
  if (locker != 0 || !open_counts) return locker;
  return opener(st);
}
