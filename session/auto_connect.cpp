/*
 * Finds the serial device for a run that leaves the port open, by surveying the devices present
 * and writing the chosen name into the caller's buffer. The option handlers only store what was
 * asked in two file-level variables, so they must run before choose_auto_port reads them. The
 * choice itself is made by pick_arrived, which works on the lists it is given and touches none of
 * that state.
 */
#include "session/auto_connect.hpp"

#include <cstdio>
#include <cstring>

#include "line/port_wait.hpp"
#include "options/session_options.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/start_keys.hpp"

namespace {

AutoPick pick_asked = AutoPick::NONE;
std::string link_dir;

// The change time is part of the identity, so a path that went away and came back with another
// time counts as a new device.
bool same_device(const ArrivedPort& a, const ArrivedPort& b) {
  return a.path == b.path && a.changed_ns == b.changed_ns;
}

}  // namespace

bool take_auto_option(const char* value) {
  if (value == nullptr) return false;
  if (std::strcmp(value, "new") == 0) {
    pick_asked = AutoPick::NEW;
  } else if (std::strcmp(value, "latest") == 0) {
    pick_asked = AutoPick::LATEST;
  } else {
    return false;
  }
  return true;
}

bool take_auto_dir_option(const char* value) {
  if (value == nullptr || value[0] == '\0') return false;
  link_dir = value;
  return true;
}

AutoPick auto_pick() {
  return pick_asked;
}

const ArrivedPort* pick_arrived(AutoPick pick, const std::vector<ArrivedPort>& now,
                                const std::vector<ArrivedPort>& before) {
  const ArrivedPort* best = nullptr;
  for (const ArrivedPort& p : now) {
    if (pick == AutoPick::LATEST) {
      // With >= the later entry wins a tie: of the change times 5, 9, 9 the third is taken.
      if (best == nullptr || p.changed_ns >= best->changed_ns) best = &p;
      continue;
    }
    bool seen = false;
    for (const ArrivedPort& b : before) seen = seen || same_device(p, b);
    if (!seen) return &p;
  }
  return pick == AutoPick::LATEST ? best : nullptr;
}

std::string arrived_port_name(const ArrivedPort& port) {
  return port.by_id.empty() ? port.path : port.by_id;
}

USHORT choose_auto_port(char* name, std::size_t n) {
  const std::vector<ArrivedPort> before = survey_arrived_ports(link_dir);
  // chosen points into this vector, so the vector may be assigned again only while chosen is null,
  // as the loop below does.
  std::vector<ArrivedPort> now = before;
  const ArrivedPort* chosen = nullptr;
  if (pick_asked == AutoPick::LATEST) {
    chosen = pick_arrived(AutoPick::LATEST, now, {});
    if (chosen == nullptr && !session_options.wait) {
      err_printf("\nNo serial device is there to take (--auto=latest)\n");
      return 1;
    }
  }
  if (chosen == nullptr) {
    // Said once; a device that was there at the start is not the one meant.
    out_printf("Waiting for a new serial device ... (Esc, Alt-X or Ctrl-C ends)\n");
    StartKeys keys;
    while (chosen == nullptr) {
      sleep_for(PORT_WAIT_POLL);
      if (keys.end_asked()) {
        out_printf("No serial device taken: the wait was ended\n");
        return 2;
      }
      now = survey_arrived_ports(link_dir);
      // LATEST with --wait gets here only when the first survey was empty, so picking as NEW then
      // takes the first device that shows up.
      chosen = pick_arrived(AutoPick::NEW, now, before);
    }
  }
  const std::string open_by = arrived_port_name(*chosen);
  std::snprintf(name, n, "%s", open_by.c_str());
  if (open_by != chosen->path)
    out_printf("Auto-connect: %s (%s)\n", open_by.c_str(), chosen->path.c_str());
  else
    out_printf("Auto-connect: %s\n", open_by.c_str());
  return 0;
}

void reset_auto_options() {
  pick_asked = AutoPick::NONE;
  link_dir.clear();
}
