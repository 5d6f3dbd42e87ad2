// ZModem started by the host: the detector over what the terminal shows, the
// key that wakes the keyboard thread, and end to end in tmux, the host's sz and
// rz starting a transfer with no key pressed.
#include "transfer/zmodem_auto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/hex_view.hpp"
#include "core/shared_state.hpp"
#include "platform/dos_port.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/screen/screen_view.hpp"
#include "platform/vio.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/far_sender.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/send_command.hpp"
#include "transfer/zmodem_detect.hpp"
#include "transfer/zmodem_wire.hpp"

namespace {

namespace fs = std::filesystem;

// Checks how a transfer request in the incoming text is recognised and acted on, from the detector
// up to the whole program. Headers come from the project's own encoder and go to zm_detect, whole,
// cut or damaged. On the fake platform zmodem_watch turns a recognised start into a special key,
// and zmodem_start_command then takes that start. ZRQINIT from the host leads to a receive and
// ZRINIT to a send. The tmux tests repeat this against real sz and rz, with the automatic start on
// and off.
std::string hex_header(UCHAR type) {
  ZOut out;
  const UCHAR hdr[4] = {0, 0, 0, static_cast<UCHAR>(type == ZRINIT ? 0x23 : 0)};
  zm_hex_header(out, type, hdr);
  return std::string(reinterpret_cast<const char*>(out.bytes), out.len);
}

// The 0x18 data byte has to travel escaped, so the detector must undo the escape before the header
// checks out.
std::string binary_header(UCHAR type) {
  ZOut out;
  const UCHAR hdr[4] = {0, 0, 0x18, 0};  // a ZDLE to escape
  zm_bin_header(out, type, hdr, false);
  return std::string(reinterpret_cast<const char*>(out.bytes), out.len);
}

// One ZDetect lives across both calls, as it must when a header is split between two reads. At
// most one half may report a start; that one is returned, or none.
ZStart detect_in_two(const std::string& text, std::size_t cut) {
  ZDetect d;
  const auto* p = reinterpret_cast<const UCHAR*>(text.data());
  const ZStart a = zm_detect(d, p, cut);
  const ZStart b = zm_detect(d, p + cut, text.size() - cut);
  EXPECT_TRUE(a == ZStart::none || b == ZStart::none);
  return a != ZStart::none ? a : b;
}

TEST(ZmodemDetect, StartsAreFoundWhereverTheReadsCutThem) {
  const struct {
    const char* name;
    std::string text;
    ZStart want;
  } cases[] = {
      {"sz hex", "rz\r" + hex_header(ZRQINIT), ZStart::receive},
      {"sz binary", "text *" + binary_header(ZRQINIT) + " more", ZStart::receive},
      {"rz hex", "rz waiting to receive." + hex_header(ZRINIT), ZStart::send},
  };
  for (const auto& c : cases)
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut)
      EXPECT_EQ(detect_in_two(c.text, cut), c.want) << c.name << " cut at " << cut;
}

TEST(ZmodemDetect, WhatOnlyLooksLikeAStartIsNone) {
  std::string damaged = hex_header(ZRQINIT);
  // Index 8 lies past the two stars, 0x18, 'B' and the two type digits, so it changes a data
  // digit. The result is still valid hex, and only the checksum gives it away.
  damaged[8] = damaged[8] == '0' ? '1' : '0';
  // ZFILE and ZDATA are sound headers that do not open a session. The "bold" line carries the
  // digits of a real ZRQINIT, but a space parts its stars from the 0x18.
  const std::string texts[] = {
      "**\x18"
      "B00 and then text",
      damaged,
      hex_header(ZFILE),
      hex_header(ZDATA),
      "** bold ** \x18"
      "B00000000000000",
      "a plain line of text with * and ** in it\r\n",
  };
  for (const std::string& t : texts) EXPECT_EQ(detect_in_two(t, t.size() / 2), ZStart::none) << t;
}

