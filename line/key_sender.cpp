#include "line/key_sender.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "line/shared_state.hpp"
#include "platform/clock.hpp"
#include "platform/console_print.hpp"
#include "platform/thread.hpp"

namespace {

constexpr std::size_t KEY_BYTES_MAX = TYPED_KEY_BYTES_MAX;  // a key's longest sequence

struct Waiting {
  std::array<UCHAR, KEY_BYTES_MAX> bytes{};
  std::size_t n = 0;
  std::size_t sent = 0;  // of n, already taken by the device
};

// The waiting keys, oldest first, in a ring of fixed storage. A plain mutex: the
// keyboard thread must never wait on the sender for more than a few copies.
std::mutex mu;
std::array<Waiting, TYPED_KEYS_MAX> ring;  // guarded by mu
std::size_t head = 0, count = 0;           // guarded by mu
bool held = false;                         // guarded by mu: a command owns the keyboard
unsigned dropped = 0;                      // guarded by mu: keys dropped, not yet told
TimePoint last_drop;                       // guarded by mu
// Counts the times the queue was emptied from outside the sender, so a write under
// way then takes nothing from the keys queued after it.
unsigned long generation = 0;  // guarded by mu
// A pause of the line (a break) the sender is to hold, and what ends it.
ULONG pause_ms = 0;               // guarded by mu
void (*pause_after)() = nullptr;  // guarded by mu; set while a pause is asked for or held

Event wake_sem;         // set while the sender waits; cleared to wake it
FairMutex writing_sem;  // owned by the sender while it writes, by a command starting

Thread sender;
std::atomic<bool> sender_running{false};  // read by the keyboard thread

void clear_locked() {
  head = count = 0;
  ++generation;
}

// With mu: the device took put bytes of the waiting keys, front first.
void remove_sent_locked(std::size_t put) {
  while (put > 0 && count > 0) {
    Waiting& w = ring[head];
    const std::size_t k = std::min(put, w.n - w.sent);
    w.sent += k;
    put -= k;
    if (w.sent == w.n) {
      head = (head + 1) % TYPED_KEYS_MAX;
      --count;
    }
  }
}

void say_not_sent(unsigned keys) {
  out_printf("\r\nThe far end is not reading (flow held): %u %s not sent\r\n", keys,
             keys == 1 ? "key" : "keys");
}

// Holds the pause asked for, if any: the writing lock through it, so a command's
// writes wait for its end as the keys do.
void hold_pause() {
  ULONG ms;
  void (*after)();
  {
    std::lock_guard<std::mutex> g(mu);
    ms = pause_ms;
    after = pause_after;
  }
  if (after == nullptr) return;
  writing_sem.lock();
  sleep_for(Millis(ms));
  after();
  {
    std::lock_guard<std::mutex> g(mu);
    pause_after = nullptr;
  }
  writing_sem.unlock();
}

// A key the device cannot take because it has gone (or, for any other failure
// of the write, the COM status).
void say_key_lost() {
  const PortStatus status = port_status(com_handle).value;
  // A device that went is told in words; its status number says nothing more.
  if (status.gone)
    out_printf("\r\nPort lost: key not sent\r\n");
  else
    out_printf("\r\nCOM Driver reports error %u\r\n", com_status_byte(status));
}

void key_sender_loop() {
  for (;;) {
    // Set before looking, so a key queued after the look still wakes the wait.
    wake_sem.set();
    if (!send_typed_keys_once()) (void)wake_sem.wait_clear();
  }
}

}  // namespace

