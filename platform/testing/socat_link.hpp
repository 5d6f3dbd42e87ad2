// A serial device that a test can unplug and plug in again: socat makes a
// pseudo-terminal, named by its link= option in the test's directory, whose far
// end is a Unix socket that the test holds. Ending socat is pulling the plug; a
// new socat on the same link is plugging it in again.
//
// The pseudo-terminals are made in a private instance of /dev/pts (a mount
// namespace of their own, which needs root), so the device comes back under the
// same number whatever other tests do meanwhile; a program under test reaches them
// through command_prefix().
#pragma once

#include <sys/types.h>

#include <string>

class SocatLink {
 public:
  // Makes the private /dev/pts; ok() is false when it cannot be had.
  explicit SocatLink(const std::string& dir);
  ~SocatLink();  // unplugs and ends the namespace's holder
  SocatLink(const SocatLink&) = delete;
  SocatLink& operator=(const SocatLink&) = delete;

  bool ok() const { return holder_ > 0; }
  // Starts socat and connects to its far end. False when socat did not come up
  // within a few seconds, or came up on another device than the last plug.
  bool plug();
  // Ends socat (SIGTERM) and waits for it; the far end is closed.
  void unplug();

  // The device's path in the namespace (/dev/pts/n), and socat's link to it
  // (dir/port), which a user would give.
  const std::string& device_path() const { return device_; }
  std::string link_path() const { return dir_ + "/port"; }
  // Put before a command so that it runs with the private /dev/pts, in dir.
  std::string command_prefix() const;

  // Writes all of text to the far end, or reads what arrives within ms.
  bool send(const std::string& text);
  std::string receive(int ms, std::size_t at_least = 1);

 private:
  std::string dir_;
  pid_t holder_ = -1;
  pid_t socat_ = -1;
  int far_ = -1;
  std::string device_;
};
