// Runs a command inside a private tmux server at exactly 80x25 in a UTF-8 locale,
// types keys into it and reads its screen, for end-to-end tests.
#pragma once
#include <functional>
#include <string>

class TmuxSession {
 public:
  // Starts command (a shell command line) in a new detached session. The
  // environment gets LANG/LC_ALL C.UTF-8.
  explicit TmuxSession(const std::string& command, int cols = 80, int rows = 25);
  ~TmuxSession();  // kills the server
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux send-keys with each argument as one key name or literal ("M-x", "Enter").
  void keys(const std::string& key_names);
  // Literal text (send-keys -l).
  void text(const std::string& literal);
  // The visible screen as text (one line per row), or with attributes as escape
  // sequences (capture-pane -e).
  std::string screen(bool with_attributes = false);
  // Cursor column and row.
  void cursor(int* col, int* row);
  // Polls the screen until pred holds or timeout_ms passes; returns pred's last
  // answer. A wait that times out prints the screen it last saw to standard error,
  // so a failing test shows what was there instead.
  bool wait_for(const std::function<bool(const std::string&)>& pred, int timeout_ms = 15000);
  bool wait_for_text(const std::string& text, int timeout_ms = 15000);
  // Waits until the screen (with attributes) has not changed for quiet_ms, or
  // timeout_ms passes; false, with the screen printed, on the time-out.
  bool wait_for_stable(int quiet_ms = 400, int timeout_ms = 30000);
  // True while the session's pane has not exited.
  bool alive();
  void resize(int cols, int rows);

 private:
  std::string run(const std::string& args);
  bool wait_until(const std::function<bool(const std::string&)>& pred, int timeout_ms,
                  const std::string& what);
  static void report_timeout(const std::string& what, int timeout_ms, const std::string& seen);
  std::string socket_;
};

// Whether tmux can be used here.
bool tmux_available();
