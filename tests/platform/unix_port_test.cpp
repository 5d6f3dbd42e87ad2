// Ports on a UNIX stream socket (unix:PATH, unix:///PATH) against socat
// listeners, as QEMU gives a guest's console: bytes both ways, a socket not
// there yet, one that nobody listens on, and a server that goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "line/port_argument.hpp"
#include "line/port_wait.hpp"
#include "platform/net/unix_socket.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/socat_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

std::error_code open_name(const std::string& name, PortHandle* h) {
  return open_port_as(name.c_str(), h);
}

std::error_code set_read_timeout(PortHandle h, Millis timeout) {
  return port_set_timing(h, {Millis{1000}, timeout, ReadMode::ANY});
}

// Reads until want has arrived or about 10 s pass; returns what came.
std::string read_until(PortHandle h, const std::string& want) {
  std::string seen;
  for (int i = 0; i < 100 && seen.find(want) == std::string::npos; ++i) {
    char buf[256];
    const IoResult got = read_chars(h, buf, sizeof buf);
    if (got.error) break;
    seen.append(buf, got.count);
  }
  return seen;
}

TEST(UnixPort, NamesAndTheirPaths) {
  struct Case {
    const char* name;
    bool ok;
    const char* path;
  } cases[] = {{"unix:/run/qemu.sock", true, "/run/qemu.sock"},
               {"UNIX:relative.sock", true, "relative.sock"},
               {"unix:///tmp/a b.sock", true, "/tmp/a b.sock"},
               {"unix://host/x", false, ""},
               {"unix:", false, ""},
               {"tcp://127.0.0.1:1", false, ""}};
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(c.ok, parse_unix_name(c.name, &path)) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.path, path) << c.name;
    }
  }
  // On the command line the settings follow the path's last ':', the case kept.
  char arg[] = "unix:/tmp/Vm:1.sock:19200,e,7,1";
  PortSpec spec{};
  ASSERT_EQ(0, parse_port_spec(arg, spec.device_name, &spec.bit_rate, &spec.parity, &spec.data_bits,
                               &spec.stop_bits));
  EXPECT_STREQ("unix:/tmp/Vm:1.sock", spec.device_name);
  EXPECT_EQ(19200u, spec.bit_rate);
  EXPECT_EQ('E', spec.parity);
}

TEST(UnixPort, BytesPassBothWaysAndALostServerIsALostPort) {
  TempDir dir;
  const std::string sock = dir.path("console.sock");
  // An echo server, as a guest's console that answers what it is sent.
  SocatProcess server({"UNIX-LISTEN:" + sock, "SYSTEM:echo READY; cat"});
  ASSERT_TRUE(SocatProcess::wait_for_path(sock)) << "socat made no socket";
  PortHandle h = PortHandle::NONE;
  ASSERT_FALSE(open_name("unix:" + sock, &h));
  ASSERT_FALSE(set_read_timeout(h, Millis{100}));
  EXPECT_NE(std::string::npos, read_until(h, "READY").find("READY"));
  // Every byte value, 0xFF included, comes back as sent: nothing is telnet here.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const IoResult put = write_text(h, all);
  ASSERT_FALSE(put.error);
  EXPECT_EQ(all.size(), put.count);
  std::string back;
  for (int i = 0; i < 100 && back.size() < all.size(); ++i) {
    char buf[512];
    const IoResult got = read_chars(h, buf, sizeof buf);
    ASSERT_FALSE(got.error);
    back.append(buf, got.count);
  }
  EXPECT_EQ(all, back);

  server.stop();
  std::error_code rc;
  for (int i = 0; i < 100 && !rc; ++i) {
    char buf[16];
    rc = read_chars(h, buf, sizeof buf).error;
  }
  EXPECT_EQ(rc, std::errc::io_error);
  const PortResult<PortStatus> status = port_status(h);
  ASSERT_FALSE(status.error);
  EXPECT_TRUE(status.value.gone);
  // A UNIX socket carries no control lines.
  EXPECT_TRUE(port_set_break(h, true));
  (void)port_close(h);
}

TEST(UnixPort, ASocketNotThereYetIsWaitedForAndAnyOtherFailureIsNot) {
  TempDir dir;
  dir.write("file", "");
  struct Case {
    std::string name;
    bool waited_for;
    std::string detail;
  } cases[] = {
      {"unix:" + dir.path("none.sock"), true,
       "unix:" + dir.path("none.sock") + ": No such file or directory"},
      {"unix://" + dir.path("none.sock"), true,
       "unix://" + dir.path("none.sock") + ": No such file or directory"},
      // A file where a directory should be: no server makes a socket there.
      {"unix:" + dir.path("file") + "/x.sock", false,
       "unix:" + dir.path("file") + "/x.sock: Not a directory"},
      {"unix:/" + std::string(200, 'x'), false,
       "unix:/" + std::string(200, 'x') + ": the socket's path is longer than 107 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PortHandle h = PortHandle::NONE;
    const std::error_code rc = open_name(c.name, &h);
    EXPECT_TRUE(rc);
    EXPECT_EQ(c.waited_for, port_not_there(rc));
    EXPECT_EQ(c.detail, port_open_detail());
  }
}

}  // namespace
