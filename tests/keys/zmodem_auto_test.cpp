// ZModem started by the host: the detector over what the terminal shows, the
// wake-up of the keyboard thread and what it does with a start while windows are
// open and keys are typed, and end to end in tmux, the host's sz and rz starting
// a transfer with no key pressed.
#include "keys/zmodem_auto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "keys/keyboard_loop.hpp"
#include "keys/send_command.hpp"
#include "line/shared_state.hpp"
#include "modem/settings_command.hpp"
#include "options/session_options.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/keyboard.hpp"
#include "receive/hex_view.hpp"
#include "term/screen_view.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/far_sender.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/upload.hpp"
#include "transfer/zmodem/zmodem_detect.hpp"
#include "transfer/zmodem/zmodem_wire.hpp"
#include "ui/scrollback_view.hpp"

namespace {

namespace fs = std::filesystem;

std::string hex_header(UCHAR type) {
  ZOut out;
  const UCHAR hdr[4] = {0, 0, 0, static_cast<UCHAR>(type == ZRINIT ? 0x23 : 0)};
  zm_hex_header(out, type, hdr);
  return std::string(reinterpret_cast<const char*>(out.bytes), out.len);
}

std::string binary_header(UCHAR type) {
  ZOut out;
  const UCHAR hdr[4] = {0, 0, 0x18, 0};  // a ZDLE to escape
  zm_bin_header(out, type, hdr, false);
  return std::string(reinterpret_cast<const char*>(out.bytes), out.len);
}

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
  damaged[8] = damaged[8] == '0' ? '1' : '0';
  const std::string texts[] = {
      "**\030B00 and then text",
      damaged,
      hex_header(ZFILE),
      hex_header(ZDATA),
      "** bold ** \030B00000000000000",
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
  EXPECT_FALSE(read_key(KeyWait::no_wait).has_value()) << "a wake-up, not a key";
  const KeyboardInput in = next_keyboard_input(Millis(0));
  EXPECT_EQ(in.kind, KeyboardInput::Kind::event);
  EXPECT_EQ(in.event, KeyboardEvent::zmodem_start);
  EXPECT_EQ(next_keyboard_input(Millis(0)).kind, KeyboardInput::Kind::timed_out)
      << "one wake-up for both";
  // Taken, the start is gone (the receive itself runs in the tests below).
  session_options.zmodem_auto_start = false;
  zmodem_start_command();
  zmodem_watch(bytes, sz.size());
  EXPECT_EQ(next_keyboard_input(Millis(0)).kind, KeyboardInput::Kind::timed_out)
      << "auto-start off";
  session_options.zmodem_auto_start = true;
}

// The keyboard thread on the fake platform: the host's starts come as the
// receive thread shows them (zmodem_watch), keys and windows as typed.
class ZmodemAutoKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = &open_fake_com1(p_.fake);
    command_keys = {};
    command_keys.zmodem_start = zmodem_start_command;
    command_keys.settings = settings_command;
    command_keys.send = send_command;
    command_keys.upload = [](char mode) { upload_file(mode); };
    std::snprintf(download_dir, sizeof download_dir, "%s", dir_.path().c_str());
  }
  void TearDown() override {
    download_dir[0] = '\0';
    command_keys = {};
    (void)port_close(com_handle);
  }
  // The keyboard thread until it waits for a key that no script types.
  void run() {
    try {
      for (;;) keyboard_step();
    } catch (const FakeScriptEnd&) {
    }
  }
  static void host_shows(UCHAR type) {
    const std::string h = hex_header(type);
    zmodem_watch(reinterpret_cast<const UCHAR*>(h.data()), h.size());
  }
  std::size_t downloads() const {
    std::size_t n = 0;
    for (std::size_t at = 0;
         (at = p_.fake.out.find("ZModem download started by the host", at)) != std::string::npos;
         ++at)
      ++n;
    return n;
  }
  bool on_screen(const std::string& text) const {
    for (int row = 0; row < 25; ++row)
      if (screen_row_text(row).find(text) != std::string::npos) return true;
    return false;
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

constexpr UCHAR SCAN_ALT_S = 0x1F, SCAN_ALT_A = 0x1E, SCAN_PGUP = 0x49;

// The host's sz starts while a window reads keys: the start waits for it to
// close and runs then, and the next sz starts too (a start swallowed as a key
// once left every later one unseen for the session).
TEST_F(ZmodemAutoKeys, AStartWhileAWindowReadsKeysRunsWhenItClosesAndTheNextOneToo) {
  dir_.write("up.txt", std::string(20000, 'u'));
  const struct {
    const char* name;
    UCHAR scan;
    bool upload;
  } cases[] = {{"scrollback view", SCAN_ALT_B, false},
               {"settings form", SCAN_ALT_S, false},
               {"upload", SCAN_ALT_A, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p_.fake.out.clear();
    const unsigned long long t = p_.fake.now;
    int writes = 0;
    p_.fake.type_key(0, c.scan, t);
    if (c.upload) {
      // The host's start comes while the file goes out, and the upload ends.
      p_.fake.type_text(dir_.path("up.txt") + "\r", t);
      port_->peer = [&](std::string_view) {
        if (++writes == 3) host_shows(ZRQINIT);
      };
    } else {
      // The host's start comes while the window is open; Esc closes it later.
      p_.fake.at_time(t + 2000, [&] {
        host_shows(ZRQINIT);
        p_.fake.type_key(0x1B, 1, p_.fake.now + 1000);
      });
    }
    run();
    port_->peer = nullptr;
    EXPECT_EQ(downloads(), 1u) << p_.fake.out;
    host_shows(ZRQINIT);  // the host's next sz
    run();
    EXPECT_EQ(downloads(), 2u) << p_.fake.out;
  }
}

// A start that waited longer than the host goes on asking is dropped with a
// line; the next one starts as usual.
TEST_F(ZmodemAutoKeys, AStartThatWaitedTooLongIsDroppedWithALine) {
  p_.fake.type_key(0, SCAN_ALT_B);
  p_.fake.at_time(1000, [&] {
    host_shows(ZRQINIT);
    p_.fake.type_key(0x1B, 1, 1000 + ZM_START_FRESH_MS + 1000);
  });
  run();
  EXPECT_NE(p_.fake.out.find(
                "The host's ZModem start came 13 s ago, while a window was open: not started"),
            std::string::npos)
      << p_.fake.out;
  EXPECT_EQ(downloads(), 0u);
  host_shows(ZRQINIT);
  run();
  EXPECT_EQ(downloads(), 1u) << p_.fake.out;
}

// The host's rz asks just before the user types an answer to the host: the
// keys go to the host, and the send window waits for PgUp with a notice; on a
// quiet keyboard the window opens by itself, after a quiet moment.
TEST_F(ZmodemAutoKeys, TheSendWindowOfTheHostsRzNeverTakesKeysMeantForTheHost) {
  host_shows(ZRINIT);
  p_.fake.type_text("yes\r", 150);
  p_.fake.type_key(0xE0, SCAN_PGUP, 3000);  // the user has read the notice
  bool window = false;
  std::string written_then, status_then;
  p_.fake.on_key_wait = [&] {
    if (window || !on_screen("Protocol type?")) return;
    window = true;
    EXPECT_TRUE(on_screen("Protocol type? (X,C,K,Y,G,Z,M):  Z"));
    EXPECT_GE(p_.fake.now, 3000u) << "opened before PgUp";
    written_then = port_->written;
    status_then = p_.fake.status_line;
    p_.fake.type_key(0x1B, 1, p_.fake.now);
    p_.fake.type_key(0x1B, 1, p_.fake.now);
  };
  run();
  EXPECT_TRUE(window);
  EXPECT_EQ(written_then, "yes\r");
  bool noticed = false;
  for (const std::string& line : p_.fake.status_lines)
    noticed |= line.find("The host's rz is waiting: PgUp sends with ZModem") != std::string::npos;
  EXPECT_TRUE(noticed);
  EXPECT_EQ(status_then.find("rz is waiting"), std::string::npos) << status_then;

  // Later, another rz on a quiet keyboard: the window opens by itself.
  p_.fake.advance_to(p_.fake.now + ZM_PROMPT_QUIET_MS + 1);
  const unsigned long long asked = p_.fake.now;
  host_shows(ZRINIT);
  window = false;
  unsigned long long opened = 0;
  p_.fake.on_key_wait = [&] {
    if (window || !on_screen("Protocol type? (X,C,K,Y,G,Z,M):  Z")) return;
    window = true;
    opened = p_.fake.now;
    p_.fake.type_key(0x1B, 1, p_.fake.now);
    p_.fake.type_key(0x1B, 1, p_.fake.now);
  };
  run();
  EXPECT_TRUE(window);
  EXPECT_GE(opened, asked + ZM_QUIET_KEYS_MS);
}

// PgUp typed as the host's rz asks: the user's own window serves it, and
// neither the notice nor a second window follows it.
TEST_F(ZmodemAutoKeys, PgUpAsTheRzAsksServesIt) {
  host_shows(ZRINIT);
  p_.fake.type_key(0xE0, SCAN_PGUP, 100);
  int windows = 0;
  p_.fake.on_key_wait = [&] {
    if (!on_screen("Protocol type?")) return;
    ++windows;
    p_.fake.type_key(0x1B, 1, p_.fake.now);
    p_.fake.type_key(0x1B, 1, p_.fake.now);
  };
  run();
  EXPECT_EQ(windows, 1);
  for (const std::string& line : p_.fake.status_lines)
    EXPECT_EQ(line.find("rz is waiting"), std::string::npos) << line;
}

// An rz left waiting asks again and again: a window closed unused does not come
// back at once.
TEST_F(ZmodemAutoKeys, AClosedSendWindowStaysClosedForAWhile) {
  int windows = 0;
  p_.fake.on_key_wait = [&] {
    if (!on_screen("Protocol type?")) return;
    ++windows;
    p_.fake.type_text("\r\r", p_.fake.now);  // Z as offered, and no names: nothing is sent
  };
  host_shows(ZRINIT);
  run();
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(send_choice[0], 'Z');
  host_shows(ZRINIT);
  run();
  EXPECT_EQ(windows, 1);
  p_.fake.advance_to(p_.fake.now + ZM_PROMPT_QUIET_MS + 1);
  host_shows(ZRINIT);
  run();
  EXPECT_EQ(windows, 2);
  EXPECT_EQ(p_.fake.out.find("Transfer failed"), std::string::npos);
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
  EXPECT_EQ(next_keyboard_input(Millis(0)).event, KeyboardEvent::zmodem_start);
  zmodem_start_command();  // no sender comes: the receive ends by itself
  EXPECT_GT(writes, 0);
  EXPECT_EQ(under_view, 0);
  ScreenView v;
  EXPECT_TRUE(screen_view_get(&v));
  hex_view_command();
  download_dir[0] = '\0';
  (void)port_close(com_handle);
}

// A download directory that is the user's home is said at start; another is not.
TEST(ZmodemAuto, AHomeDownloadDirectoryIsSaidAtStart) {
  TempDir home, other;
  const char* saved = std::getenv("HOME");
  const std::string saved_home = saved ? saved : "";
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs while the test sets it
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
  // NOLINTBEGIN(concurrency-mt-unsafe): as above
  if (saved)
    ::setenv("HOME", saved_home.c_str(), 1);
  else
    ::unsetenv("HOME");
  // NOLINTEND(concurrency-mt-unsafe)
}

class ZmodemAutoEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available() || !have("socat") || !have("sz") || !have("rz"))
      GTEST_SKIP() << "needs tmux, socat, lrzsz";
    fs::create_directory(dir_.path("far"));
    fs::create_directory(dir_.path("dl"));
  }
  std::unique_ptr<TmuxSession> start(const FarSender& far, const std::string& options) {
    return larkpin_on_far_port(dir_, far, options);
  }
  TempDir dir_;
};

