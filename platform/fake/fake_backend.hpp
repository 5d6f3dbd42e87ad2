// A deterministic platform for tests: a virtual clock, scripted serial devices
// and a scripted keyboard, behind the same operations as the real ones.
//
// Time passes only when the program waits: a read time-out, a sleep, a beep or a
// timed semaphore wait moves the clock forward at once, so a 24-second protocol
// time-out costs nothing. Meant for one program thread; waits without a time
// limit on a semaphore still block for real, so a second thread may release them.
#pragma once

#include <cerrno>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/seam/backend.hpp"
#include "term/cell.hpp"
#include "term/key_queue.hpp"
#include "term/screen_state.hpp"

class FakeBackend;

// Thrown when the program waits for a key or a byte that no script will deliver,
// so a test ends with a failure instead of hanging.
struct FakeScriptEnd : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class FakePort {
 public:
  explicit FakePort(FakeBackend& b) : backend_(b) {}

  // The far end sends bytes that arrive at virtual time at (ms).
  void send_at(unsigned long long at, std::string_view bytes);
  // ... that arrive now.
  void send(std::string_view bytes);
  // The virtual time now.
  unsigned long long backend_now() const;
  // Bytes sent but not yet read by the program.
  std::size_t pending() const;

  // Called for every write the program makes, at that virtual time; it may send().
  std::function<void(std::string_view)> peer;
  // Called as the device is opened (the first open and every reopen), before the
  // open returns.
  std::function<void()> on_open;

  struct Write {
    unsigned long long at;
    std::string bytes;
  };
  // The settings the program asks of the device, in order.
  enum class Ask { RATE, FORMAT, OUTPUTS, FLOW, BREAK_ON, BREAK_OFF };
  struct Request {
    Ask ask;
    std::uint32_t rate = 0;  // RATE
    LineFormat format{};     // FORMAT
    ModemLines outputs{};    // OUTPUTS: DTR and RTS
    Flow flow = Flow::NONE;  // FLOW
  };
  std::string written;                       // everything the program wrote, in order
  std::vector<Write> writes;                 // each write request that put bytes out
  std::vector<Request> requests;             // every device request that changes a setting
  std::optional<Ask> fail_ask;               // requests of this kind fail ...
  int fail_errno = EINVAL;                   // ... with this errno
  bool hold_output = false;                  // the far end takes nothing: writes time out
  unsigned long long hold_output_until = 0;  // ... until this virtual time
  bool gone = false;                         // the device has vanished (and does not open)
  bool may_return = true;  // false: as a pseudo-terminal by its own node, it never comes back
  PortStatus status;       // reported by the device (with the flags below)
  std::size_t reads = 0;   // read calls made
  struct Break {
    unsigned long long at;
    bool on;
  };
  std::vector<Break> breaks;  // each break begun (on) or ended, at that virtual time
  ModemLines modem_input;     // the input lines the device reports
  // The driver tells the lines' changes (as a serial driver with TIOCMIWAIT):
  // a wait for one ends at the next change_lines_at; without, the wait is not
  // supported and the lines are read on the caller's own time.
  bool tells_line_changes = false;
  // The modem input lines become lines at virtual time at.
  void change_lines_at(unsigned long long at, ModemLines lines);
  std::size_t line_waits = 0;  // waits for a change of the lines made
  bool control_lines = true;   // false: as raw TCP, no break, no modem lines
  std::size_t opens = 0;
  bool is_open = false;

 private:
  friend class FakePortHandle;
  FakeBackend& backend_;
  struct Chunk {
    unsigned long long at;
    std::string bytes;
  };
  std::deque<Chunk> incoming_;
  struct LineChange {
    unsigned long long at;
    ModemLines lines;
  };
  std::deque<LineChange> line_changes_;
  bool stalled_ = false;
};

class FakeBackend final : public Backend {
 public:
  FakeBackend();
  ~FakeBackend() override;

