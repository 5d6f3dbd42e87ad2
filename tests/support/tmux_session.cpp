/*
 * Drives a program on a tmux server of its own. Each operation is one tmux command line run
 * through a shell and addressed by the private socket name, the only state kept between calls. The
 * constructor starts the program and then sets the options; the waits capture the screen again
 * every 40 ms until a condition holds or the deadline passes, and print the last screen when it
 * does.
 */
#include "tests/support/tmux_session.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/build_paths.hpp"

namespace {

// Inside single quotes the shell takes everything literally except the quote itself, which has to
// close, be escaped and reopen: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::atomic<int> sessions{0};

}  // namespace

bool tmux_available() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

TmuxSession::TmuxSession(const std::string& command, int cols, int rows) {
  // The clock value tells test processes apart and the counter tells apart the sessions of one
  // process, so that no two share a server.
  socket_ = "larkpin-test-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
            std::to_string(sessions++);
  // The command is quoted twice because it passes two shells: the outer quotes are for the one
  // that starts tmux, the inner ones for the one tmux runs the env line with.
  run("-f /dev/null new-session -d -s t -x " + std::to_string(cols) + " -y " +
      std::to_string(rows) + " " +
      quote("env LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c " + quote(command)));
  run("set-option -g status off");
  // A pane that stays after its program ends can still be captured, and alive() can ask whether it
  // is dead.
  run("set-option -g remain-on-exit on");
  run("set-option -g escape-time 0");
  run("resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

TmuxSession::~TmuxSession() {
  run("kill-server");
}

std::string TmuxSession::run(const std::string& args) {
  return command_output("tmux -u -L " + socket_ + " " + args + " 2>/dev/null");
}

void TmuxSession::keys(const std::string& key_names) {
  run("send-keys -t t " + key_names);
}

void TmuxSession::text(const std::string& literal) {
  run("send-keys -t t -l " + quote(literal));
}

std::string TmuxSession::screen(bool with_attributes) {
  return run(std::string("capture-pane -p -N -t t") + (with_attributes ? " -e" : ""));
}

void TmuxSession::cursor(int* col, int* row) {
  const std::string s = run("display-message -p -t t '#{cursor_x} #{cursor_y}'");
  *col = *row = -1;
  // When tmux gives no output, sscanf stores nothing and both values stay -1.
  std::sscanf(s.c_str(), "%d %d", col, row);
}

void TmuxSession::report_timeout(const std::string& what, int timeout_ms, const std::string& seen) {
  std::fprintf(stderr, "tmux: %s not seen in %d ms; the screen was:\n%s\n", what.c_str(),
               timeout_ms, seen.c_str());
}

bool TmuxSession::wait_until(const std::function<bool(const std::string&)>& pred, int timeout_ms,
                             const std::string& what) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::string seen = screen();
    // The screen is tested before the clock, so even a timeout of 0 gives one look.
    if (pred(seen)) return true;
    if (std::chrono::steady_clock::now() > end) {
      report_timeout(what, timeout_ms, seen);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

bool TmuxSession::wait_for(const std::function<bool(const std::string&)>& pred, int timeout_ms) {
  return wait_until(pred, timeout_ms, "the awaited screen");
}

bool TmuxSession::wait_for_stable(int quiet_ms, int timeout_ms) {
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
  // Attributes are compared too, so a change of colour alone starts the quiet time again.
  std::string last = screen(true);
  auto since = clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const std::string now = screen(true);
    if (now != last) {
      last = now;
      since = clock::now();
    } else if (clock::now() - since >= std::chrono::milliseconds(quiet_ms)) {
      return true;
    }
    if (clock::now() > end) {
      report_timeout("a screen that stopped changing", timeout_ms, screen());
      return false;
    }
  }
}

bool TmuxSession::wait_for_text(const std::string& text, int timeout_ms) {
  return wait_until([&](const std::string& s) { return s.find(text) != std::string::npos; },
                    timeout_ms, "\"" + text + "\"");
}

bool TmuxSession::alive() {
  // A failed query gives an empty string, which counts as not alive.
  return run("display-message -p -t t '#{pane_dead}'") == "0\n";
}

void TmuxSession::resize(int cols, int rows) {
  run("resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}
