// The ZModem receiver against a scripted sender on the fake platform: recovery by
// ZRPOS, resume, the name rules, cancel both ways and the time-outs.
#include "transfer/zmodem/zmodem_receive.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "line/shared_state.hpp"
#include "options/session_options.hpp"
#include "platform/console_print.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/testing/file_size_limit.hpp"
#include "receive/capture_file.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/zmodem/zmodem_target.hpp"
#include "transfer/zmodem/zmodem_wire.hpp"

namespace {

namespace fs = std::filesystem;

struct Offered {
  std::string name;
  std::string data;
  bool resume = false;
  std::string info = "";  // the info fields after the name, when not the usual ones
};

struct Heard {
  int type;
  ULONG pos;
};

// A ZModem sender that answers the hex headers the receiver writes.
class ScriptedSender {
 public:
  ScriptedSender(FakePort& port, std::vector<Offered> files)
      : port_(port), files_(std::move(files)) {
    port_.peer = [this](std::string_view bytes) { on_bytes(bytes); };
  }
  int damage_subpacket = -1;  // this subpacket of the first sending goes out damaged
  int cancel_after = -1;      // the sender stops after this many subpackets ...
  bool cancels = true;        // ... with its cancel, or falls silent
  // Sent when the receiver's cancel arrives: what the sender still had on the
  // way, and the host's text after it.
  std::string on_cancel;
  std::vector<Heard> heard;

 private:
  void send(const ZOut& out) {
    port_.send(std::string(reinterpret_cast<const char*>(out.bytes), out.len));
  }

  void on_bytes(std::string_view bytes) {
    if (bytes.find(std::string(8, '\x18')) != std::string_view::npos && !on_cancel.empty())
      port_.send(on_cancel);
    text_ += bytes;
    for (;;) {
      const std::size_t at = text_.find(
          "**\x18"
          "B");
      if (at == std::string::npos || text_.size() < at + 4 + 14) return;
      const std::string hex = text_.substr(at + 4, 10);
      text_.erase(0, at + 4 + 14);
      UCHAR b[5];
      for (int i = 0; i < 5; ++i)
        b[i] = static_cast<UCHAR>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
      const ULONG pos = static_cast<ULONG>(b[1]) | static_cast<ULONG>(b[2]) << 8 |
                        static_cast<ULONG>(b[3]) << 16 | static_cast<ULONG>(b[4]) << 24;
      heard.push_back({b[0], pos});
      answer(b[0], pos);
    }
  }

  void offer_next() {
    ZOut out;
    UCHAR hdr[4] = {};
    if (file_ >= files_.size()) {
      zm_hex_header(out, ZFIN, hdr);
      send(out);
      return;
    }
    const Offered& f = files_[file_];
    hdr[ZF0] = f.resume ? ZCRESUM : ZCBIN;
    zm_bin_header(out, ZFILE, hdr, true);
    std::string info = f.name + '\0' +
                       (f.info.empty() ? std::to_string(f.data.size()) + " 0 100644 0 " +
                                             std::to_string(files_.size() - file_)
                                       : f.info) +
                       '\0';
    zm_subpacket(out, reinterpret_cast<const UCHAR*>(info.data()), info.size(), ZCRCW, true);
    send(out);
  }

  void send_data(ULONG pos) {
    const std::string& data = files_[file_].data;
    UCHAR hdr[4];
    zm_set_pos(hdr, pos);
    ZOut out;
    zm_bin_header(out, ZDATA, hdr, true);
    send(out);
    for (std::size_t at = pos;;) {
      const std::size_t n = std::min<std::size_t>(1024, data.size() - at);
      const bool last = at + n == data.size();
      out.len = 0;
      zm_subpacket(out, reinterpret_cast<const UCHAR*>(data.data()) + at, n, last ? ZCRCE : ZCRCG,
                   true);
      std::string wire(reinterpret_cast<const char*>(out.bytes), out.len);
      if (subpackets_ == damage_subpacket) wire[wire.size() / 2] ^= 0x21;
      if (subpackets_ == cancel_after) {
        if (cancels) port_.send(std::string(reinterpret_cast<const char*>(zm_cancel_sequence), 16));
        return;
      }
      ++subpackets_;
      port_.send(wire);
      at += n;
      if (last) break;
    }
    out.len = 0;
    zm_set_pos(hdr, static_cast<ULONG>(data.size()));
    zm_bin_header(out, ZEOF, hdr, true);
    send(out);
    sending_ = true;
  }

