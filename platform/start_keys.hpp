// The keys typed while the start-up waits, before the console opens (a wait for
// a device to be plugged in): the terminal gives them one by one, unechoed, and
// Ctrl-C comes as a key, so the wait ends through the program's own way out.
#pragma once

class StartKeys {
 public:
  // Puts the terminal on standard input in that mode; nothing when standard
  // input is no terminal. Main thread.
  StartKeys();
  // Gives the terminal its settings back.
  ~StartKeys();
  StartKeys(const StartKeys&) = delete;
  StartKeys& operator=(const StartKeys&) = delete;

  // Reads what has been typed, without waiting: true when it holds Esc alone,
  // Alt-X (Esc x, or x with the eighth bit) or Ctrl-C; other keys are dropped.
  bool end_asked();

 private:
  bool active_ = false;
  unsigned char saved_[64];  // the terminal's settings (a termios)
};
