/*
 * Plays serial ports, a keyboard, a speaker and console output from a script, against a simulated
 * clock in milliseconds. A timed wait spends no real time: it moves the clock to the next scripted
 * event or to the end of the wait. A port handle only works on the FakePort of its name, which
 * outlives it, so bytes can be queued before the open and writes examined after the close. A port
 * or key wait without a limit that nothing scripted can end throws FakeScriptEnd instead of
 * hanging. The functions at the end read the shared screen model back as cells, text and
 * attributes.
 */
#include "platform/fake/fake_backend.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>
#include <utility>

#include "term/screen_charsets.hpp"
#include "term/screen_size.hpp"
#include "term/screen_state.hpp"
#include "term/view_rows.hpp"

// Open handles share the FakePort of their name, which the test keeps.
class FakePortHandle final : public Port {
 public:
  FakePortHandle(FakePort& p, std::string name) : p_(p), name_(std::move(name)) {}
  // Frees the name for the next open; open_port set the flag before it made this handle.
  ~FakePortHandle() override { p_.is_open = false; }

  // Waits for the first chunk only, then takes whatever is due by then. With the clock at 90, a
  // limit of 50 and chunks "AB" at 100 and "C" at 120, it moves the clock to 100 and returns "AB";
  // "C" stays queued. Timed actions are not run here, unlike in wait_input. A shut handle gives 0
  // bytes and no error.
  IoResult read_some(std::span<std::uint8_t> buf, Millis timeout) override {
    ++p_.reads;
    IoResult r;
    unsigned long long& now = p_.backend_.now;
    const long long ms = limit_ms(timeout);
    if (shut_) return r;
    if (p_.gone) {
      if (ms < 0) throw FakeScriptEnd("read without a time limit on a vanished device");
      // A vanished device costs the reader the whole limit before the error, so a loop that
      // retries the read still moves the clock forward.
      now += static_cast<unsigned long long>(ms);
      return {0, port_error(std::errc::io_error)};
    }
    if (!ready()) {
      if (ms == 0) return r;
      // The front chunk is the earliest, because send_at keeps the queue in time order, so looking
      // at it alone is enough.
      if (!p_.incoming_.empty() &&
          (ms < 0 || p_.incoming_.front().at <= now + static_cast<unsigned long long>(ms))) {
        now = std::max(now, p_.incoming_.front().at);
      } else {
        if (ms < 0) throw FakeScriptEnd("read without a time limit on a silent line");
        now += static_cast<unsigned long long>(ms);
        return r;
      }
    }
    // One read may join several chunks and may split the last. With room for 3 bytes and "AB" and
    // "CD" both due, it returns "ABC" and leaves "D" in front with its old arrival time.
    while (r.count < buf.size() && ready()) {
      auto& c = p_.incoming_.front();
      const std::size_t k = std::min(buf.size() - r.count, c.bytes.size());
      std::memcpy(buf.data() + r.count, c.bytes.data(), k);
      r.count += k;
      c.bytes.erase(0, k);
      if (c.bytes.empty()) p_.incoming_.pop_front();
    }
    return r;
  }

  // Takes nothing from the queue. A vanished device counts as input, so that the caller goes on to
  // read and gets the error there.
  bool wait_input(Millis timeout) override {
    unsigned long long& now = p_.backend_.now;
    const long long ms = limit_ms(timeout);
    if (shut_) return false;
    if (p_.gone || ready()) return true;
    // What another thread would do meanwhile (a key typed at a time) happens
    // at its time, before what arrives later.
    const unsigned long long end = ms < 0 ? ~0ull : now + static_cast<unsigned long long>(ms);
    const unsigned long long first = p_.incoming_.empty() ? ~0ull : p_.incoming_.front().at;
    // An action due at the same moment as the byte or the deadline runs first, since the limit is
    // inclusive.
    if (p_.backend_.run_action_until(std::min(end, first))) {
      // Starts over with the time that is left, because the action may have queued input, shut the
      // handle or removed the device. With a limit of 100 from time 0, an action at 40 and a byte
      // at 60, the second round has 60 left and ends at 60.
      return wait_input(ms < 0 ? timeout : Millis(static_cast<long long>(end - now)));
    }
    if (!p_.incoming_.empty() &&
        (ms < 0 || p_.incoming_.front().at <= now + static_cast<unsigned long long>(ms))) {
      now = std::max(now, p_.incoming_.front().at);
      return true;
    }
    if (ms < 0) throw FakeScriptEnd("wait without a time limit on a silent line");
    now += static_cast<unsigned long long>(ms);
    return false;
  }

