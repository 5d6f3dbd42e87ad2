#include "platform/linux/pty_uses.hpp"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The major numbers of the Unix 98 pseudo-terminal slaves.
constexpr unsigned PTS_MAJOR_FIRST = 136, PTS_MAJOR_LAST = 143;

std::vector<std::string> numeric_entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
        names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ProcessStat {
  std::string comm;
  unsigned long session = 0;
  unsigned long tty_nr = 0;
  bool ok = false;
};

// /proc/PID/stat: "pid (comm) state ppid pgrp session tty_nr ..."; the name may
// hold blanks and parentheses, so it runs to the last ')'.
ProcessStat read_stat(const std::string& dir) {
  ProcessStat st;
  const std::string text = read_text(dir + "/stat");
  const std::size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return st;
  st.comm = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  unsigned long ppid = 0, pgrp = 0;
  st.ok = static_cast<bool>(rest >> state >> ppid >> pgrp >> st.session >> st.tty_nr);
  return st;
}

// The pseudo-terminal number a controlling terminal's tty_nr names, or -1.
long pts_number(unsigned long tty_nr) {
  const unsigned major = (tty_nr >> 8) & 0xfff;
  const unsigned minor = (tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00);
  if (major < PTS_MAJOR_FIRST || major > PTS_MAJOR_LAST) return -1;
  return static_cast<long>(major - PTS_MAJOR_FIRST) * 256 + minor;
}

// The pseudo-terminal a master descriptor belongs to: its fdinfo's tty-index.
long master_index(const std::string& proc_dir, const std::string& fd) {
  std::istringstream info(read_text(proc_dir + "/fdinfo/" + fd));
  std::string line;
  while (std::getline(info, line))
    if (line.rfind("tty-index:", 0) == 0) return std::stol(line.substr(10));
  return -1;
}

// The /dev/pts a process sees (through its root, in its own mount namespace):
// a container's private instance numbers its terminals from 0 too, and its
// /dev/pts/0 is not ours.
struct PtsInstance {
  bool known = false;
  dev_t dev = 0;
  ino_t ino = 0;
};
PtsInstance pts_instance(const std::string& proc_dir) {
  struct stat s {};
  if (::stat((proc_dir + "/root/dev/pts").c_str(), &s) != 0) return {};
  return {true, s.st_dev, s.st_ino};
}
// Unknown on either side (no right to look, a tree without roots) counts as ours.
bool same_instance(const PtsInstance& a, const PtsInstance& b) {
  return !a.known || !b.known || (a.dev == b.dev && a.ino == b.ino);
}

}  // namespace

std::map<unsigned, PtyUse> survey_pty_uses(const std::string& proc_root) {
  std::map<unsigned, PtyUse> uses;
  const PtsInstance own = pts_instance(proc_root + "/self");
  for (const std::string& pid_text : numeric_entries(proc_root)) {
    const std::string dir = proc_root + "/" + pid_text;
    const ProcessStat st = read_stat(dir);
    if (!st.ok) continue;
    if (!same_instance(own, pts_instance(dir))) continue;
    const unsigned long pid = std::stoul(pid_text);
    const long ctty = pts_number(st.tty_nr);
    if (ctty >= 0) {
      PtyUse& u = uses[static_cast<unsigned>(ctty)];
      // The session's leader names it (the shell), else its first member seen.
      if (u.session_pid == 0 || pid == st.session) {
        u.session_pid = pid;
        u.session = st.comm;
      }
    }
    for (const std::string& fd : numeric_entries(dir + "/fd")) {
      char target[PATH_MAX];
      const ssize_t n = ::readlink((dir + "/fd/" + fd).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string to(target, static_cast<std::size_t>(n));
      if (to != "/dev/ptmx" && to != "/dev/pts/ptmx") continue;
      const long index = master_index(dir, fd);
      if (index < 0) continue;
      PtyUse& u = uses[static_cast<unsigned>(index)];
      if (u.maker_pid == 0) {
        u.maker_pid = pid;
        u.maker = st.comm;
      }
    }
  }
  return uses;
}