  void answer(int type, ULONG pos) {
    if (type == ZRINIT) {
      if (sending_) ++file_, sending_ = false;
      offer_next();
    } else if (type == ZRPOS) {
      send_data(pos);
    } else if (type == ZSKIP) {
      ++file_;
      offer_next();
    } else if (type == ZFIN) {
      port_.send("OO");
    }
  }

  FakePort& port_;
  std::vector<Offered> files_;
  std::size_t file_ = 0;
  bool sending_ = false;
  int subpackets_ = 0;
  std::string text_;
};

class ZmodemReceive : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = &open_fake_com1(p_.fake);
    zm_forget_parts();
    session_options.zmodem_resume = false;
  }
  void TearDown() override {
    stop_capture();
    (void)port_close(com_handle);
    session_options.zmodem_resume = false;
  }
  std::vector<ULONG> positions(const ScriptedSender& s, int type) {
    std::vector<ULONG> v;
    for (const Heard& h : s.heard)
      if (h.type == type) v.push_back(h.pos);
    return v;
  }
  // What reaches the capture file is what the terminal shows of the host.
  void start_capture() {
    fs::remove(dir_.path("cap.log"));
    ASSERT_FALSE(open_capture(dir_.path("cap.log").c_str()));
  }
  void stop_capture() {
    if (!capture_state.on) return;
    capture_state.file.close();
    capture_state.on = false;
  }
  std::string captured() {
    stop_capture();
    return dir_.read("cap.log");
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(ZmodemReceive, ADamagedSubpacketIsAskedForAgainFromTheLastGoodOffset) {
  const std::string a = random_bytes(10 * 1024 + 5, 1), b = random_bytes(3000, 2);
  ScriptedSender s(*port_, {{"a.bin", a}, {"b.bin", b}});
  s.damage_subpacket = 4;
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 0);
  EXPECT_EQ(dir_.read("a.bin"), a);
  EXPECT_EQ(dir_.read("b.bin"), b);
  // ZRPOS 0 for each file's start, and 4096 for the damaged fifth subpacket.
  EXPECT_EQ(positions(s, ZRPOS), (std::vector<ULONG>{0, 4096, 0}));
  const std::string zfin =
      "**\x18"
      "B08";
  EXPECT_EQ(port_->written.substr(port_->written.size() - 20, 6), zfin);
  EXPECT_NE(p_.fake.out.find("a.bin received whole: 10245 bytes"), std::string::npos);
}

// A resume goes on only with a part this run left from the same offer, and only
// with --zmodem-resume; an existing file is never written into, whatever the
// sender asks.
TEST_F(ZmodemReceive, AResumeGoesOnOnlyWithAPartThisRunLeftWhenAllowed) {
  const std::string a = random_bytes(5000, 3);
  {
    ScriptedSender cut(*port_, {{"a.bin", a}});
    cut.cancel_after = 2;
    EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 1);
  }
  ASSERT_EQ(dir_.read("a.bin.part"), a.substr(0, 2048));
  EXPECT_NE(p_.fake.out.find("a.bin.part kept as it is: 2048 of 5000 bytes, for a resume with "
                             "--zmodem-resume"),
            std::string::npos);
  {
    // Resume not allowed: the sender's ask changes nothing, the file comes anew.
    ScriptedSender again(*port_, {{"a.bin", a, true}});
    EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 0);
    EXPECT_EQ(positions(again, ZRPOS), (std::vector<ULONG>{0}));
    EXPECT_EQ(dir_.read("a.bin.1"), a);
  }
  session_options.zmodem_resume = true;
  {
    // Another length is another file: not resumed.
    ScriptedSender other(*port_, {{"a.bin", a.substr(0, 4000), true}});
    EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 0);
    EXPECT_EQ(positions(other, ZRPOS), (std::vector<ULONG>{0}));
  }
  ScriptedSender resumed(*port_, {{"a.bin", a, true}});
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 0);
  EXPECT_EQ(positions(resumed, ZRPOS), (std::vector<ULONG>{2048}));
  EXPECT_EQ(dir_.read("a.bin"), a);
  EXPECT_FALSE(fs::exists(dir_.path("a.bin.part")));
  EXPECT_NE(p_.fake.out.find("Resuming " + dir_.path() + "/a.bin at 2048 of 5000 bytes"),
            std::string::npos);
}

