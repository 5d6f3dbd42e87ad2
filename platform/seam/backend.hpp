// The seam between the OS/2-named operations and what carries them out.
//
// Exactly one Backend is installed at a time: the Linux one at start-up, or a fake
// by a test. The Dos*, Kbd* and Vio* operations dispatch to it; nothing outside
// platform/ and the tests sees this header.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/seam/os2_types.hpp"

// One open serial device. The DCB semantics (read modes, time-outs) are applied
// above this interface by dos_port.cpp, so the Linux device and the fake one share
// them; a Port only supplies these primitives. Every call may come from any thread.
class Port {
 public:
  virtual ~Port() = default;

  // Waits at most timeout_ms (0: do not wait) for at least one byte and reads up to
  // n of what has arrived into buf. NO_ERROR with *got 0 means the time passed with
  // nothing there. A device that has gone reports ERROR_READ_FAULT, but only once
  // timeout_ms has passed, so a caller that loops on errors cannot spin a core.
  // Returns at once with *got 0 when the calling thread is asked to stop or the
  // port is being closed.
  virtual USHORT read_some(UCHAR* buf, std::size_t n, long timeout_ms, std::size_t* got) = 0;

  // Waits at most timeout_ms (0: do not wait) until a read would find something,
  // taking nothing. True when something is there, and also when a read must be
  // made to tell what the device's state is (it has gone, or the port cannot
  // wait without reading: the default); false when the time passed with
  // nothing there, the calling thread is asked to stop or the port is shut.
  virtual bool wait_input(long /*timeout_ms*/) { return true; }

  // Writes what the device takes of buf within timeout_ms of its last progress;
  // *put is the count taken (0 when the far end took nothing in that time).
  virtual USHORT write_some(const UCHAR* buf, std::size_t n, long timeout_ms, std::size_t* put) = 0;

  // Any positive rate in bit/s; a rate the device does not take fails with
  // ERROR_INVALID_PARAMETER after note_port_failure has said why.
  virtual USHORT set_bit_rate(ULONG bps) = 0;
  virtual USHORT set_line(const LINECONTROL& line) = 0;
  virtual USHORT set_modem(const MODEMSTATUS& modem, USHORT* com_error) = 0;
  // Applies the handshake and flow-control bits of a new device control block.
  virtual USHORT set_dcb(const DCBINFO& dcb) = 0;
  virtual USHORT get_status(UCHAR* status) = 0;
  // Sends a break (on true) or ends it. ERROR_NOT_SUPPORTED on a port without
  // control lines (raw TCP).
  virtual USHORT set_break(bool /*on*/) { return ERROR_NOT_SUPPORTED; }
  // The modem input lines now (MODEM_INPUT_* bits). ERROR_NOT_SUPPORTED where the
  // port has none to tell (a pseudo-terminal, raw TCP).
  virtual USHORT get_modem_input(UCHAR* /*lines*/) { return ERROR_NOT_SUPPORTED; }
  // Puts the device's driver in RS-485 mode. ERROR_NOT_SUPPORTED (after
  // note_port_failure has said why) where the driver has none: a
  // pseudo-terminal, a network port, most USB adapters.
  virtual USHORT set_rs485(const Rs485Mode& mode);
  // Waits at most timeout_ms (negative: no limit) until the modem input lines
  // may have changed: NO_ERROR when a change was told (a server's notice), and
  // also when the port has been shut; ERROR_SEM_TIMEOUT when the time passed or
  // the calling thread is asked to stop; ERROR_NOT_SUPPORTED (the default, at
  // once) where the port cannot tell a change without reading the lines.
  virtual USHORT wait_modem_change(long /*timeout_ms*/) { return ERROR_NOT_SUPPORTED; }
  // False for a port whose DTR, RTS and break cannot reach a line (raw TCP).
  virtual bool controls_lines() const { return true; }

  // Wakes every call blocked on this port; later calls fail at once.
  virtual void shut() = 0;
  // True for a real terminal device, false for the fake.
  virtual bool is_device() const { return true; }
  // The device as its user knows it (a path such as /dev/ttyUSB0), for messages;
  // empty when the name it was opened by says it best.
  virtual std::string device_path() const { return {}; }
  // False when the name it was opened by cannot bring this device back once it
  // has gone (a pseudo-terminal named by its own node: the number goes to the
  // next terminal made, which is another program's).
  virtual bool may_return() const { return true; }
  // What marks the way to this line as it was opened (a link's own identity),
  // so that a reopen can tell the line made again from a name whose target has
  // merely come round to another one; empty when nothing does.
  virtual std::string way_in() const { return {}; }
};

// key_in_or_wake: woken by key_wake, no key read.
inline constexpr USHORT KBD_WOKEN = 0x7F01;

class Backend {
 public:
  virtual ~Backend() = default;

  // Milliseconds on this backend's clock (monotonic; virtual on the fake).
  virtual unsigned long long now_ms() = 0;

  // The local time of day as milliseconds since 1970-01-01 00:00 local time (the
  // wall clock with the time zone's offset added). The fake counts from its own
  // starting time on its virtual clock.
  virtual long long local_time_ms();

