#include "platform/linux/linux_backend.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/linux/linux_port.hpp"
#include "platform/linux/port_survey.hpp"
#include "platform/seam/port_schemes.hpp"
#include "platform/seam/thread_state.hpp"

unsigned long long LinuxBackend::now_ms() {
  return static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
}

bool LinuxBackend::wait(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                        long timeout_ms, const std::function<bool()>& pred) {
  if (timeout_ms < 0) {
    cv.wait(lk, pred);
    return true;
  }
  return cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), pred);
}

namespace {

// A USB device by its identity: whichever ttyUSBn or ttyACMn it is now, so a
// reopen finds it under another name too.
std::unique_ptr<Port> open_usb_port(const char* name, const UsbName& usb, std::error_code* error,
                                    PortOpen how, const std::string& way_in) {
  const std::vector<std::string> found = find_usb_ports(usb, survey_sys_root(), survey_dev_root());
  if (found.size() == 1) return open_linux_port(found[0], error, how, way_in);
  PortFailure n;
  n.path = name;
  if (found.empty()) {
    *error = port_error(std::errc::no_such_file_or_directory);
    n.kind = PortFailureKind::OTHER;
    n.reason = "no USB serial device with this identity is plugged in";
  } else {
    *error = os_error(ENOTUNIQ);
    n.kind = PortFailureKind::OTHER;
    n.reason = std::to_string(found.size()) + " devices match (" + found[0] + ", " + found[1] +
               (found.size() > 2 ? ", ..." : "") + "): name the serial too (usb:VID:PID:SERIAL)";
  }
  note_port_failure(n);
  return nullptr;
}

// A device by a part of its by-id name, opened through its by-id link: a reopen
// looks the part up again, so the device is found under whatever ttyUSBn or
// ttyACMn it came back as. Returns null with *looked false when no by-id name
// holds the part (the caller's own failure then stands).
std::unique_ptr<Port> open_by_id_port(const char* name, const std::string& part,
                                      std::error_code* error, PortOpen how,
                                      const std::string& way_in, bool* looked) {
  const std::vector<std::string> found = find_by_id_ports(part, survey_dev_root());
  *looked = !found.empty();
  if (found.size() == 1) return open_linux_port(found[0], error, how, way_in);
  if (found.empty()) return nullptr;
  PortFailure n;
  n.path = name;
  n.kind = PortFailureKind::OTHER;
  *error = os_error(ENOTUNIQ);
  n.reason = std::to_string(found.size()) + " devices' by-id names hold it:";
  for (const std::string& f : found) {
    n.reason += ' ';
    n.reason.append(f, f.rfind('/') + 1);
  }
  note_port_failure(n);
  return nullptr;
}

std::unique_ptr<Port> open_named_port(const char* name, std::error_code* error, PortOpen how,
                                      const std::string& way_in = {}) {
  if (has_port_scheme(name)) return open_scheme_port(name, error);
  std::string path;
  UsbName usb;
  if (parse_usb_name(name, &usb)) return open_usb_port(name, usb, error, how, way_in);
  bool looked = false;
  if (is_by_id_name(name)) {
    auto port = open_by_id_port(name, name + 3, error, how, way_in, &looked);
    if (port || looked) return port;
    *error = port_error(std::errc::no_such_file_or_directory);
    PortFailure n;
    n.path = name;
    n.kind = PortFailureKind::OTHER;
    n.reason = "no device's /dev/serial/by-id name holds it";
    note_port_failure(n);
    return nullptr;
  }
  const std::error_code rc = resolve_port_name(name, &path);
  if (rc == std::errc::no_such_file_or_directory && std::strchr(name, '/') == nullptr) {
    // A plain name that is no device (A50285BI) may be a part of a by-id name.
    auto port = open_by_id_port(name, name, error, how, way_in, &looked);
    if (port || looked) return port;
  }
  if (rc) {
    *error = rc;
    PortFailure n;
    n.kind = rc.value() == ENOTUNIQ ? PortFailureKind::AMBIGUOUS : PortFailureKind::NO_DEVICE;
    n.path = name;
    note_port_failure(n);
    return nullptr;
  }
  return open_linux_port(path, error, how, way_in);
}

}  // namespace

std::unique_ptr<Port> LinuxBackend::open_port(const char* name, std::error_code* error) {
  return open_named_port(name, error, PortOpen::FIRST);
}

std::unique_ptr<Port> LinuxBackend::reopen_port(const char* name, const std::string& way_in,
                                                std::error_code* error) {
  // A USB adapter that went is looked for by its identity, whatever name it was
  // opened by.
  UsbName usb;
  if (parse_usb_name(way_in, &usb) && !has_port_scheme(name))
    return open_usb_port(name, usb, error, PortOpen::AGAIN, way_in);
  return open_named_port(name, error, PortOpen::AGAIN, way_in);
}

