// Alt-D end to end: Larkpin in tmux dialling the virtual modem.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/far_sender.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

// Runs the built larkpin in tmux against a virtual modem process and judges it by the text on the
// screen. The fixture starts the modem in the background, reads its port name from a file, opens
// Larkpin on that port and waits until it is up. Each test then hands a number to dial() and waits
// for what the dialler shows: 555 is set up to connect, 111 to be busy. TearDown ends the tmux
// session before it kills the modem by the saved process number.
class DialEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "needs tmux";
    std::system((build_dir() + "/virtual_modem --port-file " + dir_.path("port") +
                 " 555=CONNECT 111=BUSY & echo $! > " + dir_.path("pid"))
                    .c_str());
    // The modem runs in the background and may not have written its port name yet, so this polls
    // up to 200 times 20 ms, 4 s.
    for (int i = 0; i < 200 && dir_.read("port").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string name = dir_.read("port");
    ASSERT_FALSE(name.empty());
    name.pop_back();
    t_ = std::make_unique<TmuxSession>("cd " + dir_.path() + " && " + build_dir() +
                                       "/larkpin --size=80x25 " + name + ":9600,N,8,1");
    ASSERT_TRUE(t_->wait_for_text("Alt-X will end this program"));
  }
  void TearDown() override {
    t_.reset();
    std::system(("kill $(cat " + dir_.path("pid") + ") 2>/dev/null").c_str());
  }
  void dial(const std::string& number) {
    t_->keys("M-d");
    ASSERT_TRUE(t_->wait_for_text("Enter phone number:"));
    if (!number.empty()) t_->text(number);
    t_->keys("Enter");
  }
  TempDir dir_;
  std::unique_ptr<TmuxSession> t_;
};

TEST_F(DialEndToEnd, ANumberThatConnectsShowsTheHost) {
  dial("555");
  ASSERT_TRUE(t_->wait_for_text("Result 1: CONNECT")) << t_->screen();
  // The rest of the connect line and the host's menu come through the receive
  // thread once the dialler lets go of the port.
  ASSERT_TRUE(t_->wait_for_text("Larkpin virtual host")) << t_->screen();
  EXPECT_NE(t_->screen().find(" 9600"), std::string::npos);
}

TEST_F(DialEndToEnd, ABusyNumberRedialsUntilEsc) {
  dial("111");
  // The third result means that two redials followed the first BUSY, hence the longer wait.
  ASSERT_TRUE(t_->wait_for_text("Result 3: BUSY", 20000)) << t_->screen();
  t_->keys("Escape");
  ASSERT_TRUE(t_->wait_for_text("Dial command failed")) << t_->screen();
  EXPECT_NE(t_->screen().find("Dial command aborted."), std::string::npos);
}

TEST_F(DialEndToEnd, AnEmptyNumberDoesNothing) {
  const std::string before = t_->screen();
  dial("");
  ASSERT_TRUE(t_->wait_for(
      [](const std::string& s) { return s.find("Enter phone number:") == std::string::npos; }));
  // A dial started by mistake needs time to show, so the checks for absent text wait first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(t_->screen().find("Result"), std::string::npos);
  EXPECT_EQ(t_->screen().find("failed"), std::string::npos);
}

}  // namespace