TEST_F(ZmodemReceive, AResumeOntoAnExistingFileGetsAFreshName) {
  session_options.zmodem_resume = true;
  const std::string a = random_bytes(5000, 3);
  const struct {
    const char* name;  // what stands in the directory
    std::string content;
  } cases[] = {{"a.bin", a.substr(0, 1234)},  // shorter: the old code wrote on
               {"a.bin.part", "a user's own"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write(c.name, c.content);
    ScriptedSender s(*port_, {{"a.bin", a, true}});
    EXPECT_EQ(zmodem_receive(dir.path().c_str()), 0);
    EXPECT_EQ(positions(s, ZRPOS), (std::vector<ULONG>{0}));
    EXPECT_EQ(dir.read(c.name), c.content);
    EXPECT_EQ(dir.read("a.bin.1"), a);
  }
}

// A file the host started by itself lands directly in the download directory,
// never hidden; the user's files there stay as they are.
TEST_F(ZmodemReceive, AHostStartedFileLandsOnlyDirectlyInTheDirectory) {
  const struct {
    const char* offered;
    const char* stored;  // "" for refused
  } cases[] = {
      {".bashrc", "bashrc"},
      {".ssh/authorized_keys2", "authorized_keys2"},
      {".config/autostart/evil.desktop", "evil.desktop"},
      {"/etc/passwd", "passwd"},
      {"../../up.bin", "up.bin"},
      {"...", ""},
      {"dir/", ""},
  };
  std::vector<Offered> files;
  for (const auto& c : cases) files.push_back({c.offered, std::string("from ") + c.offered});
  fs::create_directory(dir_.path("dl"));
  dir_.write("dl/bashrc", "mine");
  ScriptedSender s(*port_, files);
  EXPECT_EQ(zmodem_receive(dir_.path("dl").c_str(), true), 1);  // two refused
  std::size_t entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir_.path("dl"))) {
    ++entries;
    EXPECT_TRUE(e.is_regular_file()) << e.path();
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
  EXPECT_EQ(entries, 6u);
  EXPECT_EQ(dir_.read("dl/bashrc"), "mine");
  EXPECT_EQ(dir_.read("dl/bashrc.1"), "from .bashrc");
  for (const auto& c : cases) {
    if (c.stored[0] == '\0' || std::string(c.stored) == "bashrc") continue;
    EXPECT_EQ(dir_.read(std::string("dl/") + c.stored), std::string("from ") + c.offered);
    EXPECT_NE(p_.fake.out.find(std::string("The sender's name ") + c.offered + " is stored as " +
                               c.stored),
              std::string::npos)
        << c.offered;
  }
  EXPECT_NE(p_.fake.out.find("File name refused: ..."), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_.path("up.bin")));
}

TEST_F(ZmodemReceive, NamesThatBreakTheRulesAreSkippedAndTheRestArrive) {
  fs::create_directory(dir_.path("in"));
  fs::create_symlink(dir_.path(), dir_.path("in/link"));
  const std::string good = random_bytes(100, 4);
  ScriptedSender s(*port_, {{"../up.bin", "x"},
                            {"/tmp/abs.bin", "x"},
                            {"ctl\x01.bin", "x"},
                            {"link/through.bin", "x"},
                            {"good.bin", good}});
  EXPECT_EQ(zmodem_receive(dir_.path("in").c_str()), 1);  // not every file arrived
  EXPECT_EQ(positions(s, ZSKIP).size(), 4u);
  EXPECT_EQ(dir_.read("in/good.bin"), good);
  EXPECT_FALSE(fs::exists(dir_.path("up.bin")));
  EXPECT_FALSE(fs::exists(dir_.path("through.bin")));
  EXPECT_NE(p_.fake.out.find("File name refused: ../up.bin"), std::string::npos);
}

TEST_F(ZmodemReceive, AnExistingFileIsKept) {
  dir_.write("a.bin", "old");
  const std::string a = random_bytes(2000, 5);
  ScriptedSender s(*port_, {{"a.bin", a}});
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 0);
  EXPECT_EQ(dir_.read("a.bin"), "old");
  EXPECT_EQ(dir_.read("a.bin.1"), a);
  EXPECT_NE(p_.fake.out.find("a.bin exists: receiving as "), std::string::npos);
}

