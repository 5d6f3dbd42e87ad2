// A Hayes-style modem on one end of a pseudo-terminal pair, with a small remote
// host behind it, so the dialler and a whole session can be tried without
// hardware.
//
//   virtual_modem [--port-file FILE] [--files DIR] [--log FILE] [NUMBER=BEHAVIOUR ...]
//
// With --log, its own and its peers' standard error go to FILE.
// Prints the port name for Larkpin (PTS/n) on standard output, or writes it to
// FILE. BEHAVIOUR is CONNECT (answers "CONNECT 9600"), BUSY, NOANSWER, NOCARRIER,
// FLAKY ("NO CARRIER" the first time, then connects) or SILENT (never answers).
// Without numbers: 555 connects, 111 is busy, 222 gives no answer, 333 is flaky,
// 444 never answers; any other number gets "NO CARRIER". Ends when the program
// on the other side closes the port, also when it never sent a byte (or on
// SIGTERM).
//
// Command mode echoes what it receives and answers AT commands with "OK" or
// "ERROR"; ATD, ATDT and ATDP dial; "+++" with a second of silence on both sides
// (sent at once or typed a key at a time) returns from online to command mode, and ATH hangs up.
// Online, the host offers a menu: a colour chart, an echo mode, and sending the files of DIR with
// lrzsz (sb -k: YModem, or YModem-G when the receiver asks with 'G'; sx -k: XModem), which socat
// runs on a terminal of its own.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/child_process.hpp"
#include "platform/testing/pty_pair.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

enum class Behaviour { connect, busy, no_answer, no_carrier, flaky, silent };

struct Modem {
  PtyPair pty;
  std::map<std::string, Behaviour> numbers;
  std::map<std::string, int> tries;
  std::string files_dir;
  std::string shim;
  bool echo = true;
  bool online = false;
  bool opened = false;  // the terminal has the port
  std::string line;

  void send(const std::string& s) { pty.send(s); }
  void reply(const std::string& s) { send("\r\n" + s + "\r\n"); }

  // Waits up to ms for input; "" on a quiet line. Ends the program on hang-up:
  // once the terminal has the port (it holds the port's lock, or has sent), the
  // modem lets go of its own hold on the slave, so the terminal's close is seen.
  std::string input(int ms) {
    std::string got = pty.receive(ms);
    if (!opened && (!got.empty() || pty.slave_held_by_other())) {
      opened = true;
      pty.close_slave();
    }
    if (pty.hung_up()) std::exit(0);  // NOLINT(concurrency-mt-unsafe): the tool's one thread
    return got;
  }

