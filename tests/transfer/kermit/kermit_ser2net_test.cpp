// Kermit through Debian's ser2net over rfc2217 in front of the pseudo-terminal
// where gkermit and C-Kermit run, both ways, every file compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/far_sender.hpp"
#include "tests/support/ser2net_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/kermit/kermit_receive.hpp"
#include "transfer/kermit/kermit_send.hpp"

namespace {

namespace fs = std::filesystem;

// Runs gkermit or C-Kermit on a pseudo-terminal, puts a ser2net server between it and the port the
// code under test opens, and compares the files that cross. A FarSender must exist first, as
// open_through starts the server on that sender's terminal and then opens the port by the server's
// name. The transfers take no port argument: they work on the shared com_handle, so the first port
// is closed before the second is opened.
class KermitSer2net : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("ser2net") || !have("socat") || !have("gkermit") || !have("kermit"))
      GTEST_SKIP() << "needs ser2net, socat, gkermit and C-Kermit";
    fs::create_directory(dir_.path("far"));
    fs::create_directory(dir_.path("got"));
  }
  bool open_through(const FarSender& far, std::unique_ptr<Ser2netServer>* server) {
    *server = std::make_unique<Ser2netServer>(dir_, pts_path(far.port_name()),
                                              Ser2netServer::Mode::RFC2217);
    // The && chain keeps the order: the port is opened only once the server listens, and the line
    // is set only on an open port.
    return (*server)->listening() && !open_port_as((*server)->name().c_str(), &com_handle) &&
           setup_line(9600, 'N', 8, 1) == 0;
  }
  TempDir dir_;
};

TEST_F(KermitSer2net, BothWaysOverRfc2217) {
  const std::string a = random_bytes(300 * 1024, 61), b = random_bytes(200 * 1024, 62);
  dir_.write("far/a.bin", a);
  dir_.write("b.bin", b);
  {
    FarSender far(dir_, "cd far && gkermit -q -P -i -s a.bin");
    std::unique_ptr<Ser2netServer> server;
    ASSERT_TRUE(open_through(far, &server));
    EXPECT_EQ(kermit_receive(dir_.path("got").c_str()), 0);
    EXPECT_TRUE(dir_.read("got/a.bin") == a);
    (void)port_close(com_handle);
  }
  // Declared before the server, so that at the end of the test the server is destroyed first.
  FarSender far(dir_, "cd far && kermit -Y -q -i -r");
  std::unique_ptr<Ser2netServer> server;
  ASSERT_TRUE(open_through(far, &server));
  const std::string path = dir_.path("b.bin");
  const char* args[] = {path.c_str()};
  EXPECT_EQ(kermit_send(args, 1), 0);
  EXPECT_TRUE(dir_.read("far/b.bin") == b);
  (void)port_close(com_handle);
}

}  // namespace