// A part in the way, not the name itself (someone's own a.bin.part): the part is
// kept as it was, and the line names what is there.
TEST_F(ZmodemReceive, APartInTheWayIsKeptAndNamed) {
  dir_.write("a.bin.part", "mine");
  const std::string a = random_bytes(2000, 5);
  ScriptedSender s(*port_, {{"a.bin", a}});
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 0);
  EXPECT_EQ(dir_.read("a.bin.part"), "mine");
  EXPECT_EQ(dir_.read("a.bin.1"), a);
  EXPECT_FALSE(fs::exists(dir_.path("a.bin")));
  EXPECT_NE(p_.fake.out.find("a.bin.part exists: receiving as "), std::string::npos) << p_.fake.out;
  EXPECT_EQ(p_.fake.out.find("a.bin exists"), std::string::npos) << p_.fake.out;
}

TEST_F(ZmodemReceive, EscCancelsAndKeepsWhatArrived) {
  // The sender goes quiet after three subpackets; Esc comes two seconds later.
  const std::string a = random_bytes(20 * 1024, 6);
  ScriptedSender s(*port_, {{"a.bin", a}});
  s.cancel_after = 3;
  s.cancels = false;
  p_.fake.type_key(0x1B, 1, 2000);
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 1);
  EXPECT_LE(p_.fake.now, 2000u + 100u);
  const std::string& w = port_->written;
  EXPECT_EQ(w.substr(w.size() - 16),
            std::string(reinterpret_cast<const char*>(zm_cancel_sequence), 16));
}

TEST_F(ZmodemReceive, TheSendersCancelEndsIt) {
  const std::string a = random_bytes(20 * 1024, 7);
  ScriptedSender s(*port_, {{"a.bin", a}});
  s.cancel_after = 3;
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 1);
  EXPECT_NE(p_.fake.out.find("Received CAN"), std::string::npos);
  EXPECT_NE(p_.fake.out.find("a.bin.part kept as it is: 3072 of 20480 bytes"), std::string::npos);
  EXPECT_TRUE(dir_.read("a.bin.part") == a.substr(0, 3072));
  EXPECT_FALSE(fs::exists(dir_.path("a.bin")));
}

TEST_F(ZmodemReceive, ADirectoryThatIsNotThereCancelsAtOnce) {
  EXPECT_EQ(zmodem_receive(dir_.path("missing").c_str()), 1);
  EXPECT_EQ(port_->written, std::string(reinterpret_cast<const char*>(zm_cancel_sequence), 16));
  EXPECT_NE(p_.fake.out.find("Not a directory"), std::string::npos);
  EXPECT_EQ(p_.fake.now, 0u);
}

TEST_F(ZmodemReceive, ASilentSenderIsAskedAgainEveryTenSecondsThenGivenUp) {
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 1);
  std::size_t zrinit = 0;
  for (std::size_t at = 0; (at = port_->written.find("**\x18"
                                                     "B01",
                                                     at)) != std::string::npos;
       ++at)
    ++zrinit;
  EXPECT_EQ(zrinit, static_cast<std::size_t>(ZM_MAX_ERRORS) + 1);
  EXPECT_EQ(p_.fake.now,
            static_cast<unsigned long long>(ZM_MAX_ERRORS + 1) * ZM_HEADER_TICKS * 100);
  EXPECT_NE(p_.fake.out.find("Error: timed out or too many errors"), std::string::npos);
}

