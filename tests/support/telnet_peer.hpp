// A stand-in serial server on a loopback TCP port, for tests of network ports:
// raw TCP, or telnet with the COM-PORT-OPTION, parsed here independently of the
// program's own telnet layer. It answers each setting as told and records every
// data byte and COM-PORT-OPTION command that reaches it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TelnetPeer {
 public:
  enum class Mode { RAW_TCP, RFC2217 };
  // Listens on 127.0.0.1 (a free port) and takes one connection at a time.
  explicit TelnetPeer(Mode mode);
  ~TelnetPeer();
  TelnetPeer(const TelnetPeer&) = delete;
  TelnetPeer& operator=(const TelnetPeer&) = delete;

  // The port name to open: rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT.
  std::string name() const;

  // How the server answers (set before the program connects).
  std::atomic<bool> refuse_com_port{false};    // WILL COM-PORT-OPTION gets DONT
  std::atomic<long> rate_answer{0};            // non-zero: every rate is answered so
  std::atomic<bool> answer_dtr_rts{false};     // ser2net on a pty leaves them unanswered
  std::atomic<bool> answer_break{true};        // false: break requests go unanswered
  std::atomic<bool> reading{true};             // false: the server takes nothing more
  std::atomic<bool> silent{false};             // never negotiates nor answers anything
  std::atomic<bool> short_rate_answer{false};  // a rate answered with two bytes
  std::atomic<std::size_t> bytes_sent{0};      // what the server has sent so far

  // Sends data bytes (0xFF doubled on telnet) or bytes as they are, once a
  // connection has been taken (waiting up to 3 s for one).
  void send_data(const std::string& bytes);
  void send_raw(const std::string& bytes);
  // Sends a COM-PORT-OPTION command of the server (code and value).
  void send_command(const std::string& body);
  // Closes the connection.
  void drop();

  // The data bytes received so far, undoubled; waits up to ms for at_least of them.
  std::string received(std::size_t at_least = 0, int ms = 0);
  // The COM-PORT-OPTION commands received (code then value), in order.
  std::vector<std::string> commands();

 private:
  void serve();
  void take(unsigned char b);
  void on_command(const std::string& body);
  void write_all(const std::string& bytes);

  Mode mode_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<int> conn_{-1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::mutex conn_mu_;  // held while the connection's descriptor is used or closed
  std::string data_;
  std::vector<std::string> commands_;
  // The parser's state: 0 data, 1 after IAC, 2 option of a negotiation, 3 inside
  // a subnegotiation, 4 IAC inside it.
  int state_ = 0;
  unsigned char verb_ = 0;
  std::string sb_;
};
