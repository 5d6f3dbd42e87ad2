#include "platform/keyboard.hpp"

#include <algorithm>

#include "platform/seam/backend.hpp"
#include "platform/seam/thread_state.hpp"

namespace {

// Each kind of event is one bit of the backend's wake-up, so the queue lives
// with the keys it is read beside and goes with the backend that holds them.
unsigned bit_of(KeyboardEvent ev) {
  return 1u << static_cast<unsigned>(ev);
}

// The first kind among events (bits), in the order of the kinds; the others
// are raised again for the next wait.
KeyboardInput first_event(unsigned events) {
  KeyboardInput in;
  in.kind = KeyboardInput::Kind::event;
  for (unsigned k = 0; k < static_cast<unsigned>(KeyboardEvent::COUNT); ++k) {
    const auto ev = static_cast<KeyboardEvent>(k);
    if (events & bit_of(ev)) {
      in.event = ev;
      if (const unsigned rest = events & ~bit_of(ev)) backend().key_wake(rest);
      return in;
    }
  }
  in.kind = KeyboardInput::Kind::timed_out;  // no kind known here: none to act on
  return in;
}

}  // namespace

std::optional<KBDKEYINFO> read_key(KeyWait how) {
  stop_point();
  KBDKEYINFO key{};
  const bool read = backend().key_in(&key, how == KeyWait::wait);
  stop_point();
  if (!read || (how == KeyWait::no_wait && key.fbStatus == 0)) return std::nullopt;
  return key;
}

void flush_keys() {
  backend().key_flush();
}

void post_keyboard_event(KeyboardEvent ev) {
  backend().key_wake(bit_of(ev));
}

KeyboardInput next_keyboard_input(Millis timeout) {
  stop_point();
  KeyboardInput in;
  unsigned events = 0;
  const KeyWake got = backend().key_in_or_wake(&in.key, limit_ms(timeout), &events);
  stop_point();
  switch (got) {
    case KeyWake::key:
      in.kind = KeyboardInput::Kind::key;
      return in;
    case KeyWake::woken:
      return first_event(events);
    case KeyWake::timed_out:
      in.kind = KeyboardInput::Kind::timed_out;
      return in;
    case KeyWake::failed:
      break;
  }
  in.kind = KeyboardInput::Kind::failed;
  return in;
}