// A start the host only printed (an old capture shown with cat, a ZRQINIT on
// its own) holds the terminal a few seconds at most, and nothing the host says
// meanwhile or after is lost; floods of flow control or pads are no sender.
TEST_F(ZmodemReceive, AStartWithNoSenderEndsSoonAndItsTextIsShown) {
  const struct {
    const char* name;
    std::string during;  // sent every 100 ms for 10 s
    bool captured;       // ... and all of it before the end is shown
  } cases[] = {
      {"text", "a line of the host's output\r\n", true},
      {"xon flood", std::string(4096, '\x11'), false},
      {"pad flood", std::string(4096, '*'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p_.fake.advance_to(p_.fake.now + 60000);
    const unsigned long long start = p_.fake.now;
    for (int i = 0; i < 100; ++i) port_->send_at(start + 100 * i, c.during);
    port_->send_at(start + 10000, "after\r\n");
    start_capture();
    EXPECT_EQ(zmodem_receive(dir_.path().c_str(), true), 1);
    EXPECT_LE(p_.fake.now - start, ZM_START_WAIT_MS + 200);
    EXPECT_NE(p_.fake.out.find("No ZModem sender came"), std::string::npos);
    // Whatever the receive read was no frame: it reached the capture, in order,
    // and the rest is left for the terminal.
    const std::string got = captured();
    std::string sent;
    for (int i = 0; i < 100 && sent.size() < got.size(); ++i) sent += c.during;
    EXPECT_TRUE(sent.compare(0, got.size(), got) == 0) << got.size();
    if (c.captured) {
      EXPECT_GE(got.size(), 40 * c.during.size());
    }
    EXPECT_EQ(got.size() + port_->pending(), 100 * c.during.size() + 7);
    while (port_->pending() > 0) {
      UCHAR b[4096];
      (void)port_read(com_handle, b);
    }
  }
}

// After Esc the sender's data still on the way is dropped, up to its own
// cancel; the host's prompt after that is shown and captured.
TEST_F(ZmodemReceive, AfterACancelTheSendersDataIsDroppedAndTheHostsTextShown) {
  const std::string a = random_bytes(200 * 1024, 6);
  ZOut flight;
  zm_subpacket(flight, reinterpret_cast<const UCHAR*>(a.data()) + 3072, 6000, ZCRCG, true);
  const std::string in_flight(reinterpret_cast<const char*>(flight.bytes), flight.len);
  const struct {
    const char* name;
    std::string after_cancel;
    std::string captured;
    std::size_t left;  // bytes left in the port for the terminal
  } cases[] = {
      {"sender cancels", in_flight + std::string(10, '\x18') + std::string(10, '\b') + "\r\n$ ",
       "\r\n$ ", 0},
      {"sender falls silent", in_flight, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSender s(*port_, {{"a.bin", a}});
    s.cancel_after = 3;
    s.cancels = false;
    s.on_cancel = c.after_cancel;
    p_.fake.type_key(0x1B, 1, p_.fake.now + 2000);
    start_capture();
    EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 1);
    const std::string got = captured();
    EXPECT_TRUE(got == c.captured) << got.size() << ": " << got.substr(0, 40);
    EXPECT_EQ(port_->pending(), c.left);
    fs::remove(dir_.path("a.bin.part"));
    zm_forget_parts();
  }
}

TEST_F(ZmodemReceive, ADiskFullSaysWhyAndKeepsTheTrueCount) {
  const std::string a = random_bytes(100 * 1024, 8);
  ScriptedSender s(*port_, {{"a.bin", a}});
  USHORT result;
  {
    const FileSizeLimit full_disk(40000);
    result = zmodem_receive(dir_.path().c_str());
  }
  EXPECT_EQ(result, 1);
  const std::string& out = p_.fake.out;
  EXPECT_NE(out.find("File write error: File too large; 40000 bytes of " + dir_.path() +
                     "/a.bin written"),
            std::string::npos);
  EXPECT_NE(out.find("a.bin.part kept as it is: 40000 of 102400 bytes"), std::string::npos);
  EXPECT_TRUE(dir_.read("a.bin.part") == a.substr(0, 40000));
}

// A name the sender chose is shown with its control characters made visible: it
// never reaches the terminal's parser as a control.
TEST_F(ZmodemReceive, TheSendersNamesAreShownWithControlsVisible) {
  const std::string csi8 =
      "c\x9b"
      "2J.bin";  // an 8-bit CSI: a name the rules let through
  ScriptedSender s(
      *port_, {{"e\x1b[6n\x1b[c\x1b[2J.bin", "x"}, {"tab\tnew\nline\r.bin", "y"}, {csi8, "z"}});
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 1);
  const std::string& out = p_.fake.out;
  EXPECT_NE(out.find("File name refused: e\\x1B[6n\\x1B[c\\x1B[2J.bin\r\n"), std::string::npos);
  EXPECT_NE(out.find("File name refused: tab\\x09new\\x0Aline\\x0D.bin\r\n"), std::string::npos);
  EXPECT_NE(out.find("c\\x9B2J.bin received whole"), std::string::npos);
  EXPECT_EQ(dir_.read(csi8), "z");
  for (const char ctl : {'\x1b', '\t', '\x9b'}) EXPECT_EQ(out.find(ctl), std::string::npos);
}

// The info fields after the name are taken in 64 bits, and counts past any
// batch are "not said", never an overflow.
TEST_F(ZmodemReceive, TheInfoFieldsAreTakenWhateverTheSenderPutsThere) {
  const struct {
    const char* info;
    const char* progress;  // in the progress line
  } cases[] = {
      {"5 0 100644 0 2147483647", "a.bin: 5 of 5 bytes, 0 bytes/s    "},
      {"5 0 100644 0 99999999999999999999999", "a.bin: 5 of 5 bytes, 0 bytes/s    "},
      {"5 0 100644 0 3", "a.bin: 5 of 5 bytes, 0 bytes/s, file 1 of 3"},
      {"4294968296 0 100644 0 1", "a.bin: 5 of 4294968296 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    TempDir dir;
    ScriptedSender s(*port_, {{"a.bin", "12345", false, c.info}});
    p_.fake.out.clear();
    zmodem_receive(dir.path().c_str());
    EXPECT_NE(p_.fake.out.find(c.progress), std::string::npos) << p_.fake.out;
  }
}

// A read-only file is passed over like any other name that is taken; a file
// that fails before any data leaves nothing; a file that cannot be made says why.
TEST_F(ZmodemReceive, TakenNamesFailuresAndTheirReasons) {
  dir_.write("ro.bin", "keep");
  fs::permissions(dir_.path("ro.bin"), fs::perms::owner_read);
  {
    ScriptedSender s(*port_, {{"ro.bin", "new"}, {"nodir/f.bin", "x"}});
    EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 1);
  }
  EXPECT_EQ(dir_.read("ro.bin"), "keep");
  EXPECT_EQ(dir_.read("ro.bin.1"), "new");
  EXPECT_NE(p_.fake.out.find("Error Opening file: " + dir_.path() +
                             "/nodir/f.bin\r\nNo such file or directory\r\n"),
            std::string::npos);
  // The sender ends before the first subpacket.
  ScriptedSender cut(*port_, {{"empty.bin", random_bytes(5000, 9)}});
  cut.cancel_after = 0;
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 1);
  EXPECT_FALSE(fs::exists(dir_.path("empty.bin")));
  EXPECT_FALSE(fs::exists(dir_.path("empty.bin.part")));
}

