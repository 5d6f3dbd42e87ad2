// The backend of a real run: the steady clock, termios ports and the keyboard
// queue that the terminal console fills.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/screen/key_queue.hpp"
#include "platform/seam/backend.hpp"

class LinuxBackend final : public Backend {
 public:
  unsigned long long now_ms() override;
  bool wait(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, long timeout_ms,
            const std::function<bool()>& pred) override;
  std::unique_ptr<Port> open_port(const char* name, USHORT* error) override;
  USHORT key_in(KBDKEYINFO* key, bool wait) override;
  void key_flush() override;
  USHORT key_in_or_wake(KBDKEYINFO* key, long timeout_ms) override;
  void key_wake() override;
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

 private:
  std::mutex status_mu_;
  std::string status_text_;
  unsigned long status_generation_ = 0;
  std::atomic<bool> status_over_{false};
};

// The one LinuxBackend of the process; backend() uses it until another is installed.
LinuxBackend& linux_backend();
