#include "receive/host_reply.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "line/key_sender.hpp"
#include "line/shared_state.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/serial_port.hpp"
#include "platform/thread.hpp"

namespace {

// The answers waiting, oldest first, each as it was given at its request. Fixed
// storage: while a command holds the answers, a newer one replaces the one of its
// kind (one per kind is all a host can use once the command ends); otherwise each
// gets a place of its own, and only a far end that asks faster than the line
// takes the answers fills the places, where the newest of a kind again replaces
// the one before it. The kind is the answer's final byte ('R' for a position,
// 'c' for the attributes, 'n' for a status).
constexpr int PLACES = 16;
constexpr std::size_t ANSWER_MAX = 15;
struct Held {
  char kind = 0;
  std::size_t len = 0;
  std::array<char, ANSWER_MAX> text{};
};

// A plain mutex: the sink runs under the screen lock, where a platform wait
// (which ends a thread asked to stop) must not be made.
std::mutex held_mu;
std::array<Held, PLACES> held;  // guarded by held_mu; held[0..held_count) in order
int held_count = 0;             // guarded by held_mu
bool command_running = false;   // guarded by held_mu

Event wake_sem;         // set while the sender waits; cleared to wake it
FairMutex writing_sem;  // owned by the sender while it writes, by a command starting

// Set while a command that writes to the port waits for an answer's write to end.
std::atomic<bool> command_starting{false};
constexpr long ANSWER_SLICE_MS = 50;
constexpr Millis ANSWER_GIVE_UP{1000};  // the terminal's write time-out

Thread sender;

// With held_mu: drops place i, keeping the order of the others.
void drop_place(int i) {
  for (int k = i + 1; k < held_count; ++k) held[k - 1] = held[k];
  --held_count;
}

// Takes the oldest held answer. Returns false when there is none or a command
// owns the keyboard.
bool take_oldest(Held* out) {
  std::lock_guard<std::mutex> g(held_mu);
  if (command_running || held_count == 0) return false;
  *out = held[0];
  drop_place(0);
  return true;
}

// Writes one answer in slices, so that a command starting meanwhile waits one
// slice at most for a far end that is not reading; gives up, with the rest
// unsent, once the line has taken nothing for a write time-out or a command is
// starting.
void write_answer(const Held& h) {
  std::size_t at = 0;
  TimePoint moved = PlatformClock::now();
  while (at < h.len) {
    const IoResult r =
        port_write(com_handle, bytes_of({h.text.data() + at, h.len - at}), Millis{ANSWER_SLICE_MS});
    if (r.error) return;
    at += r.count;
    if (r.count > 0)
      moved = PlatformClock::now();
    else if (command_starting || PlatformClock::now() - moved >= ANSWER_GIVE_UP)
      return;
  }
}

}  // namespace

void host_reply_install() {
  set_reply_sink(keep_host_reply);
}

void keep_host_reply(const char* text, std::size_t n) {
  if (n == 0 || n > ANSWER_MAX) return;
  {
    std::lock_guard<std::mutex> g(held_mu);
    const char kind = text[n - 1];
    if (command_running || held_count == PLACES) {
      // The newest of its kind stands for the ones before it, and takes its place
      // in the order at its own moment.
      for (int i = held_count - 1; i >= 0; --i) {
        if (held[i].kind == kind) {
          drop_place(i);
          break;
        }
      }
    }
    if (held_count == PLACES) return;
    Held& h = held[held_count++];
    h.kind = kind;
    h.len = n;
    std::memcpy(h.text.data(), text, n);
  }
  wake_sem.clear();
}

void begin_command(bool port_writes) {
  typed_keys_hold(port_writes);
  if (port_writes) {
    command_starting = true;  // an answer being written to a stuck line gives way
    writing_sem.lock();
    command_starting = false;
  }
  {
    std::lock_guard<std::mutex> g(held_mu);
    command_running = true;
  }
  if (port_writes) writing_sem.unlock();
}

void end_command() {
  {
    std::lock_guard<std::mutex> g(held_mu);
    command_running = false;
  }
  wake_sem.clear();
  typed_keys_release();
}

int send_host_replies() {
  int sent = 0;
  writing_sem.lock();
  Held h;
  while (!command_starting && take_oldest(&h)) {
    write_answer(h);
    ++sent;
  }
  writing_sem.unlock();
  return sent;
}

std::size_t host_replies_held() {
  std::lock_guard<std::mutex> g(held_mu);
  std::size_t bytes = 0;
  for (int i = 0; i < held_count; ++i) bytes += held[i].len;
  return bytes;
}

void host_reply_loop() {
  for (;;) {
    // Set before looking, so an answer kept after the look still wakes the wait.
    wake_sem.set();
    if (send_host_replies() == 0) (void)wake_sem.wait_clear();
  }
}

std::error_code host_reply_start() {
  return sender.start(host_reply_loop);
}

void host_reply_stop() {
  sender.stop();
}
