/*
 * Guards one model, made at first use, and a byte queue with its own lock. Writers append to the
 * queue; apply_queued moves its bytes into the model, and with_screen empties it before running
 * its function, so bytes queued earlier are drawn first.
 */
#include "term/screen_state.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "term/scrollback.hpp"

namespace {

std::atomic<void (*)()> bell_hook{nullptr};
std::atomic<void (*)(const char*, std::size_t)> reply_hook{nullptr};

std::mutex screen_mu;

ScreenModel& model() {
  static ScreenModel* m = [] {
    auto* s = new ScreenModel;  // lives for the process: threads may draw until its end
    s->on_bell = [] {
      // Read at each bell, so a hook set after the model was made still counts.
      if (auto f = bell_hook.load()) f();
    };
    s->on_reply = [](const char* text, std::size_t n) {
      if (auto f = reply_hook.load()) f(text, n);
    };
    s->on_scroll_off = scrollback_push;
    return s;
  }();
  return *m;
}

// Lock order: screen_mu, then queue_mu.
std::mutex queue_mu;
std::vector<UCHAR> queued;  // guarded by queue_mu
unsigned long long queued_total = 0;
constexpr std::size_t QUEUE_LIMIT = std::size_t{1} << 19;

// With screen_mu held: takes up to max_bytes of the queue into the model.
// Returns true while more remain.
bool apply_queued(std::size_t max_bytes) {
  static std::vector<UCHAR> taking;  // guarded by screen_mu
  {
    std::lock_guard<std::mutex> q(queue_mu);
    if (queued.empty()) return false;
    if (queued.size() <= max_bytes) {
      // Swapping leaves the emptied buffer, with its capacity, to the queue and keeps queue_mu
      // brief; write_tty then runs without it, so writers can go on queueing.
      taking.swap(queued);
    } else {
      taking.assign(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(max_bytes));
      queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(max_bytes));
    }
  }
  model().write_tty(taking.data(), taking.size());
  taking.clear();
  // Asked anew, since bytes may have come in while the model was writing.
  std::lock_guard<std::mutex> q(queue_mu);
  return !queued.empty();
}

}  // namespace

void with_screen(const std::function<void(ScreenModel&)>& fn) {
  std::lock_guard<std::mutex> g(screen_mu);
  while (apply_queued(QUEUE_LIMIT)) {
  }
  fn(model());
}

bool screen_queue_tty(const UCHAR* text, std::size_t n) {
  std::lock_guard<std::mutex> q(queue_mu);
  // All or nothing: a part queued here would be drawn twice when the caller writes the whole text
  // itself.
  if (queued.size() + n > QUEUE_LIMIT) return false;
  queued.insert(queued.end(), text, text + n);
  queued_total += n;
  return true;
}

bool screen_apply_queued(std::size_t max_bytes) {
  std::lock_guard<std::mutex> g(screen_mu);
  return apply_queued(max_bytes);
}

unsigned long long screen_activity() {
  std::lock_guard<std::mutex> g(screen_mu);
  std::lock_guard<std::mutex> q(queue_mu);
  // queued_total is not lowered when bytes are applied, so emptying the queue does not take the
  // sum back.
  return model().generation() + queued_total;
}

void set_screen_hooks(void (*bell)(), void (*reply)(const char* text, std::size_t n)) {
  bell_hook = bell;
  reply_hook = reply;
}
