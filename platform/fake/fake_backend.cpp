#include "platform/fake/fake_backend.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "term/screen_state.hpp"

// Open handles share the FakePort of their name, which the test keeps.
class FakePortHandle final : public Port {
 public:
  FakePortHandle(FakePort& p, std::string name) : p_(p), name_(std::move(name)) {}
  ~FakePortHandle() override { p_.is_open = false; }

  USHORT read_some(UCHAR* buf, std::size_t n, long timeout_ms, std::size_t* got) override {
    ++p_.reads;
    *got = 0;
    unsigned long long& now = p_.backend_.now;
    if (shut_) return NO_ERROR;
    if (p_.gone) {
      if (timeout_ms < 0) throw FakeScriptEnd("read without a time limit on a vanished device");
      now += static_cast<unsigned long long>(timeout_ms);
      return ERROR_READ_FAULT;
    }
    if (!ready()) {
      if (timeout_ms == 0) return NO_ERROR;
      if (!p_.incoming_.empty() &&
          (timeout_ms < 0 ||
           p_.incoming_.front().at <= now + static_cast<unsigned long long>(timeout_ms))) {
        now = std::max(now, p_.incoming_.front().at);
      } else {
        if (timeout_ms < 0) throw FakeScriptEnd("read without a time limit on a silent line");
        now += static_cast<unsigned long long>(timeout_ms);
        return NO_ERROR;
      }
    }
    while (*got < n && ready()) {
      auto& c = p_.incoming_.front();
      const std::size_t k = std::min(n - *got, c.bytes.size());
      std::memcpy(buf + *got, c.bytes.data(), k);
      *got += k;
      c.bytes.erase(0, k);
      if (c.bytes.empty()) p_.incoming_.pop_front();
    }
    return NO_ERROR;
  }

  bool wait_input(long timeout_ms) override {
    unsigned long long& now = p_.backend_.now;
    if (shut_) return false;
    if (p_.gone || ready()) return true;
    // What another thread would do meanwhile (a key typed at a time) happens
    // at its time, before what arrives later.
    const unsigned long long end =
        timeout_ms < 0 ? ~0ull : now + static_cast<unsigned long long>(timeout_ms);
    const unsigned long long first = p_.incoming_.empty() ? ~0ull : p_.incoming_.front().at;
    if (p_.backend_.run_action_until(std::min(end, first))) {
      const long left = timeout_ms < 0 ? -1 : static_cast<long>(end - now);
      return wait_input(left);
    }
    if (!p_.incoming_.empty() &&
        (timeout_ms < 0 ||
         p_.incoming_.front().at <= now + static_cast<unsigned long long>(timeout_ms))) {
      now = std::max(now, p_.incoming_.front().at);
      return true;
    }
    if (timeout_ms < 0) throw FakeScriptEnd("wait without a time limit on a silent line");
    now += static_cast<unsigned long long>(timeout_ms);
    return false;
  }

  USHORT write_some(const UCHAR* buf, std::size_t n, long timeout_ms, std::size_t* put) override {
    *put = 0;
    if (shut_) return NO_ERROR;
    if (p_.gone) return ERROR_WRITE_FAULT;
    if (p_.hold_output || p_.backend_.now < p_.hold_output_until) {
      if (timeout_ms < 0) throw FakeScriptEnd("write without a time limit to a held line");
      p_.backend_.now += static_cast<unsigned long long>(timeout_ms);
      p_.stalled_ = true;
      return NO_ERROR;
    }
    p_.stalled_ = false;
    const std::string bytes(reinterpret_cast<const char*>(buf), n);
    p_.written += bytes;
    p_.writes.push_back({p_.backend_.now, bytes});
    *put = n;
    if (p_.peer) p_.peer(bytes);
    return NO_ERROR;
  }

