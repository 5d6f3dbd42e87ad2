/*
 * Runs a sender under socat and reaches it through a link to the near pty. The constructor waits
 * for that link, port_name() turns its target into a port name, and open() puts the port in the
 * global com_handle. The destructor closes the port before it stops socat.
 */
#include "tests/support/far_sender.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "platform/serial_port.hpp"

namespace fs = std::filesystem;

FarSender::FarSender(const TempDir& dir, const std::string& sender, bool keep_flushes) {
  link_ = dir.path("port");
  pid_file_ = dir.path("socat.pid");
  // A link left from an earlier sender would end the wait below at once.
  fs::remove(link_);
  // Our own senders may be sanitizer builds, which want their runtime first.
  const std::string cmd = "cd " + dir.path() +
                          " && ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" +
                          (keep_flushes ? std::string() : build_dir() + "/liblarkpin_noflush.so") +
                          " setsid socat PTY,link=" + link_ + ",raw,echo=0 SYSTEM:'" + sender +
                          "',pty,raw,echo=0,setsid,ctty 2>/dev/null & echo $! > " + pid_file_;
  std::system(cmd.c_str());
  // Waits at most 250 times 20 ms, 5 seconds; if no link appears, port_name() returns an empty
  // name.
  for (int i = 0; i < 250 && !fs::exists(link_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

FarSender::~FarSender() {
  if (open_) (void)port_close(com_handle);
  std::system(("kill $(cat " + pid_file_ + ") 2>/dev/null").c_str());
}

std::string FarSender::port_name() const {
  std::error_code ec;
  const std::string target = fs::read_symlink(link_, ec).string();
  if (ec || target.rfind("/dev/pts/", 0) != 0) return "";
  // Drops the nine characters of "/dev/pts/", so "/dev/pts/7" becomes "PTS/7".
  return "PTS/" + target.substr(9);
}

bool FarSender::open() {
  const std::string name = port_name();
  if (name.empty()) return false;
  const PortResult<PortHandle> opened = port_open(name.c_str());
  if (opened.error) return false;
  com_handle = opened.value;
  // Set before the line setup, so the destructor closes the port even when that setup fails.
  open_ = true;
  return setup_line(9600, 'N', 8, 1) == 0;
}

std::unique_ptr<TmuxSession> larkpin_on_far_port(const TempDir& dir, const FarSender& far,
                                                 const std::string& options) {
  auto t = std::make_unique<TmuxSession>("cd " + dir.path() + " && " + build_dir() +
                                         "/larkpin --size=80x25 " + options + " " +
                                         far.port_name() + ":115200,N,8,1");
  EXPECT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
  return t;
}
