#include "platform/console_print.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/console.hpp"
#include "platform/seam/backend.hpp"

namespace {

constexpr char CLEAR_TO_END[] = "\x1b[K";

// Writes text to the screen as the console shows program messages (LF as CR LF),
// with the parser in its plain state whatever the host left unfinished. A line
// the message writes from its first column (after its own CR or LF) clears that
// row first: a shorter line written over a progress line must not keep the
// longer one's tail. The clearing goes before the line, never after it, so a line
// that fills the row keeps its last glyph.
void console_message(const char* text, std::size_t n) {
  std::string out;
  out.reserve(n + 16);
  bool line_start = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\n') out += '\r';
    if (c == '\r' || c == '\n') {
      line_start = true;
    } else if (line_start) {
      line_start = false;
      out += CLEAR_TO_END;
    }
    out += c;
  }
  console_own_text(out);
}

std::atomic<bool> all_to_error{false};
std::mutex last_mu;
std::string last_line;  // under last_mu

// The last piece between line ends that holds more than blanks.
void note_last_line(const char* text, std::size_t n) {
  std::size_t end = n;
  while (end > 0) {
    std::size_t begin = end;
    while (begin > 0 && text[begin - 1] != '\r' && text[begin - 1] != '\n') --begin;
    std::size_t a = begin, b = end;
    while (a < b && text[a] == ' ') ++a;
    while (b > a && text[b - 1] == ' ') --b;
    if (a < b) {
      std::lock_guard<std::mutex> g(last_mu);
      last_line.assign(text + a, b - a);
      return;
    }
    end = begin > 0 ? begin - 1 : 0;
  }
}

void emit(bool err, const char* text, std::size_t n) {
  if (all_to_error.load(std::memory_order_relaxed)) err = true;
  note_last_line(text, n);
  const MessageRoute route = backend().message_route();
  if (route != MessageRoute::SCREEN) backend().print(err, text, n);
  if (route != MessageRoute::STREAM) console_message(text, n);
}

void vprint(bool err, const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    emit(err, small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  emit(err, big.data(), static_cast<std::size_t>(n));
}

}  // namespace

void out_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint(false, format, args);
  va_end(args);
}

void err_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint(true, format, args);
  va_end(args);
}

void out_puts(const char* text) {
  std::string line(text);
  line += '\n';
  emit(false, line.data(), line.size());
}

void err_puts(const char* text) {
  emit(true, text, std::strlen(text));
}

void messages_to_standard_error(bool on) {
  all_to_error = on;
}

std::string last_message_line() {
  std::lock_guard<std::mutex> g(last_mu);
  return last_line;
}