TEST(ZmodemAuto, AStartWakesTheKeyboardThreadOnceAndOnlyWhenOn) {
  FakePlatform p;
  const std::string sz = hex_header(ZRQINIT);
  const auto* bytes = reinterpret_cast<const UCHAR*>(sz.data());
  zmodem_watch(bytes, sz.size());
  zmodem_watch(bytes, sz.size());  // the host asks again before the transfer runs
  KBDKEYINFO key{};
  ASSERT_EQ(KbdCharIn(&key, IO_NOWAIT, 0), 0);
  EXPECT_EQ(key.chChar, 0);
  EXPECT_EQ(key.chScan, SCAN_ZMODEM_START);
  key = {};
  KbdCharIn(&key, IO_NOWAIT, 0);
  // With IO_NOWAIT, a zero fbStatus means that no key was waiting.
  EXPECT_EQ(key.fbStatus, 0) << "one key for both";
  // Taken, the start is gone (the receive itself runs in the tests below).
  zmodem_auto_start = false;
  zmodem_start_command();
  zmodem_watch(bytes, sz.size());
  key = {};
  KbdCharIn(&key, IO_NOWAIT, 0);
  EXPECT_EQ(key.fbStatus, 0) << "auto-start off";
  // The flag is shared by the whole process, so it is set again for the tests that follow.
  zmodem_auto_start = true;
}

// An rz left waiting asks again and again: a window closed unused does not come
// back at once.
TEST(ZmodemAuto, AClosedSendWindowStaysClosedForAWhile) {
  FakePlatform p;
  const std::string rz = hex_header(ZRINIT);
  const auto* bytes = reinterpret_cast<const UCHAR*>(rz.data());
  // Looking also takes the key out of the queue, so each call answers only for what arrived since
  // the last one.
  auto key_waiting = [] {
    KBDKEYINFO key{};
    KbdCharIn(&key, IO_NOWAIT, 0);
    return key.fbStatus != 0 && key.chScan == SCAN_ZMODEM_START;
  };
  zmodem_watch(bytes, rz.size());
  ASSERT_TRUE(key_waiting());
  p.fake.type_text("\r\r");  // Z as offered, and no names: nothing is sent
  zmodem_start_command();
  // Z was already filled in, since the only keys typed were two Enters.
  EXPECT_EQ(send_choice[0], 'Z');
  zmodem_watch(bytes, rz.size());
  EXPECT_FALSE(key_waiting());
  // One millisecond past the quiet time, the same request may open the window again.
  p.fake.advance_to(p.fake.now + ZM_PROMPT_QUIET_MS + 1);
  zmodem_watch(bytes, rz.size());
  EXPECT_TRUE(key_waiting());
  p.fake.type_text("\r\r");
  zmodem_start_command();
  EXPECT_EQ(p.fake.out.find("Transfer failed"), std::string::npos);
}

// The hex view steps aside while a transfer the host started runs, as it does
// for every command's window, and comes back after it.
TEST(ZmodemAuto, TheHexViewStepsAsideForTheHostsStart) {
  FakePlatform p;
  FakePort& port = open_fake_com1(p.fake);
  TempDir dir;
  ASSERT_TRUE(take_download_dir_option(dir.path().c_str()));
  hex_view_command();
  int writes = 0, under_view = 0;
  port.peer = [&](std::string_view) {
    ScreenView v;
    ++writes;
    if (screen_view_get(&v)) ++under_view;
  };
  const std::string sz = hex_header(ZRQINIT);
  zmodem_watch(reinterpret_cast<const UCHAR*>(sz.data()), sz.size());
  KBDKEYINFO key{};
  KbdCharIn(&key, IO_NOWAIT, 0);
  zmodem_start_command();  // no sender comes: the receive ends by itself
  EXPECT_GT(writes, 0);
  EXPECT_EQ(under_view, 0);
  ScreenView v;
  EXPECT_TRUE(screen_view_get(&v));
  hex_view_command();
  download_dir[0] = '\0';
  DosClose(com_handle);
}

