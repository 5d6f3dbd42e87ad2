// The seam between the platform's operations and what carries them out.
//
// Exactly one Backend is installed at a time: the Linux one at start-up, or a fake
// by a test. The port, kernel, keyboard and screen operations dispatch to it;
// nothing outside platform/ and the tests sees this header.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/seam/os2_types.hpp"
#include "platform/seam/port_types.hpp"

// One open serial device. The read modes and the port's timing are applied above
// this interface by the port operations (platform/serial_port.hpp), so the Linux
// device, the network port and the fake one share them; a Port only supplies
// these primitives. A time-out of NO_TIME_LIMIT (or below 0) means no limit. Every call
// may come from any thread; errors keep the system's errno where there is one.
class Port {
 public:
  virtual ~Port() = default;

  // Waits at most timeout (0: do not wait) for at least one byte and reads up to
  // buf's size of what has arrived. A count of 0 without an error means the time
  // passed with nothing there. A device that has gone reports an error (EIO),
  // but only once timeout has passed, so a caller that loops on errors cannot
  // spin a core. Returns at once with nothing when the calling thread is
  // asked to stop or the port is being closed.
  [[nodiscard]] virtual IoResult read_some(std::span<std::uint8_t> buf, Millis timeout) = 0;

  // Waits at most timeout (0: do not wait) until a read would find something,
  // taking nothing. True when something is there, and also when a read must be
  // made to tell what the device's state is (it has gone, or the port cannot
  // wait without reading: the default); false when the time passed with
  // nothing there, the calling thread is asked to stop or the port is shut.
  [[nodiscard]] virtual bool wait_input(Millis /*timeout*/) { return true; }

  // As wait_input, but also ends when one of also (descriptors of the keyboard)
  // becomes readable: no error when a read would find something (as
  // wait_input's true), EINTR when one of also is readable first, ETIMEDOUT when
  // neither came in time (or the thread is asked to stop, or the port is shut);
  // ENOTSUP (the default, at once) where the port cannot wait so.
  [[nodiscard]] virtual std::error_code wait_input_or(Millis /*timeout*/,
                                                      std::span<const int> /*also*/) {
    return port_error(std::errc::not_supported);
  }

  // Writes what the device takes of buf within timeout of its last progress;
  // the count is what it took (0 when the far end took nothing in that time).
  [[nodiscard]] virtual IoResult write_some(std::span<const std::uint8_t> buf, Millis timeout) = 0;

  // Any positive rate in bit/s; a rate the device does not take fails with
  // EINVAL after note_port_failure has said why.
  [[nodiscard]] virtual std::error_code set_bit_rate(std::uint32_t bps) = 0;
  // A format the device refuses fails with EINVAL after note_port_failure has said why.
  [[nodiscard]] virtual std::error_code set_format(const LineFormat& format) = 0;
  // DTR and RTS as in lines (the input lines in it are ignored); a device without
  // modem lines (a pseudo-terminal) succeeds and changes nothing.
  [[nodiscard]] virtual std::error_code set_outputs(ModemLines lines) = 0;
  [[nodiscard]] virtual std::error_code set_flow(Flow flow) = 0;
  [[nodiscard]] virtual PortStatus status() = 0;
  // Sends a break (on true) or ends it. ENOTSUP on a port without control
  // lines (raw TCP).
  [[nodiscard]] virtual std::error_code set_break(bool /*on*/) {
    return port_error(std::errc::not_supported);
  }
  // The modem input lines now. ENOTSUP where the port has none to tell (a
  // pseudo-terminal, raw TCP).
  [[nodiscard]] virtual PortResult<ModemLines> modem_inputs() {
    return {{}, port_error(std::errc::not_supported)};
  }
  // Puts the device's driver in RS-485 mode. ENOTSUP (after note_port_failure
  // has said why) where the driver has none: a pseudo-terminal, a network port,
  // most USB adapters.
  [[nodiscard]] virtual std::error_code set_rs485(const Rs485Mode& mode);
  // Waits at most timeout until the modem input lines may have changed: no
  // error when a change was told (a server's notice, a serial driver's), and
  // also when the port has been shut; ETIMEDOUT when the time passed or the calling thread is
  // asked to stop; ENOTSUP (the default, at once) where the port cannot tell a
  // change without reading the lines.
  [[nodiscard]] virtual std::error_code wait_modem_change(Millis /*timeout*/) {
    return port_error(std::errc::not_supported);
  }
  // False for a port whose DTR, RTS and break cannot reach a line (raw TCP).
  [[nodiscard]] virtual bool controls_lines() const { return true; }

