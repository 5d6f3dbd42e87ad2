// The backend of a real run: the steady clock, termios ports and the keyboard
// queue, which the thread reading keys fills from the terminal console.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/seam/backend.hpp"
#include "term/key_queue.hpp"

// How the thread that wants a key reads the terminal (read_terminal_keys).
enum class KeyRead { WAIT, LOOK, FLUSH };
// The most often a look without waiting reads the terminal.
inline constexpr long TERMINAL_LOOK_MS = 10;

class LinuxBackend final : public Backend {
 public:
  unsigned long long now_ms() override;
  bool wait(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, long timeout_ms,
            const std::function<bool()>& pred) override;
  std::unique_ptr<Port> open_port(const char* name, std::error_code* error) override;
  std::unique_ptr<Port> reopen_port(const char* name, const std::string& way_in,
                                    std::error_code* error) override;
  bool key_in(KBDKEYINFO* key, bool wait) override;
  void key_flush() override;
  KeyWake key_in_or_wake(KBDKEYINFO* key, long timeout_ms, unsigned* events) override;
  void key_wake(unsigned events) override;
  std::error_code wait_input_or_key(Port& port, Millis timeout) override;
  void beep(USHORT freq, USHORT ms) override;
  void bell() override;
  void screen_changed() override;
  bool draw_now_if_idle() override;
  bool defer_teletype() override { return console_active; }
  MessageRoute message_route() override;
  void set_status_line(const char* text) override;
  bool status_line_shown() override { return console_active && status_row; }
  void set_status_over_screen(bool on) override;
  // True while the status line is wanted over the screen's row (see
  // status_line_over_screen). Any thread.
  bool status_over_screen() const { return status_over_.load(); }
  // The status line's text and a count of its changes, for the console.
  std::string status_line(unsigned long* generation);
  // The count of status line changes alone. Any thread.
  unsigned long status_generation();

  // Set by the terminal console while it is open.
  KeyQueue keys;
  std::atomic<bool> status_row{false};  // the terminal has a row for the status line
  std::atomic<bool> console_active{false};
  std::atomic<void (*)()> on_changed{nullptr};
  std::atomic<bool (*)()> on_draw_idle{nullptr};
  std::atomic<void (*)()> on_bell{nullptr};
  // Set by the terminal console while it is open: reads what the terminal has
  // sent and puts its keys into keys, so the thread that wants a key reads the
  // terminal itself and no other thread passes it on. WAIT returns once a key is
  // queued (false when the calling thread is asked to stop); LOOK and FLUSH
  // at once (or after the Esc delay, for a lone ESC), true when they queued a
  // key, LOOK only every TERMINAL_LOOK_MS (false, doing nothing, in between).
  // wake_key_reader cuts a wait short (a key pushed by another thread). Either
  // may be called from any thread.
  std::atomic<bool (*)(KeyRead how)> read_terminal_keys{nullptr};
  std::atomic<void (*)()> wake_key_reader{nullptr};
  // Set by the terminal console while it is open: the terminal's input and the
  // key wake-up, for a wait on the port that a key is to end
  // (wait_input_or_key); false while a key is half read. Keyboard thread.
  std::atomic<bool (*)(std::array<int, 2>& fds)> key_wait_fds{nullptr};

 private:
  std::mutex status_mu_;
  std::string status_text_;
  unsigned long status_generation_ = 0;
  std::atomic<bool> status_over_{false};
};

// The one LinuxBackend of the process; backend() uses it until another is installed.
LinuxBackend& linux_backend();
