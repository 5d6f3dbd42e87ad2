// Typed keys to the port without ever holding up the keyboard: a key goes out at
// once when the line takes it; while the far end is not reading (flow held, a
// server's FLOWCONTROL-SUSPEND) keys wait in a bounded queue, in order, and go
// when the line moves, so a command key (Alt-X) typed meanwhile is answered at
// once. A key that finds the queue full is dropped, and one line tells how many
// were: "\r\nThe far end is not reading (flow held): N keys not sent\r\n".
#pragma once
#include <cstddef>
#include <system_error>

#include "platform/seam/os2_types.hpp"

// The longest key's bytes the sender takes (the keys' host sequences fit).
inline constexpr std::size_t TYPED_KEY_BYTES_MAX = 12;
// Keys that may wait for a far end that is not reading.
inline constexpr std::size_t TYPED_KEYS_MAX = 64;
// How long the sender's write to a stuck line waits before it looks again
// (whether a command wants the line, whether a notice is due).
inline constexpr long TYPED_WRITE_SLICE_MS = 50;
// The notice of dropped keys comes once no key has been dropped for this long
// (or at once when the line moves again).
inline constexpr ULONG TYPED_NOTICE_MS = 1000;

// Sends one key's n bytes (n <= TYPED_KEY_BYTES_MAX) on com_handle, or queues them behind the
// keys still waiting, and returns at once. A port whose device has gone takes
// nothing: "\r\nPort lost: key not sent\r\n".
// Keyboard thread.
void send_typed_key(const UCHAR* bytes, std::size_t n);

// One step of the sender: writes the waiting keys for at most
// TYPED_WRITE_SLICE_MS, removes what went, and shows the notice when it is due
// (under port_owner, where no command's window is). Keys lost with the device are
// told "\r\nPort lost: N keys not sent\r\n". Returns true while keys still wait
// or a notice is pending (call again), false when there is nothing to do. The
// sender's thread (tests call it directly).
bool send_typed_keys_once();

// A command owns the keyboard: the waiting keys are not sent until
// typed_keys_release. For a command that writes to the port itself (drop), a
// write of the sender's under way ends first (at most one slice) and the
// waiting keys are dropped, with the notice at once, so none goes out in the
// middle of a transfer or after it. Keyboard thread.
void typed_keys_hold(bool drop);
void typed_keys_release();

// Holds the line for ms on the sender's thread and then runs after there (the
// end of a break): typed keys and a command's own writes (typed_keys_hold with
// drop) wait until after has run, but the keyboard does not, so Alt-X answers
// during a break. Without the sender's thread (tests) the pause and after run
// at once on the calling thread. Keyboard thread.
void typed_keys_line_pause(ULONG ms, void (*after)());

// Keys waiting now, and forgetting them and any notice (start-up, tests).
std::size_t typed_keys_waiting();
void typed_keys_reset();

// Starts the sender's thread; stops it for good (before the port closes). Main
// thread. key_sender_start returns no error, or why no thread could be made.
[[nodiscard]] std::error_code key_sender_start();
void key_sender_stop();
