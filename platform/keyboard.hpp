// The keyboard: keys typed by the user, and the keyboard thread's event queue.
//
// A key is read by whoever waits for one (the keyboard thread, a window, the Esc
// poll). Everything else the keyboard thread must hear of (a ZModem start seen by
// the receive thread, the port lost, a script stopped) is an event posted to its
// queue: no key reader ever sees one, so none can be swallowed by a window that
// happens to be reading keys.
#pragma once

#include <optional>

#include "platform/clock.hpp"
#include "platform/seam/os2_types.hpp"

// Reads a key. With no_wait it returns at once, empty when none was waiting;
// otherwise it blocks until one is typed. Empty also when the keyboard cannot be
// read. A key that is not complete yet has KBDTRF_INTERIM_CHAR_IN in fbStatus.
// Any thread.
enum class KeyWait { wait, no_wait };
[[nodiscard]] std::optional<KBDKEYINFO> read_key(KeyWait how);

// Discards the keys typed ahead. Any thread.
void flush_keys();

// What the keyboard thread is told besides keys. New kinds go before COUNT.
enum class KeyboardEvent {
  zmodem_start,    // the receive thread saw a ZModem (or Kermit) start
  port_lost,       // the port's device went away
  script_stopped,  // a running script ended
  job,             // another thread handed it work to run (keys/keyboard_jobs)
  COUNT
};

// Posts ev to the keyboard thread's queue (the installed backend's). Posted
// again before it is taken, it is taken once. Any thread.
void post_keyboard_event(KeyboardEvent ev);

// What next_keyboard_input found.
struct KeyboardInput {
  enum class Kind { key, event, timed_out, failed };
  Kind kind = Kind::timed_out;
  KBDKEYINFO key{};                                   // with Kind::key
  KeyboardEvent event = KeyboardEvent::zmodem_start;  // with Kind::event
};

// The keyboard thread's wait: an event posted and not yet taken (events before
// keys; of several, the first in the order of their kinds), else a key, waiting
// at most timeout
// (NO_TIME_LIMIT: none). timed_out when neither came in time; failed when the
// keyboard cannot be read. Keyboard thread.
[[nodiscard]] KeyboardInput next_keyboard_input(Millis timeout);