  // The fake's driver takes the rates termios names, as most serial drivers do.
  USHORT set_bit_rate(ULONG bps) override {
    static constexpr ULONG TAKEN[] = {
        50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
        2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
        576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
    const bool taken = std::find(std::begin(TAKEN), std::end(TAKEN), bps) != std::end(TAKEN);
    const USHORT rc = record(0x41, &bps, sizeof bps, taken);
    if (rc != NO_ERROR) {
      PortFailureNote n;
      n.kind = PORT_FAILURE_RATE;
      n.os_error = EINVAL;
      n.path = name_;
      note_port_failure(n);
    }
    return rc;
  }
  USHORT set_line(const LINECONTROL& line) override { return record(0x42, &line, 3, true); }
  USHORT set_modem(const MODEMSTATUS& modem, USHORT* com_error) override {
    *com_error = 0;
    return record(0x46, &modem, sizeof modem, true);
  }
  USHORT set_dcb(const DCBINFO& dcb) override {
    const USHORT rc = record(0x53, &dcb, sizeof dcb, true);
    if (rc == NO_ERROR) p_.dcbs.push_back(dcb);
    return rc;
  }
  USHORT get_status(UCHAR* status) override {
    *status = static_cast<UCHAR>(p_.status | (p_.stalled_ ? COMSTATUS_TX_QUEUE_FULL : 0) |
                                 (p_.gone ? COMSTATUS_DEVICE_GONE : 0));
    return NO_ERROR;
  }
  USHORT set_break(bool on) override {
    if (!p_.control_lines) return ERROR_NOT_SUPPORTED;
    const USHORT function = on ? ASYNC_SETBREAKON : ASYNC_SETBREAKOFF;
    const USHORT rc = record(function, nullptr, 0, true);
    if (rc == NO_ERROR) p_.breaks.push_back({p_.backend_.now, on});
    return rc;
  }
  USHORT get_modem_input(UCHAR* lines) override {
    *lines = p_.modem_input;
    return p_.control_lines ? NO_ERROR : ERROR_NOT_SUPPORTED;
  }
  bool controls_lines() const override { return p_.control_lines; }
  void shut() override { shut_ = true; }
  bool is_device() const override { return false; }
  bool may_return() const override { return p_.may_return; }

 private:
  bool ready() const { return !p_.incoming_.empty() && p_.incoming_.front().at <= p_.backend_.now; }

  USHORT record(USHORT function, const void* packet, std::size_t n, bool valid) {
    const auto* b = static_cast<const UCHAR*>(packet);
    p_.requests.push_back({function, n ? std::vector<UCHAR>(b, b + n) : std::vector<UCHAR>{}});
    if (function == p_.fail_function || !valid) return ERROR_INVALID_PARAMETER;
    return NO_ERROR;
  }

  FakePort& p_;
  std::string name_;
  bool shut_ = false;
};

unsigned long long FakePort::backend_now() const {
  return backend_.now;
}

void FakePort::send_at(unsigned long long at, std::string_view bytes) {
  if (bytes.empty()) return;
  at = std::max(at, backend_.now);
  // Keep arrival order by time; equal times keep the order they were sent in.
  auto it =
      std::find_if(incoming_.begin(), incoming_.end(), [&](const Chunk& c) { return c.at > at; });
  incoming_.insert(it, Chunk{at, std::string(bytes)});
}

void FakePort::send(std::string_view bytes) {
  send_at(backend_.now, bytes);
}

std::size_t FakePort::pending() const {
  std::size_t n = 0;
  for (const auto& c : incoming_) n += c.bytes.size();
  return n;
}

FakeBackend::FakeBackend() = default;
FakeBackend::~FakeBackend() = default;

FakePort& FakeBackend::add_port(const std::string& name) {
  auto& p = ports_[name];
  p = std::make_unique<FakePort>(*this);
  return *p;
}

void FakeBackend::type_key(UCHAR ch, UCHAR scan, unsigned long long at) {
  keys.push(ch, scan, at);
}

void FakeBackend::type_record(const KBDKEYINFO& key, unsigned long long at) {
  keys.push(key, at);
}

void FakeBackend::type_text(std::string_view text, unsigned long long at) {
  for (const char c : text) keys.push(static_cast<UCHAR>(c), 0, at);
}

void FakeBackend::advance_to(unsigned long long at) {
  while (!timed_.empty() && timed_.begin()->first <= at) {
    auto f = std::move(timed_.begin()->second);
    now = std::max(now, timed_.begin()->first);
    timed_.erase(timed_.begin());
    f();
  }
  now = std::max(now, at);
}

void FakeBackend::at_time(unsigned long long at, std::function<void()> f) {
  timed_.emplace(at, std::move(f));
}

bool FakeBackend::run_action_until(unsigned long long limit) {
  if (timed_.empty() || timed_.begin()->first > limit) return false;
  auto f = std::move(timed_.begin()->second);
  now = std::max(now, timed_.begin()->first);
  timed_.erase(timed_.begin());
  f();
  return true;
}

bool FakeBackend::next_action(unsigned long long* at) const {
  if (timed_.empty()) return false;
  *at = timed_.begin()->first;
  return true;
}

bool FakeBackend::wait(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                       long timeout_ms, const std::function<bool()>& pred) {
  if (pred()) return true;
  if (timeout_ms < 0) {
    cv.wait(lk, pred);
    return true;
  }
  advance_to(now + static_cast<unsigned long long>(timeout_ms));
  return pred();
}

std::unique_ptr<Port> FakeBackend::open_port(const char* name, USHORT* error) {
  auto it = ports_.find(name);
  PortFailureNote n;
  n.path = name;
  if (it == ports_.end()) {
    *error = ERROR_FILE_NOT_FOUND;
    n.kind = PORT_FAILURE_NO_DEVICE;
    note_port_failure(n);
    return nullptr;
  }
  if (it->second->gone) {  // not there until the test brings it back
    *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  if (it->second->is_open) {
    *error = ERROR_SHARING_VIOLATION;
    n.kind = PORT_FAILURE_IN_USE;
    note_port_failure(n);
    return nullptr;
  }
  it->second->is_open = true;
  ++it->second->opens;
  if (it->second->on_open) it->second->on_open();
  return std::make_unique<FakePortHandle>(*it->second, name);
}

USHORT FakeBackend::key_in(KBDKEYINFO* key, bool wait) {
  if (keys.pop_if_ready(now, key)) return NO_ERROR;
  if (!wait) {
    *key = KBDKEYINFO{};
    return NO_ERROR;
  }
  unsigned long long at = 0, action = 0;
  // Actions due before the next key may type one of their own first.
  while (next_action(&action) && (!keys.first_time(&at) || action < at)) {
    advance_to(action);
    if (keys.pop_if_ready(now, key)) return NO_ERROR;
  }
  if (!keys.first_time(&at) && on_key_wait) on_key_wait();
  if (!keys.first_time(&at))
    throw FakeScriptEnd("the program waits for a key that no script types");
  advance_to(at);
  keys.pop_if_ready(now, key);
  return NO_ERROR;
}

void FakeBackend::key_flush() {
  // Only what has been typed by now is flushed; scripted later keys stay.
  KBDKEYINFO k;
  while (keys.pop_if_ready(now, &k)) {
  }
}

USHORT FakeBackend::key_in_or_wake(KBDKEYINFO* key, long timeout_ms, unsigned* events) {
  *key = KBDKEYINFO{};
  if ((*events = keys.take_wake()) != 0) return KBD_WOKEN;
  const unsigned long long end =
      timeout_ms < 0 ? ~0ull : now + static_cast<unsigned long long>(timeout_ms);
  unsigned long long at = 0, action = 0;
  // Actions due first may wake the wait, or type.
  while (next_action(&action) && action <= end && (!keys.first_time(&at) || action < at)) {
    advance_to(action);
    if ((*events = keys.take_wake()) != 0) return KBD_WOKEN;
    if (keys.pop_if_ready(now, key)) return NO_ERROR;
  }
  if (timeout_ms < 0) return key_in(key, true);
  if (keys.first_time(&at) && at <= end) {
    advance_to(at);
    keys.pop_if_ready(now, key);
    return NO_ERROR;
  }
  advance_to(end);
  return (*events = keys.take_wake()) != 0 ? KBD_WOKEN : ERROR_SEM_TIMEOUT;
}

void FakeBackend::beep(USHORT freq, USHORT ms) {
  beeps.push_back({now, freq, ms});
  now += ms;
}

void FakeBackend::print(bool to_err, const char* text, std::size_t n) {
  (to_err ? err : out).append(text, n);
  printed.append(text, n);
}

FakePlatform::FakePlatform() : previous_(install_backend(&fake)) {
  with_screen([](ScreenModel& m) {
    m.close_layer();
    m.reset();
  });
}
FakePlatform::~FakePlatform() {
  install_backend(previous_);
}

std::string screen_row_text(int row) {
  std::string s;
  with_screen([&](ScreenModel& m) {
    for (const Cell& c : m.row_cells(row)) s += static_cast<char>(c.ch);
  });
  return s;
}

std::string screen_row_attrs(int row) {
  std::string s;
  with_screen([&](ScreenModel& m) {
    char hex[3];
    for (const Cell& c : m.row_cells(row)) {
      std::snprintf(hex, sizeof hex, "%02X", c.attr);
      s += hex;
    }
  });
  return s;
}

UCHAR screen_char(int row, int col) {
  UCHAR c = 0;
  with_screen([&](ScreenModel& m) { c = m.row_cells(row)[col].ch; });
  return c;
}

UCHAR screen_attr(int row, int col) {
  UCHAR a = 0;
  with_screen([&](ScreenModel& m) { a = m.row_cells(row)[col].attr; });
  return a;
}
