// ZModem through Debian's ser2net: rfc2217 and raw TCP in front of the
// pseudo-terminal where lrzsz runs, both ways, every file compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/far_sender.hpp"
#include "tests/support/ser2net_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/zmodem/zmodem_receive.hpp"
#include "transfer/zmodem/zmodem_send.hpp"

namespace {

namespace fs = std::filesystem;
using Mode = Ser2netServer::Mode;

// The parameter picks ser2net's accepter. A test starts sz or rz as FarSender on a
// pseudo-terminal, open_through puts a server in front of it and points com_handle at that server,
// and then the transfer runs in the test itself over com_handle.
class ZmodemSer2net : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so without the tools
    // no directory is made and no server starts.
    if (!have("ser2net") || !have("socat") || !have("sz") || !have("rz"))
      GTEST_SKIP() << "needs ser2net, socat and lrzsz";
    fs::create_directory(dir_.path("far"));
    fs::create_directory(dir_.path("got"));
  }
  // Opens com_handle through a server in front of far's pseudo-terminal.
  bool open_through(const FarSender& far, std::unique_ptr<Ser2netServer>* server) {
    *server = std::make_unique<Ser2netServer>(dir_, pts_path(far.port_name()), GetParam());
    // The order matters: the port is opened once the server listens, and the line is set up once
    // the port is open. A failed step stops the ones after it and makes the result false.
    return (*server)->listening() && !open_port_as((*server)->name().c_str(), &com_handle) &&
           setup_line(9600, 'N', 8, 1) == 0;
  }
  // As a member it outlives the test's local far and server, which work inside it.
  TempDir dir_;
};

TEST_P(ZmodemSer2net, SzIntoLarkpin) {
  // A batch of two: 307200 bytes, then a file of a single byte, so the receiver must also end one
  // file and begin the next.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.bin", random_bytes(300 * 1024, 21)}, {"b.bin", random_bytes(1, 22)}};
  for (const auto& [name, data] : files) dir_.write("far/" + name, data);
  FarSender far(dir_, "cd far && sz -q a.bin b.bin");
  std::unique_ptr<Ser2netServer> server;
  ASSERT_TRUE(open_through(far, &server));
  EXPECT_EQ(zmodem_receive(dir_.path("got").c_str()), 0);
  for (const auto& [name, data] : files) EXPECT_TRUE(dir_.read("got/" + name) == data) << name;
  (void)port_close(com_handle);
}

TEST_P(ZmodemSer2net, LarkpinIntoRz) {
  const std::string data = random_bytes(300 * 1024, 23);
  dir_.write("put.bin", data);
  FarSender far(dir_, "cd far && rz -q");
  std::unique_ptr<Ser2netServer> server;
  ASSERT_TRUE(open_through(far, &server));
  const std::string path = dir_.path("put.bin");
  const char* args[] = {path.c_str()};
  EXPECT_EQ(zmodem_send(args, 1), 0);
  EXPECT_TRUE(dir_.read("far/put.bin") == data);
  (void)port_close(com_handle);
}

INSTANTIATE_TEST_SUITE_P(BothAccepters, ZmodemSer2net,
                         ::testing::Values(Mode::RFC2217, Mode::RAW_TCP), [](const auto& info) {
                           // gtest allows only letters, digits and underscores in this suffix,
                           // which ends names such as
                           // BothAccepters/ZmodemSer2net.SzIntoLarkpin/RawTcp.
                           return info.param == Mode::RFC2217 ? "Rfc2217" : "RawTcp";
                         });

}  // namespace