  // Takes the whole buffer at once or nothing; there are no partial writes and a write that is
  // taken uses no time.
  IoResult write_some(std::span<const std::uint8_t> buf, Millis timeout) override {
    if (shut_) return {};
    if (p_.gone) return {0, port_error(std::errc::io_error)};
    // The hold is judged once, at the start. At time 100 with a limit of 50 and a hold until 120,
    // the write takes nothing and the clock ends at 150.
    if (p_.hold_output || p_.backend_.now < p_.hold_output_until) {
      if (limit_ms(timeout) < 0) throw FakeScriptEnd("write without a time limit to a held line");
      p_.backend_.now += static_cast<unsigned long long>(timeout.count());
      // Makes status() report a full queue until a later write is taken.
      p_.stalled_ = true;
      return {};
    }
    p_.stalled_ = false;
    const std::string bytes(reinterpret_cast<const char*>(buf.data()), buf.size());
    p_.written += bytes;
    p_.writes.push_back({p_.backend_.now, bytes});
    // Called after the bytes are recorded and with the clock unchanged, so an answer the peer
    // queues with send() is ready for the very next read.
    if (p_.peer) p_.peer(bytes);
    return {buf.size(), {}};
  }

  // The fake's driver takes the rates termios names, as most serial drivers do.
  std::error_code set_bit_rate(std::uint32_t bps) override {
    static constexpr std::uint32_t TAKEN[] = {
        50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
        2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
        576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
    const bool taken = std::find(std::begin(TAKEN), std::end(TAKEN), bps) != std::end(TAKEN);
    FakePort::Request q{FakePort::Ask::RATE};
    q.rate = bps;
    const std::error_code error = record(q, taken);
    // Covers both a rate outside the table, such as 12345, and a failure scripted through
    // fail_ask.
    if (error) {
      PortFailure n;
      n.kind = PortFailureKind::RATE;
      n.os_error = EINVAL;
      n.path = name_;
      note_port_failure(n);
    }
    return error;
  }
  std::error_code set_format(const LineFormat& format) override {
    FakePort::Request q{FakePort::Ask::FORMAT};
    q.format = format;
    return record(q, true);
  }
  std::error_code set_outputs(ModemLines lines) override {
    FakePort::Request q{FakePort::Ask::OUTPUTS};
    q.outputs = lines;
    return record(q, true);
  }
  std::error_code set_flow(Flow flow) override {
    FakePort::Request q{FakePort::Ask::FLOW};
    q.flow = flow;
    return record(q, true);
  }
  // The scripted status and the live state are combined with OR, so a test can raise either flag
  // itself but cannot hide a real stall or a vanished device.
  PortStatus status() override {
    PortStatus s = p_.status;
    s.queue_full = s.queue_full || p_.stalled_;
    s.gone = s.gone || p_.gone;
    return s;
  }
  // A port without control lines refuses before anything is recorded; breaks receives only the
  // requests that succeeded, with their times.
  std::error_code set_break(bool on) override {
    if (!p_.control_lines) return port_error(std::errc::not_supported);
    const std::error_code error =
        record(FakePort::Request{on ? FakePort::Ask::BREAK_ON : FakePort::Ask::BREAK_OFF}, true);
    if (!error) p_.breaks.push_back({p_.backend_.now, on});
    return error;
  }
  // Applies every change that is due and returns the last. With changes at 10 and 20 and the clock
  // at 25, both are removed and the lines of the second are returned.
  PortResult<ModemLines> modem_inputs() override {
    if (!p_.control_lines) return {{}, port_error(std::errc::not_supported)};
    auto& changes = p_.line_changes_;
    while (!changes.empty() && changes.front().at <= p_.backend_.now) {
      p_.modem_input = changes.front().lines;
      changes.pop_front();
    }
    return {p_.modem_input, {}};
  }
  // Leaves the change it finds in the queue, so waiting again without calling modem_inputs returns
  // at once. Waits are counted even on a shut handle.
  std::error_code wait_modem_change(Millis timeout) override {
    if (!p_.control_lines || !p_.tells_line_changes) return port_error(std::errc::not_supported);
    ++p_.line_waits;
    unsigned long long& now = p_.backend_.now;
    if (shut_) return {};
    const long timeout_ms = limit_ms(timeout);
    auto& changes = p_.line_changes_;
    if (!changes.empty() &&
        (timeout_ms < 0 ||
         changes.front().at <= now + static_cast<unsigned long long>(timeout_ms))) {
      now = std::max(now, changes.front().at);
      return {};  // the read of the lines takes the change
    }
    if (timeout_ms < 0)
      throw FakeScriptEnd("wait without a time limit for lines that never change");
    now += static_cast<unsigned long long>(timeout_ms);
    return port_error(std::errc::timed_out);
  }
  bool controls_lines() const override { return p_.control_lines; }
  void shut() override { shut_ = true; }
  // For the fake's wait on the port and the keyboard together.
  bool is_shut() const { return shut_; }
  bool input_now() const { return p_.gone || ready(); }
  bool next_input(unsigned long long* at) const {
    if (p_.incoming_.empty()) return false;
    *at = p_.incoming_.front().at;
    return true;
  }
  bool is_device() const override { return false; }
  bool may_return() const override { return p_.may_return; }

 private:
  bool ready() const { return !p_.incoming_.empty() && p_.incoming_.front().at <= p_.backend_.now; }

  // The request is logged before it is judged, so refused requests appear in requests too. A
  // scripted failure takes precedence over the validity check.
  std::error_code record(const FakePort::Request& q, bool valid) {
    p_.requests.push_back(q);
    if (p_.fail_ask && *p_.fail_ask == q.ask) return os_error(p_.fail_errno);
    if (!valid) return port_error(std::errc::invalid_argument);
    return {};
  }

  FakePort& p_;
  std::string name_;
  // Never cleared: using the port again takes a new handle from open_port.
  bool shut_ = false;
};

unsigned long long FakePort::backend_now() const {
  return backend_.now;
}

// Empty input is dropped because an empty chunk would make the port look ready with nothing to
// read. A time in the past is raised to the present.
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

// Counts bytes that are not due yet as well as those ready to read.
std::size_t FakePort::pending() const {
  std::size_t n = 0;
  for (const auto& c : incoming_) n += c.bytes.size();
  return n;
}

FakeBackend::FakeBackend() = default;
FakeBackend::~FakeBackend() = default;

// Adding a name again destroys its old FakePort, so no handle on it may still be open. The
// returned reference stays good when other ports are added, since each port is allocated on its
// own.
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

// Runs the due actions one by one, each with the clock at its own time. An action may schedule
// another: if the one at 10 adds one at 15, advance_to(20) runs both and ends at 20. The clock
// never goes back, even when an action has moved it past the target.
void FakeBackend::advance_to(unsigned long long at) {
  while (!timed_.empty() && timed_.begin()->first <= at) {
    auto f = std::move(timed_.begin()->second);
    now = std::max(now, timed_.begin()->first);
    // Removed before it is called, because the action may itself add actions or advance the clock.
    timed_.erase(timed_.begin());
    f();
  }
  now = std::max(now, at);
}

void FakeBackend::at_time(unsigned long long at, std::function<void()> f) {
  timed_.emplace(at, std::move(f));
}

// Runs at most one action, unlike advance_to, so that the caller can look again at what it waits
// for.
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

// Without a limit this is a real wait, which another thread must end. With one, the actions run
// while lk is held, so they must not lock its mutex.
bool FakeBackend::wait(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                       long timeout_ms, const std::function<bool()>& pred) {
  if (pred()) return true;
  if (timeout_ms < 0) {
    cv.wait(lk, pred);
    return true;
  }
  // The clock goes to the full limit even if an action makes pred true sooner; pred is looked at
  // only at the start and the end.
  advance_to(now + static_cast<unsigned long long>(timeout_ms));
  return pred();
}

std::unique_ptr<Port> FakeBackend::open_port(const char* name, std::error_code* error) {
  auto it = ports_.find(name);
  PortFailure n;
  n.path = name;
  if (it == ports_.end()) {
    *error = port_error(std::errc::no_such_file_or_directory);
    n.kind = PortFailureKind::NO_DEVICE;
    note_port_failure(n);
    return nullptr;
  }
  if (it->second->gone) {  // not there until the test brings it back
    *error = port_error(std::errc::no_such_file_or_directory);
    return nullptr;
  }
  if (it->second->is_open) {
    *error = port_error(std::errc::device_or_resource_busy);
    n.kind = PortFailureKind::IN_USE;
    note_port_failure(n);
    return nullptr;
  }
  it->second->is_open = true;
  ++it->second->opens;
  // The port already counts as open here, but its handle does not exist yet.
  if (it->second->on_open) it->second->on_open();
  return std::make_unique<FakePortHandle>(*it->second, name);
}

// Without wait, true does not mean a key was found: the record is then all zero. With wait, a key
// at 50 and an action at 30 that types one at once, the clock stops at 30 and the new key is
// returned.
bool FakeBackend::key_in(KBDKEYINFO* key, bool wait) {
  if (keys.pop_if_ready(now, key)) return true;
  if (!wait) {
    *key = KBDKEYINFO{};
    return true;
  }
  unsigned long long at = 0, action = 0;
  // Actions due before the next key may type one of their own first.
  while (next_action(&action) && (!keys.first_time(&at) || action < at)) {
    advance_to(action);
    if (keys.pop_if_ready(now, key)) return true;
  }
  // The last chance to type a key once the script has neither keys nor actions left.
  if (!keys.first_time(&at) && on_key_wait) on_key_wait();
  if (!keys.first_time(&at))
    throw FakeScriptEnd("the program waits for a key that no script types");
  advance_to(at);
  keys.pop_if_ready(now, key);
  return true;
}

void FakeBackend::key_flush() {
  // Only what has been typed by now is flushed; scripted later keys stay.
  KBDKEYINFO k;
  while (keys.pop_if_ready(now, &k)) {
  }
}

// A wake is looked for before a key after each step, so when one action causes both, the wake is
// returned and the key stays queued.
KeyWake FakeBackend::key_in_or_wake(KBDKEYINFO* key, long timeout_ms, unsigned* events) {
  *key = KBDKEYINFO{};
  if ((*events = keys.take_wake()) != 0) return KeyWake::woken;
  const unsigned long long end =
      timeout_ms < 0 ? ~0ull : now + static_cast<unsigned long long>(timeout_ms);
  unsigned long long at = 0, action = 0;
  // Actions due first may wake the wait, or type.
  while (next_action(&action) && action <= end && (!keys.first_time(&at) || action < at)) {
    advance_to(action);
    if ((*events = keys.take_wake()) != 0) return KeyWake::woken;
    if (keys.pop_if_ready(now, key)) return KeyWake::key;
  }
  // No action is left ahead of the next key, so key_in can finish the wait, with its hook and its
  // end of script.
  if (timeout_ms < 0) return key_in(key, true) ? KeyWake::key : KeyWake::failed;
  if (keys.first_time(&at) && at <= end) {
    advance_to(at);
    keys.pop_if_ready(now, key);
    return KeyWake::key;
  }
  advance_to(end);
  return (*events = keys.take_wake()) != 0 ? KeyWake::woken : KeyWake::timed_out;
}

// Changes are appended without sorting, and readers look only at the front, so calls must be made
// in ascending time.
void FakePort::change_lines_at(unsigned long long at, ModemLines lines) {
  line_changes_.push_back({at, lines});
}

// Consumes neither bytes nor keys. Success means port input, interrupted means a key or a wake,
// and port input wins when both are ready. With a byte at 40, a key at 70 and a limit of 100 from
// time 0, it succeeds at 40.
std::error_code FakeBackend::wait_input_or_key(Port& port, Millis timeout) {
  auto* p = dynamic_cast<FakePortHandle*>(&port);
  if (p == nullptr || !port_and_keys) return port_error(std::errc::not_supported);
  const long timeout_ms = limit_ms(timeout);
  const unsigned long long end =
      timeout_ms < 0 ? ~0ull : now + static_cast<unsigned long long>(timeout_ms);
  for (;;) {
    if (p->is_shut()) return port_error(std::errc::timed_out);
    if (p->input_now()) return {};
    unsigned long long key_at = 0;
    const bool key = keys.first_time(&key_at);
    {
      // The lock covers only this check and is released before advance_to runs actions, which may
      // use the keyboard queue.
      std::lock_guard<std::mutex> g(keys.mu);
      if (keys.locked_woken()) return port_error(std::errc::interrupted);
    }
    if (key && key_at <= now) return port_error(std::errc::interrupted);
    if (now >= end) return port_error(std::errc::timed_out);
    // The clock moves to what comes first: a key, a byte, an action (which may
    // bring either) or the end of the wait.
    unsigned long long next = end, at = 0;
    if (key) next = std::min(next, key_at);
    if (p->next_input(&at)) next = std::min(next, at);
    if (next_action(&at)) next = std::min(next, at);
    if (next == ~0ull) throw FakeScriptEnd("wait without a time limit for a key or a byte");
    advance_to(next);
  }
}

// The sound takes its full length on the clock, but actions that fall due meanwhile run only at
// the next wait that runs them.
void FakeBackend::beep(USHORT freq, USHORT ms) {
  beeps.push_back({now, freq, ms});
  now += ms;
}

// printed keeps both streams in the order they were written, which out and err alone cannot show.
void FakeBackend::print(bool to_err, const char* text, std::size_t n) {
  (to_err ? err : out).append(text, n);
  printed.append(text, n);
}

FakePlatform::FakePlatform() : previous_(install_backend(&fake)) {
  // Each test starts on the PC's screen, whatever size the one before left.
  screen_size_set_wanted(ScreenSize{});
  with_screen([](ScreenModel& m) {
    m.close_layer();
    m.reset();
    m.resize(SCREEN_ROWS, SCREEN_COLS);
  });
  view_rows_set_screen(SCREEN_ROWS);
  view_rows_set_shown(SCREEN_ROWS);
}
// Runs before the fake member is destroyed, so the installed backend is never a dead one. Nested
// platforms must end in reverse order for the right one to be restored.
FakePlatform::~FakePlatform() {
  install_backend(previous_);
}

namespace {
// A cell of width 0 gives a space, so that row text keeps one byte per column and a column number
// is also an index into the string.
UCHAR as_cp437(const Cell& c) {
  return c.width == 0 ? ' ' : cp437_glyph(c.base());
}
}  // namespace

// Writes a cell in a readable form, for instance {U+0041 "A" w1 pc7/pc0 attrs 0}: code point,
// text, width, foreground/background, attributes.
void PrintTo(const Cell& c, std::ostream* os) {
  auto colour = [](Colour k) {
    char t[24];
    if (k.kind == Colour::Kind::rgb)
      std::snprintf(t, sizeof t, "#%02X%02X%02X", k.r, k.g, k.b);
    else
      std::snprintf(t, sizeof t, "%s%d", k.is_pc() ? "pc" : k.is_terminal() ? "term" : "ix", k.r);
    return std::string(t);
  };
  char head[64];
  std::snprintf(head, sizeof head, "{U+%04X \"", static_cast<unsigned>(c.ch));
  *os << head << cell_utf8(c) << "\" w" << int(c.width) << " " << colour(c.style().fg) << "/"
      << colour(c.style().bg) << " attrs " << c.style().attrs << "}";
}

// Returns a copy made inside with_screen, so the result stays usable when the screen changes
// later.
Cell screen_cell(int row, int col) {
  Cell c;
  with_screen([&](ScreenModel& m) { c = m.row_cells(row)[col]; });
  return c;
}

std::string screen_row_text(int row) {
  std::string s;
  with_screen([&](ScreenModel& m) {
    for (int col = 0; col < m.cols(); ++col)
      s += static_cast<char>(as_cp437(m.row_cells(row)[col]));
  });
  return s;
}

// Two hex digits per cell: column 5 is at positions 10 and 11, and a row of 80 columns gives 160
// characters.
std::string screen_row_attrs(int row) {
  std::string s;
  with_screen([&](ScreenModel& m) {
    char hex[3];
    for (int col = 0; col < m.cols(); ++col) {
      const Cell& c = m.row_cells(row)[col];
      std::snprintf(hex, sizeof hex, "%02X", c.style().pc_attr());
      s += hex;
    }
  });
  return s;
}

UCHAR screen_char(int row, int col) {
  return as_cp437(screen_cell(row, col));
}

UCHAR screen_attr(int row, int col) {
  return screen_cell(row, col).style().pc_attr();
}
