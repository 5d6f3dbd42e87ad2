// The teletype path into the screen model, and what a burst costs on a real
// terminal (a pseudo-terminal running the ncursesw console).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/bench_text.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/linux/curses_console.hpp"
#include "platform/testing/pty_pair.hpp"
#include "term/scrollback.hpp"

namespace {

std::string ansi_heavy(std::size_t size) {
  std::string s;
  int i = 0;
  while (s.size() < size) {
    s += "\x1b[" + std::to_string(31 + i % 7) + ";" + std::to_string(40 + (i / 7) % 8) + "mab" +
         "\x1b[" + std::to_string(1 + i % 25) + ";" + std::to_string(1 + (i * 7) % 80) + "Hcd" +
         "\x1b[0m\x1b[K" + "efg";
    ++i;
  }
  s.resize(size);
  return s;
}

// Lines of UTF-8 text: mostly ASCII with accented letters and box lines, as a
// Linux host's programs print.
std::string utf8_text(std::size_t size) {
  std::string s;
  int line = 0;
  while (s.size() < size) {
    s += "Line " + std::to_string(line++) +
         ": caf\xc3\xa9, na\xc3\xafve \xc3\xbc"
         "ber \xe2\x94\x80\xe2\x94\x80\xe2\x94\x82 "
         "the quick brown fox jumps over the lazy dog.\r\n";
  }
  s.resize(size);
  return s;
}

// A VT100 menu: frames in the DEC line-drawing set through SO/SI, a scrolled
// region and attribute changes.
std::string vt100_menu(std::size_t size) {
  std::string s = "\x1b)0\x1b[2;24r";
  int i = 0;
  while (s.size() < size) {
    s += "\x1b[" + std::to_string(2 + i % 20) + ";5H\x0elqqqqqqqqqqqqqqqqk\x0f \x1b[7mitem " +
         std::to_string(i) + "\x1b[m \x0ex\x0f\x1b[24H\x1b[S\r\n";
    ++i;
  }
  s.resize(size);
  return s;
}

// Writes text in pieces of 512 bytes, as the receive thread does.
void feed(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); at += 512) {
    const std::size_t n = std::min<std::size_t>(512, text.size() - at);
    console_tty(std::string_view(text.data() + at, n));
  }
}

void BM_TeletypePlainText(benchmark::State& state) {
  const std::string text = text_lines(1 << 20);
  screen_reset();
  for ([[maybe_unused]] auto _ : state) feed(text);
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}
BENCHMARK(BM_TeletypePlainText)->Unit(benchmark::kMillisecond);

void BM_TeletypeAnsiHeavy(benchmark::State& state) {
  const std::string text = ansi_heavy(1 << 20);
  screen_reset();
  for ([[maybe_unused]] auto _ : state) feed(text);
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}
BENCHMARK(BM_TeletypeAnsiHeavy)->Unit(benchmark::kMillisecond);

void BM_TeletypeUtf8Text(benchmark::State& state) {
  const std::string text = utf8_text(1 << 20);
  screen_reset();
  screen_set_utf8(true);
  for ([[maybe_unused]] auto _ : state) feed(text);
  screen_set_utf8(false);
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}
BENCHMARK(BM_TeletypeUtf8Text)->Unit(benchmark::kMillisecond);

void BM_TeletypeVt100Menu(benchmark::State& state) {
  const std::string text = vt100_menu(1 << 20);
  screen_reset();
  for ([[maybe_unused]] auto _ : state) feed(text);
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}
BENCHMARK(BM_TeletypeVt100Menu)->Unit(benchmark::kMillisecond);

// The plain text path with the history of scrolled-off lines off (0) and at the
// given size: what keeping them costs. Counter "history_bytes" is the memory the
// history holds once full.
void BM_TeletypeScrollback(benchmark::State& state) {
  scrollback_set_limit(static_cast<std::size_t>(state.range(0)));
  const std::string text = text_lines(1 << 20);
  screen_reset();
  for ([[maybe_unused]] auto _ : state) feed(text);
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
  state.counters["history_bytes"] = static_cast<double>(scrollback_bytes());
  scrollback_set_limit(SCROLLBACK_DEFAULT_LINES);
}
BENCHMARK(BM_TeletypeScrollback)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(10000)->Arg(100000);

// A 1 MB burst of received text with the console drawing on a pseudo-terminal:
// the counter "updates" is the screen updates that the burst cost.
void BM_BurstScreenUpdates(benchmark::State& state) {
  PtyPair pty;
  if (!pty.ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  pty.set_size(25, 80);
  ::setenv("TERM", "xterm-256color", 1);  // NOLINT(concurrency-mt-unsafe): before any thread
  std::atomic<bool> done{false};
  std::thread drain([&] {
    while (!done) pty.receive(20, 1 << 16);
  });
  if (console_open(pty.slave_fd(), pty.slave_fd()) != 0) {
    done = true;
    drain.join();
    state.SkipWithError("console did not open");
    return;
  }
  const std::string text = text_lines(1 << 20);
  double total = 0;
  for ([[maybe_unused]] auto _ : state) {
    sleep_for(Millis(100));  // let the previous round's drawing settle
    const unsigned long before = console_update_count();
    feed(text);
    while (console_drawing_pending()) sleep_for(Millis(1));
    sleep_for(Millis(50));
    total += static_cast<double>(console_update_count() - before);
  }
  console_close();
  done = true;
  drain.join();
  state.counters["updates"] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}
BENCHMARK(BM_BurstScreenUpdates)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
