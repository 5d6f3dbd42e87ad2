// A socat process a test starts and ends: a server on a UNIX socket or loopback
// TCP port (UNIX-LISTEN:PATH SYSTEM:...), or a client that joins one.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class SocatProcess {
 public:
  // Starts socat with args (after "socat"), its standard output and error into
  // log_path (when not empty). ok() is false when it could not be started.
  explicit SocatProcess(const std::vector<std::string>& args, const std::string& log_path = {});
  ~SocatProcess();  // stop()
  SocatProcess(const SocatProcess&) = delete;
  SocatProcess& operator=(const SocatProcess&) = delete;

  bool ok() const { return pid_ > 0; }
  // Ends socat (SIGTERM, SIGKILL after 2 s) and waits for it; returns at once
  // when it already ended.
  void stop();
  // Waits up to ms for path to exist (a listener's socket made): true when it does.
  static bool wait_for_path(const std::string& path, int ms = 10000);

 private:
  pid_t pid_ = -1;
};
