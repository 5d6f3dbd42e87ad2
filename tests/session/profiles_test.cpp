// The configuration file: good and malformed files, the choice of port and
// settings, and the precedence of the command line over a profile over the
// defaults.
#include "session/profiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "options/host_options.hpp"
#include "options/session_options.hpp"
#include "platform/fake/fake_backend.hpp"
#include "session/auto_connect.hpp"
#include "session/options.hpp"
#include "tests/support/param_name.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_options();
    reset_session_options();
  }
  void TearDown() override {
    reset_options();
    reset_session_options();
  }
  // Reads text as the configuration file; the reason of a failure is kept.
  USHORT read(const std::string& text) {
    dir_.write("config", text);
    return read_profile_file(dir_.path("config"), &file_, reason_, sizeof reason_);
  }
  std::string reason() const { return reason_; }
  FakePlatform p_;
  TempDir dir_;
  ProfileFile file_;
  char reason_[256] = "";
};

struct BadFile {
  const char* name;
  std::string text;
  int line;
  const char* why;
};

class MalformedFile : public Profiles, public ::testing::WithParamInterface<BadFile> {};

TEST_P(MalformedFile, NamesTheFileTheLineAndWhy) {
  const BadFile& c = GetParam();
  EXPECT_EQ(read(c.text), 1);
  EXPECT_EQ(reason(), dir_.path("config") + ":" + std::to_string(c.line) + ": " + c.why);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedFile,
    ::testing::Values(
        BadFile{"NoEquals", "[board]\nport = COM1\njust words\n", 3,
                "not a setting (NAME = VALUE) nor a [section]"},
        BadFile{"UnclosedSection", "# c\n[board\nport = x\n", 2,
                "not a setting (NAME = VALUE) nor a [section]"},
        BadFile{"UnknownSetting", "[default]\nflow = rts\nspeed = 9600\n", 3,
                "unknown setting: speed"},
        BadFile{"HelpIsNoSetting", "help = yes\n", 1, "unknown setting: help"},
        BadFile{"BadSettings", "[b]\nport = COM1\nsettings = 9600,X,8,1\n", 3,
                "settings: parity: X"},
        BadFile{"EmptyPort", "[b]\nport =\n", 2, "port: empty"},
        BadFile{"FirstOfTwoErrors", "[b]\nbogus = 1\nalso bad\n", 2, "unknown setting: bogus"},
        // A line the parser cannot hold whole: its tail is no setting.
        BadFile{"LongComment", "# " + std::string(240, 'x') + " echo = yes\n", 1,
                "longer than 199 characters"},
        BadFile{"LongLineLater",
                "[b]\nport = COM1\ncapture = " + std::string(200, 'c') + "\r\nalso bad\n", 3,
                "longer than 199 characters"},
        BadFile{"CtrlZ", "flow = rts\n\x1A\nbogus = 1\n", 2,
                "a Ctrl-Z byte (0x1A), which is no text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Profiles, AMissingFileIsAnEmptyOneAndAGoodFileReadsWhole) {
  EXPECT_EQ(read_profile_file(dir_.path("none"), &file_, reason_, sizeof reason_), 0);
  EXPECT_TRUE(file_.sections.empty());
  ASSERT_EQ(read("; comment\nflow = xon\n[default]\nenter = crlf\n\n[board]\r\n"
                 "port = /dev/serial/by-id/usb-FTDI_A5-if00-port0\r\n"
                 "settings = 9600,E,7,1\nlf-crlf = yes\n[router]\nport = rfc2217://lab:2217\n"),
            0)
      << reason();
  ASSERT_EQ(file_.sections.size(), 3u);
  EXPECT_EQ(file_.sections[0].name, "default");
  EXPECT_EQ(file_.sections[0].entries.size(), 2u);  // before the section, and in it
  EXPECT_EQ(file_.sections[1].entries[2].key, "lf-crlf");
  EXPECT_EQ(file_.sections[1].entries[2].line, 9);
}

// The longest line the parser holds is read whole, with its line end of either kind.
TEST_F(Profiles, ALineOfTheLongestLengthReadsWhole) {
  const std::string name(199 - std::string("capture = ").size(), 'c');
  ASSERT_EQ(read("[b]\ncapture = " + name + "\r\nport = COM1\ncapture = " + name + "\n"), 0)
      << reason();
  ASSERT_EQ(file_.sections.size(), 1u);
  ASSERT_EQ(file_.sections[0].entries.size(), 3u);
  EXPECT_EQ(file_.sections[0].entries[0].value, name);
  EXPECT_EQ(file_.sections[0].entries[1].line, 3);
  EXPECT_EQ(file_.sections[0].entries[2].value, name);
}

// Only a name that is not there is no file.
TEST_F(Profiles, AFileThatCannotBeLookedUpIsTold) {
  std::filesystem::create_symlink("config", dir_.path("config"));
  EXPECT_EQ(read_profile_file(dir_.path("config"), &file_, reason_, sizeof reason_), 2);
  EXPECT_EQ(reason(), dir_.path("config") + ": cannot be read (Too many levels of symbolic links)");
}

TEST_F(Profiles, PortWithoutSettingsTakesTheDefaultsOrTheFactoryOnes) {
  SessionChoice choice;
  ASSERT_EQ(read(""), 0);
  ASSERT_EQ(choose_session(file_, "/dev/pts/7", &choice, reason_, sizeof reason_), 0);
  EXPECT_EQ(choice.port_arg, "/dev/pts/7:115200,N,8,1");
  ASSERT_EQ(choose_session(file_, "COM2:2400,E,7,1", &choice, reason_, sizeof reason_), 0);
  EXPECT_EQ(choice.port_arg, "COM2:2400,E,7,1");
  ASSERT_EQ(read("settings = 9600,N,8,2\n"), 0);
  ASSERT_EQ(choose_session(file_, "rfc2217://lab:2217", &choice, reason_, sizeof reason_), 0);
  EXPECT_EQ(choice.port_arg, "rfc2217://lab:2217:9600,N,8,2");
}

TEST_F(Profiles, PortArgumentsTellWhetherTheyHoldSettings) {
  struct Case {
    const char* arg;
    bool has;
  } cases[] = {{"COM1", false},
               {"COM1:9600,N,8,1", true},
               {"COM1:9600", true},  // malformed, and told so by the parser
               {"/dev/ttyUSB0", false},
               {"/dev/ttyUSB0:115200,N,8,1", true},
               {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", false},
               {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:9600,N,8,1", true},
               {"rfc2217://lab:2217", false},
               {"rfc2217://lab:2217:9600,N,8,1", true},
               {"tcp://[::1]:4000", false},
               {"tcp://[::1]:4000:9600,N,8,1", true},
               {"unix:/run/vm.sock", false},
               {"unix:/run/vm.sock:9600,N,8,1", true},
               {"unix:///run/vm.sock", false},
               {"unix:///run/vm.sock:115200", true},
               {"usb:0403:6001", false},
               {"usb:0403:6001:A50285BI", false},
               {"usb:0403:6001:115200", false},  // a serial: settings need their commas
               {"usb:0403:6001:A50285BI:9600,N,8,1", true},
               {"id:FTDI_A50285BI", false},
               {"id:FTDI_A50285BI:9600,N,8,1", true}};
  for (const auto& c : cases) EXPECT_EQ(port_has_settings(c.arg), c.has) << c.arg;
}

TEST_F(Profiles, CommandLineOverProfileOverDefaults) {
  ASSERT_EQ(read("[default]\nflow = xon\nenter = lf\nbackspace = del\nsettings = 9600,N,8,1\n"
                 "[board]\nport = /dev/ttyACM0\nflow = rts\nlf-crlf = yes\n"
                 "capture = board-%Y%m%d.log\n"),
            0)
      << reason();
  // The command line gave --enter=crlf.
  char a0[] = "larkpin", a1[] = "--enter=crlf", a2[] = "board";
  char* argv[] = {a0, a1, a2};
  int first = 0;
  ASSERT_EQ(take_options(3, argv, &first, reason_, sizeof reason_), 0);
  p_.fake.local_start_ms = 1766620800000LL;  // 2025-12-25 00:00 local
  SessionChoice choice;
  ASSERT_EQ(choose_session(file_, argv[first], &choice, reason_, sizeof reason_), 0) << reason();
  EXPECT_EQ(choice.port_arg, "/dev/ttyACM0:9600,N,8,1");
  EXPECT_EQ(choice.capture, "board-20251225.log");
  EXPECT_EQ(session_options.flow, FlowControl::RTS_CTS);  // the profile over the defaults
  EXPECT_EQ(session_options.enter, EnterSends::CR_LF);    // the command line over both
  EXPECT_TRUE(session_options.lf_crlf);
  EXPECT_TRUE(session_options.backspace_del);  // a default the profile left
}

TEST_F(Profiles, AValueAnOptionRefusesOrAProfileWithoutPortStopsTheStart) {
  ASSERT_EQ(read("[a]\nport = COM1\nflow = sideways\n[b]\necho = yes\n"), 0);
  SessionChoice choice;
  EXPECT_EQ(choose_session(file_, "a", &choice, reason_, sizeof reason_), 1);
  EXPECT_EQ(reason(), dir_.path("config") + ":3: flow: value not accepted: sideways");
  EXPECT_EQ(choose_session(file_, "b", &choice, reason_, sizeof reason_), 1);
  EXPECT_EQ(reason(), dir_.path("config") + ":5: profile b has no port");
}

// A profile whose auto key picks the device needs no port; one that names a port
// as well keeps it (the start refuses the pair); the defaults alone are the
// session of a command line with --auto and no port.
TEST_F(Profiles, AProfileThatPicksItsDeviceNeedsNoPort) {
  ASSERT_EQ(read("[default]\nsettings = 9600,E,7,1\n[board]\nauto = latest\n"
                 "[both]\nauto = new\nport = COM1\n[plain]\necho = yes\n"),
            0)
      << reason();
  SessionChoice choice;
  ASSERT_EQ(choose_session(file_, "board", &choice, reason_, sizeof reason_), 0) << reason();
  EXPECT_TRUE(choice.auto_port);
  EXPECT_EQ(choice.port_arg, std::string(AUTO_PORT_NAME) + ":9600,E,7,1");
  EXPECT_EQ(auto_pick(), AutoPick::LATEST);
  ASSERT_EQ(choose_session(file_, "both", &choice, reason_, sizeof reason_), 0) << reason();
  EXPECT_FALSE(choice.auto_port);
  EXPECT_EQ(choice.port_arg, "COM1:9600,E,7,1");
  ASSERT_EQ(choose_session(file_, DEFAULT_SECTION, &choice, reason_, sizeof reason_), 0);
  EXPECT_TRUE(choice.auto_port);
  reset_options();  // without --auto a profile still needs its port
  EXPECT_EQ(choose_session(file_, "plain", &choice, reason_, sizeof reason_), 1);
  EXPECT_EQ(take_setting("auto", "sometime"), 2);
}

TEST_F(Profiles, FlagsTakeYesAndNo) {
  EXPECT_EQ(take_setting("echo", "no"), 0);
  EXPECT_FALSE(session_options.echo);
  EXPECT_EQ(take_setting("echo", "yes"), 0);
  EXPECT_TRUE(session_options.echo);
  EXPECT_EQ(take_setting("echo", "maybe"), 2);
  EXPECT_EQ(take_setting("timestamp", "delta"), 0);
  EXPECT_EQ(session_options.timestamps, TimestampMode::SINCE_START);
  EXPECT_EQ(take_setting("timestamp", "true"), 0);
  EXPECT_EQ(session_options.timestamps, TimestampMode::TIME_OF_DAY);
  EXPECT_EQ(take_setting("version", "yes"), 1);
  EXPECT_EQ(take_setting("scrollback", "500"), 0);  // any long option of the table
}

// The screen's size is a profile key too: a fixed size, or back to auto.
TEST_F(Profiles, TheScreenSizeIsAKey) {
  EXPECT_TRUE(session_options.size.follow_terminal);  // auto by default
  EXPECT_EQ(take_setting("size", "132x43"), 0);
  EXPECT_FALSE(session_options.size.follow_terminal);
  EXPECT_EQ(session_options.size.cols, 132);
  EXPECT_EQ(session_options.size.rows, 43);
  EXPECT_NE(take_setting("size", "20x10"), 0);
  EXPECT_EQ(session_options.size.cols, 132);  // a refused value changes nothing
  EXPECT_EQ(take_setting("size", "auto"), 0);
  EXPECT_TRUE(session_options.size.follow_terminal);
}

}  // namespace
