/*
 * Runs a ser2net process for a test: picks a port, writes the configuration, launches the program
 * through the shell and polls the kernel's socket table until it listens. The pid file written at
 * the start is what stop() later kills by. Port and configuration stay the same for the object's
 * life, so start() after stop() brings the server back under the same name().
 */
#include "tests/support/ser2net_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Binds to port 0, which lets the kernel choose, and reads the choice back. The socket is closed
// again so that ser2net can bind the port; 0 means that binding failed.
int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

Ser2netServer::Ser2netServer(const TempDir& dir, const std::string& device, Mode mode)
    : config_(dir.path("ser2net.yaml")), pid_file_(dir.path("ser2net.pid")), mode_(mode) {
  port_ = free_port();
  // The temporary stream is flushed and closed at the end of this statement, before ser2net reads
  // the file.
  std::ofstream(config_) << "connection: &port0\n"
                         << "  accepter: " << (mode == Mode::RFC2217 ? "telnet(rfc2217)," : "")
                         << "tcp,127.0.0.1," << port_ << "\n"
                         << "  connector: serialdev," << device << ",9600n81,local\n";
  start();
}

Ser2netServer::~Ser2netServer() {
  stop();
}

std::string Ser2netServer::name() const {
  return std::string(mode_ == Mode::RFC2217 ? "rfc2217" : "tcp") +
         "://127.0.0.1:" + std::to_string(port_);
}

bool Ser2netServer::listening() const {
  // Read from the kernel's table, as a probing connect would make ser2net open
  // the device.
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port_);
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string slot, addr, remote, state;
    in >> slot >> addr >> remote >> state;
    // State 0A is LISTEN; a connection on the same local port has another state and does not
    // count.
    if (addr == local && state == "0A") return true;
  }
  return false;
}

bool Ser2netServer::start() {
  std::system(
      ("setsid ser2net -n -d -c " + config_ + " >/dev/null 2>&1 & echo $! > " + pid_file_).c_str());
  for (int i = 0; i < 250 && !listening(); ++i) pause_ms(20);
  return listening();
}

void Ser2netServer::stop() {
  std::system(("kill $(cat " + pid_file_ + ") 2>/dev/null").c_str());
  // Waits up to 5 s for the port to leave the table, as a start() straight after would otherwise
  // take the old process for the new one.
  for (int i = 0; i < 250 && listening(); ++i) pause_ms(20);
}

std::string pts_path(const std::string& port_name) {
  return port_name.rfind("PTS/", 0) == 0 ? "/dev/pts/" + port_name.substr(4) : "";
}
