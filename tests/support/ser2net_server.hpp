// Debian's ser2net as the serial server of a test: one connection on a free
// loopback port, with telnet(rfc2217) or raw TCP in front of a pseudo-terminal.
#pragma once
#include <string>

#include "tests/support/temp_dir.hpp"

class Ser2netServer {
 public:
  enum class Mode { RFC2217, RAW_TCP };
  // Writes the configuration into dir and starts ser2net on device (/dev/pts/n),
  // which it sets to 9600n81 when a client connects.
  Ser2netServer(const TempDir& dir, const std::string& device, Mode mode);
  ~Ser2netServer();  // stops it
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  // True once it listens (start waits up to 5 s for that).
  bool start();
  void stop();
  bool listening() const;
  // The port name that reaches it: rfc2217://127.0.0.1:PORT or tcp://...
  std::string name() const;

 private:
  std::string config_, pid_file_;
  Mode mode_;
  int port_ = 0;
};

// The path of a port name PTS/n: /dev/pts/n.
std::string pts_path(const std::string& port_name);