TEST_F(ZmodemAutoEndToEnd, TheHostsSzDeliversIntoTheDownloadDirectoryWithNoKey) {
  const std::string data = random_bytes(200 * 1024, 11);
  dir_.write("far/fetch.bin", data);
  FarSender far(dir_, "cd far && sleep 2 && sz -q fetch.bin");
  ASSERT_FALSE(far.port_name().empty());
  auto t = start(far, "--download-dir=" + dir_.path("dl"));
  ASSERT_TRUE(t->wait_for_text("received whole: 204800 bytes", 60000)) << t->screen();
  EXPECT_TRUE(dir_.read("dl/fetch.bin") == data);
  EXPECT_EQ(t->screen().find("Transfer failed"), std::string::npos);
}

// The host's sz starts while the scrollback view is open, the next while the
// settings form is: each arrives once its window closes, and a third one after
// them still starts by itself (a start read as a key by a window once ended the
// auto-start for the session).
TEST_F(ZmodemAutoEndToEnd, StartsWhileWindowsAreOpenArriveWhenTheyClose) {
  const std::string a = random_bytes(100 * 1024, 15), b = random_bytes(90 * 1024, 16),
                    c = random_bytes(80 * 1024, 17);
  dir_.write("far/a.bin", a);
  dir_.write("far/b.bin", b);
  dir_.write("far/c.bin", c);
  // Each sz after the first waits for the test's word (a file), so it starts
  // while the window is open.
  auto wait_go = [&](int n) {
    return "while [ ! -e go" + std::to_string(n) + " ]; do sleep 0.1; done; ";
  };
  FarSender far(dir_, "cd far && " + wait_go(1) + "sz -q a.bin && " + wait_go(2) +
                          "sz -q b.bin && " + wait_go(3) + "sz -q c.bin");
  ASSERT_FALSE(far.port_name().empty());
  auto t = std::make_unique<TmuxSession>("cd " + dir_.path() + " && " + build_dir() +
                                         "/larkpin --download-dir=" + dir_.path("dl") + " " +
                                         far.port_name() + ":115200,N,8,1 cap.log");
  ASSERT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
  auto starts_captured = [&] {
    const std::string cap = dir_.read("cap.log");
    std::size_t n = 0;
    for (std::size_t at = 0; (at = cap.find("B00000000000000", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  const auto go = [&](int n) { dir_.write("far/go" + std::to_string(n), ""); };

  t->keys("M-b");
  ASSERT_TRUE(t->wait_for_text("[0/")) << t->screen();  // the view's place, top right
  go(1);
  ASSERT_TRUE(t->wait_for([&](const std::string&) { return starts_captured() >= 1; }, 30000))
      << t->screen();
  ASSERT_TRUE(t->wait_for_text("new data below")) << t->screen();  // the view is still open
  t->keys("Escape");
  ASSERT_TRUE(t->wait_for_text("received whole: 102400 bytes", 60000)) << t->screen();

  const std::size_t before = starts_captured();
  t->keys("M-s");
  ASSERT_TRUE(t->wait_for_text("Modem Init String")) << t->screen();
  go(2);
  ASSERT_TRUE(t->wait_for([&](const std::string&) { return starts_captured() > before; }, 30000))
      << t->screen();
  t->keys("Escape");
  ASSERT_TRUE(t->wait_for_text("received whole: 92160 bytes", 60000)) << t->screen();

  go(3);
  ASSERT_TRUE(t->wait_for_text("received whole: 81920 bytes", 60000)) << t->screen();
  EXPECT_TRUE(dir_.read("dl/a.bin") == a);
  EXPECT_TRUE(dir_.read("dl/b.bin") == b);
  EXPECT_TRUE(dir_.read("dl/c.bin") == c);
  EXPECT_EQ(t->screen().find("Transfer failed"), std::string::npos) << t->screen();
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
