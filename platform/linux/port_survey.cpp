/*
 * Finds terminals by reading sysfs, /dev and /proc, and turns a usb: name into the ids a search
 * needs. The survey and the USB search both list class/tty, sort the names by number and follow
 * each tty's device link to its real sysfs directory, from which they climb towards the root for
 * the USB device or driver. No state is kept between calls, so each result is a fresh look.
 * Helpers report something absent as an empty string or list, which callers take as "none" and not
 * as an error.
 */
#include "platform/linux/port_survey.hpp"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "platform/linux/pty_uses.hpp"
#include "platform/linux/tty_device.hpp"

namespace {

// Names come in whatever order the directory gives, so callers that need an order sort them. A
// directory that cannot be opened counts as empty: without serial/by-id, ports are still listed,
// just with no link.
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

// The result is "" when the path does not resolve, which also keeps the climbing loops of
// usb_dir_of and driver_of from starting.
std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symlinks, so a dangling link counts as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The USB device above a tty's device (its sysfs directory), or "".
std::string usb_dir_of(const std::string& device_dir) {
  std::string at = real_path(device_dir);
  while (at.size() > 1) {
    // The nearest directory with both ids wins, so the adapter itself is found before a hub
    // further up.
    if (exists(at + "/idVendor") && exists(at + "/idProduct")) return at;
    // Drops the last component; from "/sys" this leaves "", which ends the loop.
    at = at.substr(0, at.rfind('/'));
  }
  return "";
}

// The USB device above a tty's device: vendor:product, its names and serial.
std::string usb_of(const std::string& device_dir) {
  const std::string at = usb_dir_of(device_dir);
  if (at.empty()) return "";
  std::string text = first_line(at + "/idVendor") + ":" + first_line(at + "/idProduct");
  for (const char* name : {"/manufacturer", "/product"}) {
    const std::string s = first_line(at + name);
    if (!s.empty()) text += " " + s;
  }
  const std::string serial = first_line(at + "/serial");
  if (!serial.empty()) text += " serial " + serial;
  return text;
}

bool same_hex(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The driver of a tty's device. Newer kernels put serial-core "port" and "ctrl"
// devices between a UART and its driver; the driver meant is the one above them.
std::string driver_of(const std::string& device_dir) {
  std::string at = real_path(device_dir);
  while (at.size() > 1) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink((at + "/driver").c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    // readlink writes no terminating zero, so the length comes from n.
    const std::string driver(target, static_cast<std::size_t>(n));
    // A target ending in /serial-base/drivers/port sends the search one directory up; one ending
    // in /drivers/ftdi_sio gives "ftdi_sio".
    if (driver.find("/serial-base/") == std::string::npos) return base_name(driver);
    at = at.substr(0, at.rfind('/'));
  }
  return "";
}

// Names with their numbers compared as numbers: ttyS2 before ttyS10.
bool name_before(const std::string& a, const std::string& b) {
  // For a name of digits alone, as under pts, find_last_not_of gives npos and adding 1 wraps to 0:
  // the prefix is empty and the whole name is the number.
  const std::size_t ia = a.find_last_not_of("0123456789") + 1;
  const std::size_t ib = b.find_last_not_of("0123456789") + 1;
  const std::string sa = a.substr(0, ia), sb = b.substr(0, ib);
  if (sa != sb) return sa < sb;
  const std::string na = a.substr(ia), nb = b.substr(ib);
  // With no leading zeros the shorter number is the smaller: "2" comes before "10". Comparing
  // digits as text means no length can overflow.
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
    // Only a type file that reads 0 drops the port; a tty without that file stays.
    if (exists(dir + "/type") && first_line(dir + "/type") == "0") continue;
    SurveyedPort p;
    p.path = dev_root + "/" + name;
    if (!exists(p.path)) continue;
    p.driver = driver_of(dir + "/device");
    p.usb = usb_of(dir + "/device");
    // Links are matched by the node they resolve to. If several lead to the same node, the last
    // one listed is kept.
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
    // At most 8 digits, so stoul cannot throw and the value fits an unsigned. A longer name is
    // still listed, without its uses.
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

bool parse_usb_name(const std::string& name, UsbName* out) {
  if (name.size() < 4 || ::strncasecmp(name.c_str(), "usb:", 4) != 0) return false;
  const std::string rest = name.substr(4);
  const std::size_t c1 = rest.find(':');
  if (c1 == std::string::npos) return false;
  const std::size_t c2 = rest.find(':', c1 + 1);
  out->vid = rest.substr(0, c1);
  // For usb:0403:6001:AB12 the rest is 0403:6001:AB12, with c1 = 4 and c2 = 9, so the product id
  // is the 9 - 4 - 1 = 4 characters after c1. The serial is all that follows c2, further colons
  // included.
  out->pid = rest.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
  out->serial = c2 == std::string::npos ? "" : rest.substr(c2 + 1);
  const auto hex4 = [](const std::string& s) {
    return s.size() == 4 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  };
  // A trailing colon with no serial is refused. By now *out has been written, so its contents
  // count only when the result is true.
  return hex4(out->vid) && hex4(out->pid) && (c2 == std::string::npos || !out->serial.empty());
}

std::vector<std::string> find_usb_ports(const UsbName& want, const std::string& sys_root,
                                        const std::string& dev_root) {
  std::vector<std::string> found;
  const std::string tty_dir = sys_root + "/class/tty";
  std::vector<std::string> names = entries(tty_dir);
  std::sort(names.begin(), names.end(), name_before);
  for (const std::string& name : names) {
    const std::string usb = usb_dir_of(tty_dir + "/" + name + "/device");
    if (usb.empty()) continue;
    if (!same_hex(first_line(usb + "/idVendor"), want.vid) ||
        !same_hex(first_line(usb + "/idProduct"), want.pid))
      continue;
    // An empty serial accepts every device with these ids; a given one must match exactly, case
    // included. An adapter with several ttys yields one path for each.
    if (!want.serial.empty() && first_line(usb + "/serial") != want.serial) continue;
    if (exists(dev_root + "/" + name)) found.push_back(dev_root + "/" + name);
  }
  return found;
}