  void pause(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      // Whatever is typed while the modem is busy is dropped, as modems do.
      input(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()) +
            1);
    }
  }

  void dial(const std::string& number) {
    Behaviour b = Behaviour::no_carrier;
    if (auto it = numbers.find(number); it != numbers.end()) b = it->second;
    const int attempt = ++tries[number];
    switch (b) {
      case Behaviour::connect:
        pause(1000);
        break;
      case Behaviour::busy:
        pause(500);
        reply("BUSY");
        return;
      case Behaviour::no_answer:
        pause(2000);
        reply("NO ANSWER");
        return;
      case Behaviour::no_carrier:
        pause(1000);
        reply("NO CARRIER");
        return;
      case Behaviour::flaky:
        pause(1000);
        if (attempt == 1) {
          reply("NO CARRIER");
          return;
        }
        break;
      case Behaviour::silent:
        return;  // no reply at all
    }
    reply("CONNECT 9600");
    online = true;
    host();
  }

  void command(const std::string& raw) {
    std::string c;
    for (char ch : raw) c += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c.rfind("AT", 0) != 0) return;
    std::string rest = c.substr(2);
    if (rest.rfind("DT", 0) == 0 || rest.rfind("DP", 0) == 0)
      rest = rest.substr(2);
    else if (rest.rfind('D', 0) == 0)
      rest = rest.substr(1);
    else {
      if (rest.rfind("E0", 0) == 0) echo = false;
      if (rest.rfind("E1", 0) == 0) echo = true;
      const bool known = rest.empty() || rest[0] == 'Z' || rest[0] == '&' || rest[0] == 'E' ||
                         rest[0] == 'H' || rest[0] == 'I' || rest[0] == 'S' || rest[0] == 'V' ||
                         rest[0] == 'Q' || rest[0] == 'X' || rest[0] == 'M' || rest[0] == 'L';
      reply(known ? "OK" : "ERROR");
      return;
    }
    std::string number;
    for (char ch : rest) {
      if (ch >= '0' && ch <= '9') number += ch;
    }
    dial(number);
  }

  void command_mode() {
    for (;;) {
      const std::string got = input(1000);
      for (char ch : got) {
        if (echo) send(std::string(1, ch));
        if (ch == '\r') {
          command(line);
          line.clear();
        } else if (ch == 8 || ch == 127) {
          if (!line.empty()) line.pop_back();
        } else if (ch != '\n') {
          line += ch;
        }
      }
    }
  }

  // Online, the escape: a second of quiet, three '+' (in one piece or typed a key
  // at a time, each within a second of the last), then a second of quiet. True
  // once it is complete; *part is set while got belongs to an escape under way,
  // so the caller neither echoes nor acts on it.
  int pluses = 0;
  bool escaped(const std::string& got, Clock::time_point& last_input, bool* part) {
    const auto now = Clock::now();
    const auto quiet = now - last_input;
    last_input = now;
    *part = false;
    const bool all_plus = got.find_first_not_of('+') == std::string::npos;
    if (pluses != 0 && (!all_plus || quiet >= std::chrono::seconds(1))) pluses = 0;
    if (!all_plus) return false;
    if (pluses == 0 && quiet < std::chrono::seconds(1)) return false;
    pluses += static_cast<int>(got.size());
    if (pluses > 3) {
      pluses = 0;
      return false;
    }
    *part = true;
    if (pluses < 3) return false;
    pluses = 0;
    const std::string after = input(1000);
    last_input = Clock::now();
    if (!after.empty()) return false;
    reply("OK");
    return true;
  }

  void menu() {
    send(
        "\r\n\x1b[1;33m Larkpin virtual host \x1b[0m\r\n"
        "  \x1b[36m1\x1b[0m  Colour chart\r\n"
        "  \x1b[36m2\x1b[0m  Echo lines (a line with a single . ends)\r\n"
        "  \x1b[36m3\x1b[0m  Send the files (YModem batch; YModem-G when asked)\r\n"
        "  \x1b[36m4\x1b[0m  Send one file (XModem 1K)\r\n"
        "  \x1b[36mH\x1b[0m  Hang up\r\n"
        "Choice: ");
  }

  void colour_chart() {
    std::string s = "\r\n";
    for (int bg = 40; bg <= 47; ++bg) {
      for (int fg = 30; fg <= 37; ++fg)
        s += "\x1b[" + std::to_string(fg) + ";" + std::to_string(bg) + "m Aa ";
      s += "\x1b[0m\r\n";
    }
    send(s);
  }

  void echo_lines() {
    send("\r\nType lines; a line with a single . ends.\r\n");
    std::string l;
    Clock::time_point last = Clock::now();
    for (;;) {
      const std::string got = input(1000);
      if (got.empty()) continue;
      bool part;
      if (escaped(got, last, &part)) return;
      if (part) continue;
      for (char ch : got) {
        if (ch == '\r') {
          send("\r\n");
          if (l == ".") return;
          send("You typed: " + l + "\r\n");
          l.clear();
        } else {
          send(std::string(1, ch));
          l += ch;
        }
      }
    }
  }

  std::vector<std::string> file_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(files_dir, ec)) {
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void send_files(bool batch) {
    std::vector<std::string> names = file_names();
    if (names.empty()) {
      send("\r\nNo files to send.\r\n");
      return;
    }
    if (!batch) names.resize(1);
    send(std::string("\r\nStart your ") + (batch ? "YModem (PgDn, Y or G)" : "XModem (PgDn, C)") +
         " receive now.\r\n");
    // lrzsz gets a terminal of its own through socat: in G mode sb sets its
    // terminal to XON/XOFF, which on this pty would be Larkpin's line.
    std::string sender = batch ? "sb -q -k" : "sx -q -k";
    for (const auto& n : names) sender += " '" + n + "'";
    std::vector<std::string> env;
    if (!shim.empty()) env.push_back("LD_PRELOAD=" + shim);
    run_on_descriptor({"socat", "-", "SYSTEM:" + sender + ",pty,raw,echo=0,setsid,ctty"},
                      pty.master(), files_dir, env);
    pause(500);
    send("\r\nTransfer over.\r\n");
  }

  void host() {
    menu();
    Clock::time_point last = Clock::now();
    for (;;) {
      const std::string got = input(1000);
      if (got.empty() || !online) continue;
      bool part;
      if (escaped(got, last, &part)) {
        // Back in command mode; ATH hangs up, ATO would go back online.
        command_mode_until_hangup();
        return;
      }
      if (part) continue;
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(got[0])));
      send(std::string(1, got[0]));
      if (c == '1')
        colour_chart();
      else if (c == '2')
        echo_lines();
      else if (c == '3')
        send_files(true);
      else if (c == '4')
        send_files(false);
      else if (c == 'H') {
        reply("NO CARRIER");
        online = false;
        return;
      }
      menu();
    }
  }

  void command_mode_until_hangup() {
    std::string l;
    for (;;) {
      const std::string got = input(1000);
      for (char ch : got) {
        if (echo) send(std::string(1, ch));
        if (ch != '\r') {
          l += ch;
          continue;
        }
        std::string u;
        for (char x : l) u += static_cast<char>(std::toupper(static_cast<unsigned char>(x)));
        l.clear();
        if (u.rfind("ATH", 0) == 0) {
          reply("OK");
          online = false;
          return;
        }
        if (u.rfind("ATO", 0) == 0) {
          reply("CONNECT 9600");
          host();
          return;
        }
        if (u.rfind("AT", 0) == 0) reply("OK");
      }
    }
  }
};