TEST_F(ZmodemReceive, EveryFreeNameTakenSaysSo) {
  for (int i = 0; i <= ZM_MAX_FREE_NAME; ++i)
    dir_.write(i == 0 ? "t.bin" : "t.bin." + std::to_string(i), "");
  ScriptedSender s(*port_, {{"t.bin", "x"}});
  EXPECT_EQ(zmodem_receive(dir_.path().c_str()), 1);
  EXPECT_NE(p_.fake.out.find("Error Opening file: " + dir_.path() +
                             "/t.bin\r\nEvery free name up to .999 is taken\r\n"),
            std::string::npos);
}

// A part of 4 GiB or more cannot be resumed: a position on the wire has 32 bits.
// Below that the whole size is kept, never cut to 32 bits.
TEST(ZmodemTarget, APartIsResumedAtItsWholeSizeOrNotAtAll) {
  const struct {
    unsigned long long size;
    bool resumed;
  } cases[] = {{3ULL << 30, true}, {(1ULL << 32) + 100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    zm_forget_parts();
    const std::string d = dir.path() + "/";
    const unsigned long long length = c.size + 5000;
    ZTarget t;
    ASSERT_EQ(zm_open_target(d.c_str(), "big.bin", length, true, &t), ZTargetKind::fresh);
    ASSERT_FALSE(t.file.resize(c.size));  // sparse
    t.file.close();
    ASSERT_FALSE(zm_end_target(&t, false, c.size, length));
    const ZTargetKind k = zm_open_target(d.c_str(), "big.bin", length, true, &t);
    EXPECT_EQ(k == ZTargetKind::resumed, c.resumed);
    EXPECT_EQ(t.offset, c.resumed ? c.size : 0);
    EXPECT_EQ(t.too_far, !c.resumed);
    t.file.close();
  }
}

}  // namespace