  // Blocks on cv, with lk held on entry and on return, until pred() holds, timeout_ms
  // has passed (negative: no limit) or the calling thread is asked to stop.
  // Returns pred(). Every timed wait of the layer goes through here.
  virtual bool wait(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, long timeout_ms,
                    const std::function<bool()>& pred) = 0;

  // Opens the serial device that a user-given name denotes. On failure returns null,
  // stores the reason in *error and describes it with note_port_failure.
  virtual std::unique_ptr<Port> open_port(const char* name, USHORT* error) = 0;
  // Opens again, by the same name, a port whose device went away (way_in: what
  // the Port that went said of the way to it): as open_port, but a device that
  // may be another one by now is refused, with the reason noted:
  // PORT_FAILURE_GONE_FOR_GOOD for a name that cannot bring the same device
  // back, PORT_FAILURE_IN_USE (with the holder's PID) for a terminal that a
  // session has taken meanwhile, PORT_FAILURE_NO_DEVICE (ERROR_FILE_NOT_FOUND)
  // while the way to it is still the one that led to the line that went. The
  // default opens as open_port.
  virtual std::unique_ptr<Port> reopen_port(const char* name, const std::string& /*way_in*/,
                                            USHORT* error) {
    return open_port(name, error);
  }

  // Reads one key. With wait, blocks until one is there; without, returns at once
  // with fbStatus 0 when none is. Returns non-zero when the keyboard cannot be read.
  virtual USHORT key_in(KBDKEYINFO* key, bool wait) = 0;
  virtual void key_flush() = 0;
  // Reads one key or takes the wake-up key_wake raised, whichever is there
  // first (the wake-up first), waiting at most timeout_ms (negative: no limit).
  // Returns NO_ERROR with the key, KBD_WOKEN (no key) for the wake-up with
  // *events the bits of every key_wake since it was last taken,
  // ERROR_SEM_TIMEOUT when neither came in time, another code when the keyboard
  // cannot be read.
  virtual USHORT key_in_or_wake(KBDKEYINFO* key, long timeout_ms, unsigned* events) = 0;
  // Raises the wake-up for key_in_or_wake with events (non-zero bits); raised
  // again before it is taken, it wakes once with both. key_in never sees it.
  virtual void key_wake(unsigned events) = 0;

  // Sounds a tone and returns after it.
  virtual void beep(USHORT freq, USHORT ms) = 0;

  // Rings the terminal's bell for a received BEL; does not wait.
  virtual void bell() {}

  // True when teletype writes may be queued for the console thread to apply.
  virtual bool defer_teletype() { return false; }
  // The screen model has changed and should be drawn.
  virtual void screen_changed() {}
  // When the console has drawn nothing for a while and has nothing undrawn (an
  // echo on an idle line), applies the queued teletype writes and draws the
  // screen on the calling thread at once, and returns true; otherwise does
  // nothing and returns false, and screen_changed is called as usual. Any thread.
  virtual bool draw_now_if_idle() { return false; }

  // The status line's new text (see set_status_line); a backend without a row
  // to spare drops it.
  virtual void set_status_line(const char* /*text*/) {}
  // True while the status line is on the user's screen.
  virtual bool status_line_shown() { return false; }
  // on: a terminal without a row to spare shows the status line over one row of
  // the screen (the screen itself unchanged), until off gives that row back.
  virtual void set_status_over_screen(bool /*on*/) {}

  // Where the program's messages go while this backend is installed: the real
  // stream (print below), the screen (as a teletype write, LF as CR LF), or both.
  enum class MessageRoute { STREAM, SCREEN, STREAM_AND_SCREEN };
  virtual MessageRoute message_route() { return MessageRoute::STREAM; }

  // Text on the real standard output (err false) or standard error.
  virtual void print(bool err, const char* text, std::size_t n);
};

using MessageRoute = Backend::MessageRoute;

// Why a port open or a port request failed, beyond its result code: kept per
// thread by the backend that saw the failure, read by the layer above.
struct PortFailureNote {
  USHORT kind = PORT_FAILURE_NONE;  // PORT_FAILURE_* of os2_types.hpp
  int os_error = 0;                 // errno of the failing call; 0 when there is none
  ULONG holder_pid = 0;             // the process holding the device; 0 when unknown
  ULONG actual_rate = 0;            // the rate a device set in place of the one asked
  std::string path;                 // the device as resolved (the name when unresolved)
  std::string reason;               // the opener's own words when there is no errno
};

// Records note as the calling thread's last port failure (any thread); an empty
// note (kind PORT_FAILURE_NONE) forgets the last one.
void note_port_failure(const PortFailureNote& note);
// The calling thread's last port failure; kind PORT_FAILURE_NONE when none was noted.
const PortFailureNote& last_port_failure();

// Installs b as the backend of every platform operation and returns the previous
// one. Call it once at start-up or from a test, while no other thread uses the
// layer. The backend must outlive its use.
Backend* install_backend(Backend* b);
// The backend installed, or null when none is.
Backend* installed_backend();
// The backend every operation dispatches to: the installed one, else the Linux
// backend. Defined by the operations' layer; backends never call it.
Backend& backend();
