// The far side of the example scripts: a board on one end of a pseudo-terminal
// pair, as its console would answer.
//
//   board_far_side uboot|linux [--port-file FILE] [--files DIR] [--log FILE]
//
// uboot: U-Boot's banner and autoboot countdown (any key stops it), then its
// "=> " prompt: loady receives a file by YModem with lrzsz's rb into DIR, bootm
// prints "Starting kernel ...", anything else is an unknown command. Without a
// key the countdown ends in "Booting from flash" and no prompt.
// linux: a login prompt (root, password "secret"), a shell prompt "root@board:~# "
// that answers uname -a, and exit back to the login prompt.
// Prints the port name for Larkpin (PTS/n) on standard output, or writes it to
// FILE. Ends when the program on the other side closes the port.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/child_process.hpp"
#include "platform/testing/pty_pair.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Board {
  PtyPair pty;
  std::string files_dir;
  std::string shim;
  bool opened = false;
  std::string pending;  // received and not yet taken

  void send(const std::string& s) { pty.send(s); }

  // What came within ms ("" on a quiet line); ends the program on hang-up.
  std::string input(int ms) {
    std::string got = pty.receive(ms);
    if (!opened && (!got.empty() || pty.slave_held_by_other())) {
      opened = true;
      pty.close_slave();  // the terminal's close is then seen as a hang-up
    }
    if (pty.hung_up()) std::exit(0);  // NOLINT(concurrency-mt-unsafe): the tool's one thread
    return got;
  }

  // A line typed at the console, echoed as it comes (no echo for a password).
  std::string read_line(bool echo) {
    for (;;) {
      const std::size_t end = pending.find_first_of("\r\n");
      if (end != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!pending.empty() && pending[0] == '\n') pending.erase(0, 1);
        if (echo) send("\r\n");
        return line;
      }
      const std::string got = input(1000);
      if (echo) {
        const std::size_t cut = got.find_first_of("\r\n");
        send(got.substr(0, cut));
      }
      pending += got;
    }
  }

  void run_on_line(const std::string& command) {
    std::vector<std::string> env;
    if (!shim.empty()) env.push_back("LD_PRELOAD=" + shim);
    run_on_descriptor({"socat", "-", "SYSTEM:" + command + ",pty,raw,echo=0,setsid,ctty"},
                      pty.master(), files_dir, env);
  }

  // The countdown: true when a key stopped it.
  bool autoboot() {
    send("\r\n\r\nU-Boot 2024.01 (Jan 08 2024 - 10:00:00 +0000)\r\n\r\nDRAM:  512 MiB\r\n");
    send("Hit any key to stop autoboot:  3 ");
    for (int left = 3; left > 0; --left) {
      const auto end = Clock::now() + std::chrono::seconds(1);
      while (Clock::now() < end) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (!input(static_cast<int>(ms.count()) + 1).empty()) {
          send("\b\b\b 0 \r\n");
          return true;
        }
      }
      send("\b\b\b " + std::to_string(left - 1) + " ");
    }
    send("\r\nBooting from flash...\r\n");
    return false;
  }

  void uboot() {
    if (!autoboot()) {
      for (;;) input(1000);
    }
    pending.clear();  // the key that stopped it
    for (;;) {
      send("=> ");
      const std::string line = read_line(true);
      if (line.empty()) continue;
      if (line == "loady") {
        send("## Ready for binary (ymodem) download to 0x82000000 at 115200 bps...\r\n");
        const auto before = files();
        // -y: a header sent again after a lost answer finds the file there; lrzsz
        // without it can crash on its refusal (a double free).
        run_on_line("rb -q -y");
        std::uintmax_t size = 0;
        for (const auto& f : files())
          if (!before.count(f)) size = fs::file_size(fs::path(files_dir) / f);
        char total[96];
        std::snprintf(total, sizeof total, "## Total Size      = 0x%08jx = %ju Bytes\r\n", size,
                      size);
        send(total);
      } else if (line.rfind("bootm", 0) == 0) {
        send("## Booting kernel from Legacy Image at 82000000 ...\r\n");
        send("   Verifying Checksum ... OK\r\nStarting kernel ...\r\n\r\n");
        for (;;) input(1000);
      } else {
        send("Unknown command '" + line + "' - try 'help'\r\n");
      }
    }
  }

  std::set<std::string> files() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(files_dir)) names.insert(e.path().filename());
    return names;
  }

  void linux_board() {
    for (;;) {
      send("\r\nDebian GNU/Linux 12 board ttyS0\r\n\r\nboard login: ");
      std::string user = read_line(true);
      while (user.empty()) {  // Enter alone: the prompt again, as getty does
        send("board login: ");
        user = read_line(true);
      }
      send("Password: ");
      const std::string password = read_line(false);
      send("\r\n");
      if (user != "root" || password != "secret") {
        send("\r\nLogin incorrect\r\n");
        continue;
      }
      send("Linux board 6.1.0-18-armmp #1 SMP Debian 6.1.76-1 (2024-02-01) armv7l\r\n");
      for (;;) {
        send("root@board:~# ");
        const std::string line = read_line(true);
        if (line == "uname -a") {
          send(
              "Linux board 6.1.0-18-armmp #1 SMP Debian 6.1.76-1 (2024-02-01) armv7l "
              "GNU/Linux\r\n");
        } else if (line == "exit") {
          send("logout\r\n");
          break;
        } else if (!line.empty()) {
          send("-bash: " + line.substr(0, line.find(' ')) + ": command not found\r\n");
        }
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  Board b;
  if (!b.pty.ok() || argc < 2) {
    std::fprintf(stderr, "usage: board_far_side uboot|linux [--port-file FILE] [--files DIR]\n");
    return 2;
  }
  const std::string kind = argv[1];
  std::string port_file;
  b.files_dir = fs::current_path().string();
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port-file" && i + 1 < argc) {
      port_file = argv[++i];
    } else if (a == "--files" && i + 1 < argc) {
      b.files_dir = fs::absolute(argv[++i]).string();
    } else if (a == "--log" && i + 1 < argc) {
      if (!std::freopen(argv[++i], "a", stderr)) return 2;
    } else {
      std::fprintf(stderr, "board_far_side: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  const fs::path shim = fs::absolute(fs::path(argv[0])).parent_path() / "liblarkpin_noflush.so";
  if (fs::exists(shim)) b.shim = shim.string();
  if (port_file.empty()) {
    std::printf("%s\n", b.pty.port_name().c_str());
    std::fflush(stdout);
  } else if (FILE* f = std::fopen(port_file.c_str(), "w")) {
    std::fprintf(f, "%s\n", b.pty.port_name().c_str());
    std::fclose(f);
  }
  // Nothing is said before the terminal has the port: a banner written into
  // an unread pseudo-terminal would come all at once, before the script runs.
  while (!b.opened) b.input(100);
  b.input(500);  // the board is powered on once the terminal is there
  if (kind == "uboot") b.uboot();
  if (kind == "linux") b.linux_board();
  return 2;
}