  // Wakes every call blocked on this port; later calls fail at once.
  virtual void shut() = 0;
  // True for a real terminal device, false for the fake.
  [[nodiscard]] virtual bool is_device() const { return true; }
  // The device as its user knows it (a path such as /dev/ttyUSB0), for messages;
  // empty when the name it was opened by says it best.
  [[nodiscard]] virtual std::string device_path() const { return {}; }
  // False when the name it was opened by cannot bring this device back once it
  // has gone (a pseudo-terminal named by its own node: the number goes to the
  // next terminal made, which is another program's).
  [[nodiscard]] virtual bool may_return() const { return true; }
  // What marks the way to this line as it was opened (a link's own identity),
  // so that a reopen can tell the line made again from a name whose target has
  // merely come round to another one; empty when nothing does.
  [[nodiscard]] virtual std::string way_in() const { return {}; }
};

// What key_in_or_wake found.
enum class KeyWake {
  key,        // a key was read
  woken,      // key_wake's wake-up, no key read
  timed_out,  // neither came in time
  failed,     // the keyboard cannot be read (or the thread is asked to stop)
};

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
  virtual std::unique_ptr<Port> open_port(const char* name, std::error_code* error) = 0;
  // Opens again, by the same name, a port whose device went away (way_in: what
  // the Port that went said of the way to it): as open_port, but a device that
  // may be another one by now is refused, with the reason noted:
  // PortFailureKind::GONE_FOR_GOOD for a name that cannot bring the same device
  // back, IN_USE (with the holder's PID) for a terminal that a
  // session has taken meanwhile, NO_DEVICE (ENOENT)
  // while the way to it is still the one that led to the line that went. The
  // default opens as open_port.
  virtual std::unique_ptr<Port> reopen_port(const char* name, const std::string& /*way_in*/,
                                            std::error_code* error) {
    return open_port(name, error);
  }

  // Reads one key. With wait, blocks until one is there; without, returns at once
  // with fbStatus 0 when none is. Returns false when the keyboard cannot be read.
  virtual bool key_in(KBDKEYINFO* key, bool wait) = 0;
  virtual void key_flush() = 0;
  // Reads one key or takes the wake-up key_wake raised, whichever is there
  // first (the wake-up first), waiting at most timeout_ms (negative: no limit).
  // Returns key with the key, woken for the wake-up with *events the bits of
  // every key_wake since it was last taken, timed_out when neither came in time,
  // failed when the keyboard cannot be read.
  virtual KeyWake key_in_or_wake(KBDKEYINFO* key, long timeout_ms, unsigned* events) = 0;
  // Raises the wake-up for key_in_or_wake with events (non-zero bits); raised
  // again before it is taken, it wakes once with both. key_in never sees it.
  virtual void key_wake(unsigned events) = 0;

  // Waits at most timeout (0: do not wait) until port has input or a key (or
  // key_wake's wake-up) is waiting, and takes neither. No error for the port's
  // input, EINTR for a key or the wake-up, ETIMEDOUT when neither came in time,
  // ENOTSUP (the default) at once where the port and the keyboard cannot be
  // waited on together (the keyboard has a key half read, such as a lone ESC
  // inside its delay). The thread that reads keys.
  [[nodiscard]] virtual std::error_code wait_input_or_key(Port& /*port*/, Millis /*timeout*/) {
    return port_error(std::errc::not_supported);
  }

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

// Records failure as the calling thread's last port failure (any thread); an
// empty one (kind NONE) forgets the last one.
void note_port_failure(const PortFailure& failure);
// The calling thread's last port failure; kind NONE when none was noted.
const PortFailure& last_port_failure();

// Installs b as the backend of every platform operation and returns the previous
// one. Call it once at start-up or from a test, while no other thread uses the
// layer. The backend must outlive its use.
Backend* install_backend(Backend* b);
// The backend installed, or null when none is.
Backend* installed_backend();
// The backend every operation dispatches to: the installed one, else the Linux
// backend. Defined by the operations' layer; backends never call it.
Backend& backend();