bool LinuxBackend::key_in(KBDKEYINFO* key, bool wait) {
  for (;;) {
    auto read_terminal = read_terminal_keys.load();
    // A look without waiting on an empty queue takes no lock (an upload's Esc
    // poll comes for each chunk); the terminal itself is looked at every
    // TERMINAL_LOOK_MS at most.
    if (!wait && keys.looks_empty() &&
        (read_terminal == nullptr || !read_terminal(KeyRead::LOOK))) {
      *key = KBDKEYINFO{};
      return true;
    }
    std::unique_lock<std::mutex> lk(keys.mu);
    if (keys.locked_pop_if_ready(~0ull, key)) return true;
    if (!wait) {
      *key = KBDKEYINFO{};
      return true;
    }
    if (read_terminal != nullptr) {
      // The terminal is read by this thread: a key costs no hand-off between threads.
      lk.unlock();
      if (!read_terminal(KeyRead::WAIT) && stop_requested_here()) return false;
      continue;  // a key, or the console closed meanwhile
    }
    note_waiting_on(&keys.cv, &keys.mu);
    keys.cv.wait(lk, [&] { return !keys.locked_empty() || stop_requested_here(); });
    note_waiting_on(nullptr, nullptr);
    if (keys.locked_empty()) return false;
    keys.locked_pop_if_ready(~0ull, key);
    return true;
  }
}

void LinuxBackend::key_flush() {
  // What the terminal has sent is type-ahead too.
  if (auto read_terminal = read_terminal_keys.load()) {
    while (read_terminal(KeyRead::FLUSH)) {
    }
  }
  keys.clear();
}

KeyWake LinuxBackend::key_in_or_wake(KBDKEYINFO* key, long timeout_ms, unsigned* events) {
  *key = KBDKEYINFO{};
  *events = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto read_terminal = read_terminal_keys.load();
    std::unique_lock<std::mutex> lk(keys.mu);
    if ((*events = keys.locked_take_wake()) != 0) return KeyWake::woken;
    if (keys.locked_pop_if_ready(~0ull, key)) return KeyWake::key;
    if (stop_requested_here()) return KeyWake::failed;
    long left = -1;
    if (timeout_ms >= 0) {
      left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   until - std::chrono::steady_clock::now())
                                   .count());
      if (left <= 0) return KeyWake::timed_out;
    }
    if (read_terminal != nullptr && left < 0) {
      // Read by this thread, as key_in does; key_wake cuts the wait short.
      lk.unlock();
      if (!read_terminal(KeyRead::WAIT) && stop_requested_here()) return KeyWake::failed;
      continue;
    }
    if (read_terminal != nullptr) {
      // A wait with a limit (a ZModem start waiting for a quiet keyboard, a
      // second or so) looks at the terminal every TERMINAL_LOOK_MS.
      lk.unlock();
      if (read_terminal(KeyRead::LOOK)) continue;
      lk.lock();
      left = std::min(left, TERMINAL_LOOK_MS);
    }
    note_waiting_on(&keys.cv, &keys.mu);
    wait(lk, keys.cv, left,
         [&] { return !keys.locked_empty() || keys.locked_woken() || stop_requested_here(); });
    note_waiting_on(nullptr, nullptr);
  }
}

std::error_code LinuxBackend::wait_input_or_key(Port& port, Millis timeout) {
  const std::error_code key = port_error(std::errc::interrupted);
  if (!keys.looks_empty()) return key;
  {
    std::lock_guard<std::mutex> g(keys.mu);
    if (keys.locked_woken() || !keys.locked_empty()) return key;
  }
  auto fds_of = key_wait_fds.load();
  std::array<int, 2> fds{};
  if (fds_of == nullptr || !fds_of(fds)) return port_error(std::errc::not_supported);
  return port.wait_input_or(timeout, fds);
}

void LinuxBackend::key_wake(unsigned events) {
  keys.wake(events);
  if (auto wake = wake_key_reader.load()) wake();
}

void LinuxBackend::beep(USHORT /*freq*/, USHORT ms) {
  // A terminal has one bell and no pitch; the tone's length is kept, so two
  // beeps in a row stay two.
  bell();
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lk(m);
  note_waiting_on(&cv, &m);
  wait(lk, cv, ms, [] { return stop_requested_here(); });
  note_waiting_on(nullptr, nullptr);
}

void LinuxBackend::bell() {
  // One load serves both the test and the call, so a hook cleared in between cannot become a null
  // call.
  if (auto f = on_bell.load()) f();
}

void LinuxBackend::screen_changed() {
  if (auto f = on_changed.load()) f();
}

bool LinuxBackend::draw_now_if_idle() {
  auto f = on_draw_idle.load();
  return f != nullptr && f();
}

MessageRoute LinuxBackend::message_route() {
  // Before the console opens, text goes to the stream and also onto the model, so
  // what was printed then (the banner) is on the console's first screen.
  return console_active ? MessageRoute::SCREEN : MessageRoute::STREAM_AND_SCREEN;
}

void LinuxBackend::set_status_line(const char* text) {
  {
    std::lock_guard<std::mutex> g(status_mu_);
    status_text_ = text;
    ++status_generation_;
  }
  // Runs after status_mu_ is released, so the hook can read the status line without deadlock.
  screen_changed();
}

void LinuxBackend::set_status_over_screen(bool on) {
  {
    std::lock_guard<std::mutex> g(status_mu_);
    if (status_over_.exchange(on) == on) return;
    ++status_generation_;
  }
  screen_changed();
}

std::string LinuxBackend::status_line(unsigned long* generation) {
  std::lock_guard<std::mutex> g(status_mu_);
  *generation = status_generation_;
  return status_text_;
}

unsigned long LinuxBackend::status_generation() {
  std::lock_guard<std::mutex> g(status_mu_);
  return status_generation_;
}

LinuxBackend& linux_backend() {
  static LinuxBackend* b = new LinuxBackend;  // used by threads until the process ends
  return *b;
}