// A download directory that is the user's home is said at start; another is not.
TEST(ZmodemAuto, AHomeDownloadDirectoryIsSaidAtStart) {
  TempDir home, other;
  const char* saved = std::getenv("HOME");
  const std::string saved_home = saved ? saved : "";
  ::setenv("HOME", home.path().c_str(), 1);
  const struct {
    std::string dir;
    bool said;
  } cases[] = {{home.path(), true}, {home.path() + "/.", true}, {other.path(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    FakePlatform p;
    ASSERT_TRUE(take_download_dir_option(c.dir.c_str()));
    zmodem_home_note();
    EXPECT_EQ(p.fake.out.find("go into your home directory") != std::string::npos, c.said);
  }
  download_dir[0] = '\0';
  if (saved)
    ::setenv("HOME", saved_home.c_str(), 1);
  else
    ::unsetenv("HOME");
}

class ZmodemAutoEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available() || !have("socat") || !have("sz") || !have("rz"))
      GTEST_SKIP() << "needs tmux, socat, lrzsz";
    // far is the host's directory and dl the download target, so a file found in dl must have
    // crossed the line.
    fs::create_directory(dir_.path("far"));
    fs::create_directory(dir_.path("dl"));
  }
  // Uses EXPECT because ASSERT needs a void function. The FarSender must exist first, since its
  // port name goes on the command line.
  std::unique_ptr<TmuxSession> start(const FarSender& far, const std::string& options) {
    auto t =
        std::make_unique<TmuxSession>("cd " + dir_.path() + " && " + build_dir() + "/larkpin " +
                                      options + " " + far.port_name() + ":115200,N,8,1");
    EXPECT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
    return t;
  }
  TempDir dir_;
};

TEST_F(ZmodemAutoEndToEnd, TheHostsSzDeliversIntoTheDownloadDirectoryWithNoKey) {
  const std::string data = random_bytes(200 * 1024, 11);
  dir_.write("far/fetch.bin", data);
  // The sleep gives the program time to start before sz sends its first header.
  FarSender far(dir_, "cd far && sleep 2 && sz -q fetch.bin");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far, "--download-dir=" + dir_.path("dl"));
  // 204800 is the 200 * 1024 bytes written above.
  ASSERT_TRUE(t->wait_for_text("received whole: 204800 bytes", 60000)) << t->screen();
  EXPECT_TRUE(dir_.read("dl/fetch.bin") == data);
  EXPECT_EQ(t->screen().find("Transfer failed"), std::string::npos);
}

// The host's sz with a hidden name and crash recovery, onto a directory that
// holds the name already: nothing hidden arrives, and the file there stays.
TEST_F(ZmodemAutoEndToEnd, TheHostsSzCannotHideOrWriteIntoAFile) {
  const std::string data = random_bytes(20 * 1024, 15);
  dir_.write("far/.bashrc", data);
  dir_.write("dl/bashrc", "mine");
  FarSender far(dir_, "cd far && sleep 2 && sz -q -r .bashrc");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far, "--zmodem-resume --download-dir=" + dir_.path("dl"));
  ASSERT_TRUE(t->wait_for_text("received whole: 20480 bytes", 60000)) << t->screen();
  EXPECT_NE(t->screen().find("is stored as bashrc"), std::string::npos) << t->screen();
  EXPECT_EQ(dir_.read("dl/bashrc"), "mine");
  EXPECT_TRUE(dir_.read("dl/bashrc.1") == data);
  EXPECT_FALSE(fs::exists(dir_.path("dl/.bashrc")));
}

// A start that no sender follows (an sz header printed by itself) ends in a few
// seconds, and the host's lines around it all reach the screen.
TEST_F(ZmodemAutoEndToEnd, AStartWithNoSenderGivesTheTerminalBack) {
  dir_.write("host.sh",
             "sleep 2; printf '**\\030B00000000000000\\r\\n'\n"
             "for i in 1 2 3 4 5 6 7 8 9 10; do printf 'host line %d\\r\\n' $i; sleep 0.1; done\n"
             "sleep 4; printf 'LAST-LINE\\r\\n'; sleep 30\n");
  FarSender far(dir_, "sh host.sh");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far, "--download-dir=" + dir_.path("dl"));
  ASSERT_TRUE(t->wait_for_text("LAST-LINE", 30000)) << t->screen();
  const std::string screen = t->screen();
  EXPECT_NE(screen.find("No ZModem sender came"), std::string::npos) << screen;
  for (const char* line : {"host line 1\n", "host line 5", "host line 10"})
    EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
}