Behaviour behaviour_of(const std::string& s) {
  if (s == "BUSY") return Behaviour::busy;
  if (s == "NOANSWER") return Behaviour::no_answer;
  if (s == "NOCARRIER") return Behaviour::no_carrier;
  if (s == "FLAKY") return Behaviour::flaky;
  if (s == "SILENT") return Behaviour::silent;
  return Behaviour::connect;
}

}  // namespace

int main(int argc, char** argv) {
  Modem m;
  if (!m.pty.ok()) {
    std::fprintf(stderr, "virtual_modem: no pseudo-terminal\n");
    return 1;
  }
  std::string port_file;
  m.files_dir = fs::current_path().string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port-file" && i + 1 < argc) {
      port_file = argv[++i];
    } else if (a == "--log" && i + 1 < argc) {
      // The peers it runs (lrzsz, socat) write their complaints to standard
      // error, which would land on the terminal's screen.
      if (!std::freopen(argv[++i], "a", stderr)) return 2;
    } else if (a == "--files" && i + 1 < argc) {
      m.files_dir = fs::absolute(argv[++i]).string();
    } else if (const auto eq = a.find('='); eq != std::string::npos) {
      m.numbers[a.substr(0, eq)] = behaviour_of(a.substr(eq + 1));
    } else {
      std::fprintf(stderr, "virtual_modem: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (m.numbers.empty()) {
    m.numbers = {{"555", Behaviour::connect},
                 {"111", Behaviour::busy},
                 {"222", Behaviour::no_answer},
                 {"333", Behaviour::flaky},
                 {"444", Behaviour::silent}};
  }
  const fs::path shim = fs::absolute(fs::path(argv[0])).parent_path() / "liblarkpin_noflush.so";
  if (fs::exists(shim)) m.shim = shim.string();
  if (port_file.empty()) {
    std::printf("%s\n", m.pty.port_name().c_str());
    std::fflush(stdout);
  } else if (FILE* f = std::fopen(port_file.c_str(), "w")) {
    std::fprintf(f, "%s\n", m.pty.port_name().c_str());
    std::fclose(f);
  }
  m.command_mode();
}
