#include "platform/linux/port_survey.hpp"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/linux/pty_uses.hpp"
#include "platform/linux/tty_device.hpp"

namespace {

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The USB device above a tty's device: vendor:product and its names.
std::string usb_of(const std::string& device_dir) {
  std::string at = real_path(device_dir);
  while (at.size() > 1) {
    if (exists(at + "/idVendor") && exists(at + "/idProduct")) {
      std::string text = first_line(at + "/idVendor") + ":" + first_line(at + "/idProduct");
      for (const char* name : {"/manufacturer", "/product"}) {
        const std::string s = first_line(at + name);
        if (!s.empty()) text += " " + s;
      }
      return text;
    }
    at = at.substr(0, at.rfind('/'));
  }
  return "";
}

// The driver of a tty's device. Newer kernels put serial-core "port" and "ctrl"
// devices between a UART and its driver; the driver meant is the one above them.
std::string driver_of(const std::string& device_dir) {
  std::string at = real_path(device_dir);
  while (at.size() > 1) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink((at + "/driver").c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    const std::string driver(target, static_cast<std::size_t>(n));
    if (driver.find("/serial-base/") == std::string::npos) return base_name(driver);
    at = at.substr(0, at.rfind('/'));
  }
  return "";
}

// Names with their numbers compared as numbers: ttyS2 before ttyS10.
bool name_before(const std::string& a, const std::string& b) {
  const std::size_t ia = a.find_last_not_of("0123456789") + 1;
  const std::size_t ib = b.find_last_not_of("0123456789") + 1;
  const std::string sa = a.substr(0, ia), sb = b.substr(0, ib);
  if (sa != sb) return sa < sb;
  const std::string na = a.substr(ia), nb = b.substr(ib);
  if (na.size() != nb.size()) return na.size() < nb.size();
  return na < nb;
}

}  // namespace

std::vector<SurveyedPort> survey_ports(const std::string& sys_root, const std::string& dev_root) {
  std::vector<SurveyedPort> ports;
  const std::string tty_dir = sys_root + "/class/tty";
  std::vector<std::string> names = entries(tty_dir);
  std::sort(names.begin(), names.end(), name_before);
  const std::string by_id_dir = dev_root + "/serial/by-id";
  const std::vector<std::string> ids = entries(by_id_dir);
  for (const std::string& name : names) {
    const std::string dir = tty_dir + "/" + name;
    if (!exists(dir + "/device")) continue;  // a virtual console or another pseudo device
    if (exists(dir + "/type") && first_line(dir + "/type") == "0") continue;
    SurveyedPort p;
    p.path = dev_root + "/" + name;
    if (!exists(p.path)) continue;
    p.driver = driver_of(dir + "/device");
    p.usb = usb_of(dir + "/device");
    const std::string real = real_path(p.path);
    for (const std::string& id : ids)
      if (real_path(by_id_dir + "/" + id) == real) p.by_id = by_id_dir + "/" + id;
    p.holder = device_holder(p.path, true);
    ports.push_back(p);
  }
  std::vector<std::string> ptys = entries(dev_root + "/pts");
  std::sort(ptys.begin(), ptys.end(), name_before);
  const std::map<unsigned, PtyUse> uses = survey_pty_uses();
  for (const std::string& name : ptys) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;  // ptmx
    SurveyedPort p;
    p.path = dev_root + "/pts/" + name;
    p.pseudo = true;
    p.holder = device_holder(p.path, false);
    if (name.size() < 9) {
      const auto use = uses.find(static_cast<unsigned>(std::stoul(name)));
      if (use != uses.end()) {
        p.maker_pid = use->second.maker_pid;
        p.maker = use->second.maker;
        p.session_pid = use->second.session_pid;
        p.session = use->second.session;
      }
    }
    ports.push_back(p);
  }
  return ports;
}