// Esc during the host's sz: what sz still had on the way is dropped, from the
// screen and the capture alike, and the host's text after it is shown.
TEST_F(ZmodemAutoEndToEnd, EscDropsTheSendersDataOnTheWay) {
  dir_.write("host.sh",
             "head -c 200000000 /dev/zero | tr '\\0' 'x' > far/big.bin\n"
             "sleep 1; sz -q far/big.bin; sleep 1; printf 'AFTER-MARKER\\r\\n'; sleep 30\n");
  FarSender far(dir_, "sh host.sh");
  ASSERT_FALSE(far.port_name().empty());
  auto t = std::make_unique<TmuxSession>("cd " + dir_.path() + " && " + build_dir() +
                                         "/larkpin --download-dir=" + dir_.path("dl") + " " +
                                         far.port_name() + ":115200,N,8,1 " + dir_.path("cap.log"));
  ASSERT_TRUE(t->wait_for_text("bytes/s", 60000)) << t->screen();
  t->keys("Escape");
  ASSERT_TRUE(t->wait_for_text("AFTER-MARKER", 30000)) << t->screen();
  EXPECT_NE(t->screen().find("Download aborted."), std::string::npos) << t->screen();
  const std::string cap = dir_.read("cap.log");
  // The start header and the marker; none of the file's data (all 'x').
  EXPECT_NE(cap.find("AFTER-MARKER"), std::string::npos);
  EXPECT_LT(std::count(cap.begin(), cap.end(), 'x'), 100) << cap.size() << " bytes captured";
}

TEST_F(ZmodemAutoEndToEnd, TheHostsRzOpensTheSendPrompt) {
  const std::string data = random_bytes(100 * 1024, 12);
  dir_.write("put.bin", data);
  FarSender far(dir_, "cd far && sleep 2 && rz -q");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far, "");
  ASSERT_TRUE(t->wait_for_text("Protocol type? (X,C,K,Y,G,Z,M):  Z", 30000)) << t->screen();
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("Enter send filenames:"));
  t->text("put.bin");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("sent whole: 102400 bytes", 60000)) << t->screen();
  EXPECT_TRUE(t->wait_for([&](const std::string&) { return dir_.read("far/put.bin") == data; }));
}

TEST_F(ZmodemAutoEndToEnd, WithAutoStartOffTheHeaderIsShownAndNothingStarts) {
  dir_.write("far/fetch.bin", "x");
  FarSender far(dir_, "cd far && sleep 2 && sz -q fetch.bin");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far, "--no-zmodem-auto --download-dir=" + dir_.path("dl"));
  ASSERT_TRUE(t->wait_for_text("B00000000000000", 30000)) << t->screen();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(fs::exists(dir_.path("dl/fetch.bin")));
  // Nothing after the start-up's lines (whose banner names ZModem) speaks of it.
  const std::string screen = t->screen();
  EXPECT_EQ(screen.find("ZModem", screen.find("will end this program")), std::string::npos)
      << screen;
}

// The menus' way, with the auto-start off: PgDn Z into a typed directory, and
// PgUp Z to the host's rz.
TEST_F(ZmodemAutoEndToEnd, PgDnAndPgUpWithZ) {
  const std::string got = random_bytes(50 * 1024, 13), put = random_bytes(60 * 1024, 14);
  dir_.write("far/fetch.bin", got);
  dir_.write("put.bin", put);
  FarSender far(dir_, "cd far && sleep 1 && sz -q fetch.bin && rz -q");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far, "--no-zmodem-auto");
  t->keys("NPage");
  ASSERT_TRUE(t->wait_for_text("Protocol type? (X,C,F,Y,G,Z,M):")) << t->screen();
  EXPECT_NE(t->screen().find("Z - ZModem batch"), std::string::npos) << t->screen();
  t->keys("BSpace");
  t->text("z");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("Enter receive pathname:"));
  t->text(dir_.path("dl"));
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("received whole: 51200 bytes", 60000)) << t->screen();
  EXPECT_TRUE(dir_.read("dl/fetch.bin") == got);
  t->keys("PPage");
  ASSERT_TRUE(t->wait_for_text("Protocol type? (X,C,K,Y,G,Z,M):")) << t->screen();
  t->keys("BSpace");
  t->text("z");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("Enter send filenames:"));
  t->text("put.bin");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for_text("sent whole: 61440 bytes", 60000)) << t->screen();
  EXPECT_TRUE(t->wait_for([&](const std::string&) { return dir_.read("far/put.bin") == put; }));
  EXPECT_EQ(t->screen().find("Transfer failed"), std::string::npos) << t->screen();
}

}  // namespace