void send_typed_key(const UCHAR* bytes, std::size_t n) {
  if (n == 0) return;
  n = std::min(n, KEY_BYTES_MAX);
  bool waiting;
  {
    std::lock_guard<std::mutex> g(mu);
    waiting = count > 0 || pause_after != nullptr;  // nothing goes out in a break
  }
  // Only this thread adds keys: with none waiting, no write of the sender's is
  // under way, and the key goes straight out, with no hand-off, when the line
  // takes it.
  if (!waiting) {
    const IoResult put = port_write(com_handle, {bytes, n}, Millis{0});
    if (put.error) {
      say_key_lost();
      return;
    }
    if (put.count == n) return;
    bytes += put.count;
    n -= put.count;
  }
  {
    std::lock_guard<std::mutex> g(mu);
    if (count == TYPED_KEYS_MAX) {
      ++dropped;
      last_drop = PlatformClock::now();
    } else {
      Waiting& w = ring[(head + count) % TYPED_KEYS_MAX];
      std::memcpy(w.bytes.data(), bytes, n);
      w.n = n;
      w.sent = 0;
      ++count;
    }
  }
  wake_sem.clear();
}

bool send_typed_keys_once() {
  static UCHAR out[TYPED_KEYS_MAX * KEY_BYTES_MAX];  // the sender's thread alone
  hold_pause();
  std::size_t k = 0;
  unsigned long gen;
  {
    std::lock_guard<std::mutex> g(mu);
    if (held) return false;
    for (std::size_t i = 0; i < count; ++i) {
      const Waiting& w = ring[(head + i) % TYPED_KEYS_MAX];
      std::memcpy(out + k, w.bytes.data() + w.sent, w.n - w.sent);
      k += w.n - w.sent;
    }
    gen = generation;
  }
  bool moved = false;
  unsigned lost = 0;
  if (k > 0) {
    writing_sem.lock();
    const IoResult put = port_write(com_handle, {out, k}, Millis{TYPED_WRITE_SLICE_MS});
    writing_sem.unlock();
    std::lock_guard<std::mutex> g(mu);
    if (gen == generation) {
      remove_sent_locked(put.count);
      moved = put.count > 0;
      if (put.error) {
        lost = static_cast<unsigned>(count);
        clear_locked();
      }
    }
  }
  unsigned say = 0;
  {
    std::lock_guard<std::mutex> g(mu);
    if (dropped > 0 &&
        (moved || count == 0 || PlatformClock::now() - last_drop >= Millis(TYPED_NOTICE_MS))) {
      say = dropped;
      dropped = 0;
    }
  }
  if (say != 0 || lost != 0) {
    PortOwnership own(port_owner);  // the lines go where a command's window is not
    if (say != 0) say_not_sent(say);
    if (lost != 0)
      out_printf("\r\nPort lost: %u %s not sent\r\n", lost, lost == 1 ? "key" : "keys");
  }
  std::lock_guard<std::mutex> g(mu);
  return !held && (count > 0 || dropped > 0);
}

void typed_keys_hold(bool drop) {
  {
    std::lock_guard<std::mutex> g(mu);
    held = true;
  }
  if (!drop) return;
  writing_sem.lock();  // a write under way ends first
  unsigned say;
  {
    std::lock_guard<std::mutex> g(mu);
    say = dropped + static_cast<unsigned>(count);
    dropped = 0;
    clear_locked();
  }
  writing_sem.unlock();
  if (say != 0) say_not_sent(say);
}

void typed_keys_line_pause(ULONG ms, void (*after)()) {
  {
    std::lock_guard<std::mutex> g(mu);
    pause_ms = ms;
    pause_after = after;
  }
  if (!sender_running) {
    hold_pause();
    return;
  }
  wake_sem.clear();
}

void typed_keys_release() {
  {
    std::lock_guard<std::mutex> g(mu);
    held = false;
  }
  wake_sem.clear();
}

std::size_t typed_keys_waiting() {
  std::lock_guard<std::mutex> g(mu);
  return count;
}

void typed_keys_reset() {
  std::lock_guard<std::mutex> g(mu);
  clear_locked();
  held = false;
  dropped = 0;
  pause_after = nullptr;
}

std::error_code key_sender_start() {
  const std::error_code ec = sender.start(key_sender_loop);
  sender_running = !ec;
  return ec;
}

void key_sender_stop() {
  sender_running = false;
  sender.stop();
}
