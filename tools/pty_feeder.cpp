// Measures a terminal program on one side of a pseudo-terminal pair, run in tmux
// at 80x25, while this tool plays the far end.
//
//   pty_feeder throughput DATA CAPTURE COMMAND...
//       sends DATA as fast as the program takes it and times until CAPTURE holds
//       all of it; prints bytes, milliseconds, MB/s, whether the capture is
//       byte-exact, and the program's peak resident memory.
//   pty_feeder idle SECONDS COMMAND...
//       leaves the line silent and prints the CPU the program used.
//   pty_feeder upload FILE KEYS COMMAND...
//       types KEYS (tmux key names, one argument) into the program, then reads
//       what it sends until it has FILE's size; times from the first byte to the
//       last, checks the bytes, and prints the program's CPU time (user and
//       system; for a program that ends after its last byte, as cat does, the
//       whole of it as its parent reaped it).
// In COMMAND, {PORT} becomes the port name (PTS/n) and {DEV} the device path.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/pty_pair.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string quote(const std::string& s) {
  return "'" + replace_all(s, "'", "'\\''") + "'";
}

// The pid of the process that has the pty's slave open, other than us.
long holder(const std::string& dev) {
  const std::string out = run("fuser " + dev + " 2>/dev/null");
  std::istringstream in(out);
  long pid = 0, self = static_cast<long>(::getpid());
  while (in >> pid) {
    if (pid != self) return pid;
  }
  return 0;
}

long rss_kib(long pid) {
  std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Fields of /proc/PID/stat, counted from 1 as proc(5) does; empty when the
// process has ended.
std::vector<std::string> stat_fields(long pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 > stat.size()) return {};
  std::vector<std::string> fields(3);  // pid, comm and one to count from 1
  std::istringstream in(stat.substr(close + 2));
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

double ticks_to_seconds(unsigned long long ticks) {
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The process's own user and system time (0 once it has ended).
double cpu_seconds(long pid) {
  const std::vector<std::string> f = stat_fields(pid);
  if (f.size() < 16) return 0;
  return ticks_to_seconds(std::stoull(f[14]) + std::stoull(f[15]));
}

// The user and system time of the children the process has waited for.
double reaped_cpu_seconds(long pid) {
  const std::vector<std::string> f = stat_fields(pid);
  if (f.size() < 18) return 0;
  return ticks_to_seconds(std::stoull(f[16]) + std::stoull(f[17]));
}

long parent_of(long pid) {
  const std::vector<std::string> f = stat_fields(pid);
  return f.size() > 4 ? std::atol(f[4].c_str()) : 0;
}

bool alive(long pid) {
  return !stat_fields(pid).empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: pty_feeder throughput DATA CAPTURE COMMAND...\n"
                 "       pty_feeder idle SECONDS COMMAND...\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int first_word = mode == "throughput" || mode == "upload" ? 4 : 3;
  std::string command;
  for (int i = first_word; i < argc; ++i)
    command += std::string(i > first_word ? " " : "") + argv[i];
  PtyPair pty;
  if (!pty.ok()) return 1;
  pty.set_size(25, 80);
  command = replace_all(replace_all(command, "{PORT}", pty.port_name()), "{DEV}", pty.slave_path());
  const std::string server = "pty-feeder-" + std::to_string(::getpid());
  run("tmux -L " + server + " -f /dev/null new-session -d -s t -x 80 -y 25 " +
      quote("env LANG=C.UTF-8 " + command + "; sleep 600") + " 2>/dev/null");
  // Wait for the program to hold the port.
  long pid = 0;
  for (int i = 0; i < 200 && (pid = holder(pty.slave_path())) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int rc = 0;
  if (mode == "throughput") {
    const std::string data = slurp(argv[2]);
    const std::string capture = argv[3];
    const auto start = Clock::now();
    std::thread writer([&] { pty.send(data); });
    std::error_code ec;
    const auto limit = start + std::chrono::seconds(300);
    while (Clock::now() < limit) {
      const auto size = std::filesystem::file_size(capture, ec);
      if (!ec && size >= data.size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    writer.join();
    const bool exact = slurp(capture) == data;
    std::printf("bytes=%zu ms=%.0f MB/s=%.2f exact=%s peak_rss_kib=%ld\n", data.size(), ms,
                static_cast<double>(data.size()) / 1e6 / (ms / 1000.0), exact ? "yes" : "no",
                pid ? rss_kib(pid) : -1L);
    rc = exact ? 0 : 1;
  } else if (mode == "upload") {
    const std::string data = slurp(argv[2]);
    const double cpu0 = pid ? cpu_seconds(pid) : 0;
    const long parent = pid ? parent_of(pid) : 0;
    const double reaped0 = parent ? reaped_cpu_seconds(parent) : 0;
    run("tmux -L " + server + " send-keys -t t " + argv[3]);
    std::string got = pty.receive(120000, 1);
    const auto start = Clock::now();
    while (got.size() < data.size()) {
      const std::string more = pty.receive(10000, 1);
      if (more.empty()) break;
      got += more;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    double cpu = pid ? cpu_seconds(pid) - cpu0 : -1;
    // A program that ends once it has written everything is counted whole from
    // its parent's account of it (its own is gone with it), start-up included.
    for (int i = 0; pid && i < 100 && alive(pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid && parent && !alive(pid)) cpu = reaped_cpu_seconds(parent) - reaped0;
    const double mib = static_cast<double>(data.size()) / (1024.0 * 1024.0);
    std::printf("bytes=%zu ms=%.0f MB/s=%.2f exact=%s cpu_s=%.3f cpu_ms_per_MiB=%.1f\n", got.size(),
                ms, static_cast<double>(got.size()) / 1e6 / (ms / 1000.0),
                got == data ? "yes" : "no", cpu, 1000.0 * cpu / mib);
    rc = got == data ? 0 : 1;
  } else {
    const int seconds = std::atoi(argv[2]);
    const double before = pid ? cpu_seconds(pid) : 0;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = pid ? cpu_seconds(pid) - before : -1;
    std::printf("idle_seconds=%d cpu_seconds=%.3f percent_of_a_core=%.3f peak_rss_kib=%ld\n",
                seconds, used, 100.0 * used / seconds, pid ? rss_kib(pid) : -1L);
  }
  run("tmux -L " + server + " kill-server 2>/dev/null");
  return rc;
}