  // A device the program may open under name (as the parser leaves it, upper case).
  FakePort& add_port(const std::string& name);
  // A key typed at virtual time at (default: already waiting).
  void type_key(UCHAR ch, UCHAR scan, unsigned long long at = 0);
  // A whole key record (shift state, character) typed at time at.
  void type_record(const KBDKEYINFO& key, unsigned long long at = 0);
  // Every character of text as a typed key (scan code 0), at time at.
  void type_text(std::string_view text, unsigned long long at = 0);
  // Moves the clock forward (never backward), running the actions due on the way.
  void advance_to(unsigned long long at);
  // Runs f once the clock reaches at, as another thread would act then (the
  // receive thread showing what came): waits for a key and timed waits pass
  // through it in time order; f may type keys.
  void at_time(unsigned long long at, std::function<void()> f);
  // Runs the first action due at or before limit, the clock moved to its time;
  // false when there is none. A port's wait for input passes through them.
  bool run_action_until(unsigned long long limit);

  unsigned long long now = 0;
  std::string out;      // what the program printed on standard output
  std::string err;      // ... on standard error
  std::string printed;  // both, in order
  struct Beep {
    unsigned long long at;
    USHORT freq;
    USHORT ms;
  };
  std::vector<Beep> beeps;
  int bells = 0;
  std::string status_line;                // the status line's last text
  std::vector<std::string> status_lines;  // ... and every text it was given, in order
  bool status_row = true;  // the status line is shown (a terminal with a row to spare)
  // The status line is wanted over a row of the screen (status_line_over_screen),
  // and every change of that wish, in order.
  bool status_over = false;
  std::vector<bool> status_over_changes;
  KeyQueue keys;
  // Called when the program waits for a key and none is scripted; it may look at
  // the screen and type more.
  std::function<void()> on_key_wait;
  // Called after every change of the screen, on the thread that made it.
  std::function<void()> on_screen_change;

  unsigned long long now_ms() override { return now; }
  // The local time of day at virtual time 0, in ms since 1970-01-01 local.
  long long local_start_ms = 0;
  long long local_time_ms() override { return local_start_ms + static_cast<long long>(now); }
  bool wait(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, long timeout_ms,
            const std::function<bool()>& pred) override;
  std::unique_ptr<Port> open_port(const char* name, std::error_code* error) override;
  bool key_in(KBDKEYINFO* key, bool wait) override;
  void key_flush() override;
  // Without a time limit as key_in; with one, the clock moves to the first key
  // typed within it, or to its end.
  KeyWake key_in_or_wake(KBDKEYINFO* key, long timeout_ms, unsigned* events) override;
  void key_wake(unsigned events) override { keys.wake(events); }
  // The clock moves to the first key, byte or action within the time, or to its
  // end. False: as a backend that cannot wait on both (not supported).
  std::error_code wait_input_or_key(Port& port, Millis timeout) override;
  bool port_and_keys = true;
  void beep(USHORT freq, USHORT ms) override;
  void bell() override { ++bells; }
  void screen_changed() override {
    if (on_screen_change) on_screen_change();
  }
  void set_status_line(const char* text) override {
    status_line = text;
    status_lines.emplace_back(text);
  }
  bool status_line_shown() override { return status_row; }
  void set_status_over_screen(bool on) override {
    if (on != status_over) status_over_changes.push_back(on);
    status_over = on;
  }
  // What the program prints is recorded (print) and shown on the screen.
  MessageRoute message_route() override { return MessageRoute::STREAM_AND_SCREEN; }
  void print(bool err, const char* text, std::size_t n) override;

 private:
  std::map<std::string, std::unique_ptr<FakePort>> ports_;
  std::multimap<unsigned long long, std::function<void()>> timed_;
  // The time of the first action not yet run, or false.
  bool next_action(unsigned long long* at) const;
};

// Installs a fresh FakeBackend for the life of the object, with a blank screen;
// puts the previous backend back at the end.
class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;
  FakeBackend fake;

 private:
  Backend* previous_;
};

// The screen as text and as PC attributes, for assertions: row r's 80
// characters as code page 437 bytes, as a terminal without UTF-8 shows them (a
// character the code page lacks as its nearest glyph, cp437_glyph; the tail of a
// wide one as ' '), and the PC attribute each cell looks like
// (Style::pc_attr) as two hex digits each.
std::string screen_row_text(int row);
std::string screen_row_attrs(int row);
// Character (as above) and PC attribute of one cell.
UCHAR screen_char(int row, int col);
UCHAR screen_attr(int row, int col);
// One cell as the screen holds it.
Cell screen_cell(int row, int col);
// A cell as a test's failure shows it: U+code (or its UTF-8), width, colours and
// attributes (GoogleTest finds it by its name).
void PrintTo(const Cell& c, std::ostream* os);
