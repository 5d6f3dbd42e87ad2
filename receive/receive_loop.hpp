// The receive thread: port to screen and capture file.
#pragma once
#include <cstddef>

#include "line/shared_state.hpp"
#include "platform/clock.hpp"

inline constexpr std::size_t RECEIVE_BUFFER_SIZE = 512;
// How long a round waits for input by default: the read's own time-out in the
// terminal's settings.
inline constexpr long RECEIVE_WAIT_MS = 1000;

// What looks at the bytes a round shows besides the screen and the capture, in
// this order: the shared session's clients (session/share_server) and the
// transfers the host starts (zmodem_watch; not while a script runs, which makes
// its transfers itself). A null entry is skipped. output (receive_view) gets
// the bytes as the screen shows them, for standard output in a run without a
// screen. Set once by
// the program's top before the receive thread starts; the receive thread calls
// them, holding port_sem.
struct ReceiveHooks {
  void (*share)(const unsigned char* bytes, std::size_t n);
  void (*start_watch)(const unsigned char* bytes, std::size_t n);
  void (*output)(const unsigned char* bytes, std::size_t n) = nullptr;
};
extern ReceiveHooks receive_hooks;

// One round: waits at most wait_ms (negative: without a limit) for input without
// port_owner, then takes port_owner, reads up to 512 bytes of what arrived (a round
// whose wait passed with nothing returns 0 at once) and writes them to the screen in one
// teletype write; a read that filled the 512 bytes is followed in the same round
// by further pieces of up to 512 bytes, each one teletype write, while the port
// has more waiting at once, up to 8 pieces. When capture_state.on, the round's bytes go
// to the capture file in one write before it lets port_owner go. A capture write
// that fails shows "Capture write error: <reason>; capture stopped", closes the
// capture file and turns capture_state off; the file keeps what was written. A read
// error counts as no data, and the round then waits one read time-out with the
// lock cleared, so a vanished device costs no CPU. After a read error, still
// holding the lock, the port watch looks at the device and says when it has gone
// (watch_port). While it is away, a round first tries to reopen it without the
// lock, and reads at once when that succeeds (reopen_lost_port). Returns the bytes
// shown. Receive thread only (tests call it directly).
std::size_t com_receive_once(long wait_ms = RECEIVE_WAIT_MS);

// How long after a typed key the keyboard thread looks for its echo, and over
// how many keys: the look is made while one of the last ECHO_LOOK_KEYS keys had
// input shown within ECHO_LOOK of its write.
inline constexpr Millis ECHO_LOOK{2};
inline constexpr unsigned ECHO_LOOK_KEYS = 4;

// After a typed key has gone out whole: on a line whose host has lately echoed
// the keys, waits at most ECHO_LOOK for input or the next key
// (port_wait_input_or_key), and shows input that came as com_receive_arrived
// does, so the echo is drawn by the thread that wrote the key (which has just
// run) instead of by the receive thread woken on another processor. A key typed
// meanwhile ends the look at once, and on a line that does not echo no look is
// made: a key never waits for it. Keyboard thread, holding nothing.
void look_for_echo();

// When the port is free at once and something has arrived: owns the port and
// shows one read of up to 512 bytes exactly as a round of the receive thread
// (screen, hex view, share clients, transfer auto-start, capture), then gives
// the port back; what more there is the receive thread shows after it. Returns the
// bytes shown (0 when another thread owned the port, nothing had come, the read failed or the
// port is lost; a failure is the receive thread's to tell). Any thread but the
// receive thread, holding nothing.
std::size_t com_receive_arrived();

// Forgets which keys had their echo (the start of a test). Any thread.
void echo_look_reset();

// Shows n bytes that a command read from the port as the receive thread would
// have: one write to the screen per 512 bytes (mapped and stamped as the options
// ask) and, when capture_state.on, one write of them all to the capture file (a failing
// capture stops as above). For a command that owns the port and has read the
// host's text after its own bytes. Keyboard thread, port_owner held.
void show_host_text(const unsigned char* bytes, std::size_t n) REQUIRES(port_owner);

// At the program's end, with the receive thread stopped: writes what its round
// had gathered for the capture and not yet written (a round stopped between its
// pieces), then closes the capture file and turns capture_state off. Main thread.
void receive_capture_finish();

// com_receive_once forever, each round waiting without a limit (input, a
// hang-up, the port's close or the thread's suspension end the wait); the body
// of the receive thread.
[[noreturn]] void com_receive_loop();
