// Devices named by a part of their /dev/serial/by-id name, followed to whatever
// terminal the name leads to after the device went, and the survey --auto picks
// from: all on a fake /dev and /sys tree whose by-id links lead to real
// pseudo-terminals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/port_survey.hpp"
#include "platform/port_list.hpp"
#include "platform/testing/pty_pair.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* FIRST = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
constexpr const char* SECOND = "usb-FTDI_FT232R_USB_UART_B7-if00-port0";

// A fake /dev (and /sys) that the names by identity look in while it lives.
struct FakeTree {
  TempDir dir;
  FakeTree() {
    fs::create_directories(dir.path("dev/serial/by-id"));
    fs::create_directories(dir.path("sys/class/tty"));
    set_port_survey_roots(dir.path("sys"), dir.path("dev"));
  }
  ~FakeTree() { set_port_survey_roots("", ""); }
  std::string by_id(const std::string& name) const { return dir.path("dev/serial/by-id/" + name); }
  // The by-id link made (again) to lead to target, as udev makes it.
  void link(const std::string& name, const std::string& target) const {
    fs::remove(by_id(name));
    fs::create_symlink(target, by_id(name));
  }
};

PortHandle open_port(const std::string& name, std::error_code* rc) {
  PortHandle h = PortHandle::NONE;
  *rc = open_port_as(name.c_str(), &h);
  return h;
}

bool reaches(PortHandle h, PtyPair& far, const std::string& text) {
  return !write_text(h, text).error && far.receive(5000, text.size()) == text;
}

TEST(DeviceIdentity, APartOfAByIdNameOpensItsDeviceAndAnAmbiguousPartIsRefusedWithTheNames) {
  FakeTree tree;
  PtyPair a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  tree.link(FIRST, a.slave_path());
  tree.link(SECOND, b.slave_path());
  // Two links of one device (two names for one interface) are one device.
  tree.link("usb-FTDI_Z_B7-alias", b.slave_path());

  struct Case {
    const char* name;
    PtyPair* far;
  } opens[] = {{"id:A50285BI", &a}, {"id:ft232r_usb_uart_b7", &b}, {"A50285BI", &a}};
  for (const Case& c : opens) {
    SCOPED_TRACE(c.name);
    std::error_code rc;
    const PortHandle h = open_port(c.name, &rc);
    ASSERT_FALSE(rc);
    EXPECT_TRUE(reaches(h, *c.far, "via"));
    (void)port_close(h);
  }

  std::error_code rc;
  open_port("id:FTDI", &rc);
  EXPECT_TRUE(rc);
  const PortFailure& why = port_failure();
  EXPECT_EQ(why.reason_text(),
            std::string("2 devices' by-id names hold it: ") + FIRST + " " + SECOND);
  EXPECT_FALSE(a.slave_held_by_other());
  EXPECT_FALSE(b.slave_held_by_other());

  open_port("id:NOSUCH", &rc);
  EXPECT_EQ(rc, std::errc::no_such_file_or_directory);
  open_port("NOSUCH", &rc);  // a plain name no by-id name holds: still no such device
  EXPECT_EQ(rc, std::errc::no_such_file_or_directory);
}

// The device pulled out and plugged in again comes back as another terminal
// (ttyUSB0 as ttyUSB1): its by-id link, made again, leads there, and both a
// part of that name and the link's own path find it.
TEST(DeviceIdentity, ALostDeviceIsReopenedWhereItsByIdNameLeadsNow) {
  FakeTree tree;
  for (const std::string& name : {std::string("id:A50285BI"), tree.by_id(FIRST)}) {
    SCOPED_TRACE(name);
    auto first = std::make_unique<PtyPair>();
    ASSERT_TRUE(first->ok());
    tree.link(FIRST, first->slave_path());
    std::error_code rc;
    const PortHandle h = open_port(name, &rc);
    ASSERT_FALSE(rc);
    ASSERT_TRUE(reaches(h, *first, "one"));
    first->close_master();
    first->close_slave();
    char buf[16];
    (void)read_chars(h, buf, sizeof buf);
    const PortStatus status = port_status(h).value;
    ASSERT_TRUE(status.gone);
    fs::remove(tree.by_id(FIRST));  // udev takes the link away with the device
    EXPECT_TRUE(port_reopen(h));

    PtyPair second;  // the same device, another terminal
    ASSERT_TRUE(second.ok());
    tree.link(FIRST, second.slave_path());
    first.reset();
    EXPECT_FALSE(port_reopen(h));
    EXPECT_TRUE(reaches(h, second, "two"));
    (void)port_close(h);
  }
}

// Opened by its plain name (here the pseudo-terminal's own node, whose sysfs
// entry the fake tree makes a USB adapter's), the adapter is looked for by its
// serial after a loss and found under the name it comes back as.
TEST(DeviceIdentity, AnAdapterOpenedByItsPlainNameIsReopenedByItsSerialUnderItsNewName) {
  FakeTree tree;
  auto first = std::make_unique<PtyPair>();
  ASSERT_TRUE(first->ok());
  const std::string usb = "sys/devices/usb1/1-1";
  fs::create_directories(tree.dir.path(usb + "/1-1:1.0/ttyUSB0"));
  fs::create_directories(tree.dir.path(usb + "/1-1:1.0/ttyUSB1"));
  tree.dir.write(usb + "/idVendor", "0403\n");
  tree.dir.write(usb + "/idProduct", "6001\n");
  tree.dir.write(usb + "/serial", "A50285BI\n");
  struct stat node {};
  ASSERT_EQ(::stat(first->slave_path().c_str(), &node), 0);
  const std::string char_entry = "sys/dev/char/" + std::to_string(major(node.st_rdev)) + ":" +
                                 std::to_string(minor(node.st_rdev));
  fs::create_directories(tree.dir.path(char_entry));
  fs::create_directory_symlink(tree.dir.path(usb + "/1-1:1.0/ttyUSB0"),
                               tree.dir.path(char_entry + "/device"));
  ASSERT_EQ(usb_identity_of(node.st_rdev), "usb:0403:6001:A50285BI");

  std::error_code rc;
  const PortHandle h = open_port(first->slave_path(), &rc);
  ASSERT_FALSE(rc);
  ASSERT_TRUE(reaches(h, *first, "one"));
  first->close_master();
  first->close_slave();
  char buf[16];
  (void)read_chars(h, buf, sizeof buf);
  const PortStatus status = port_status(h).value;
  ASSERT_TRUE(status.gone);
  fs::remove_all(tree.dir.path(char_entry));
  EXPECT_EQ(port_reopen(h), std::errc::no_such_file_or_directory);  // not plugged in again yet

  PtyPair second;  // plugged in again: ttyUSB1 now
  ASSERT_TRUE(second.ok());
  fs::create_directories(tree.dir.path("sys/class/tty/ttyUSB1"));
  fs::create_directory_symlink(tree.dir.path(usb + "/1-1:1.0/ttyUSB1"),
                               tree.dir.path("sys/class/tty/ttyUSB1/device"));
  fs::create_symlink(second.slave_path(), tree.dir.path("dev/ttyUSB1"));
  first.reset();
  EXPECT_FALSE(port_reopen(h));
  EXPECT_TRUE(reaches(h, second, "two"));
  (void)port_close(h);
}

// A USB serial terminal as the kernel shows it: its node in dev and its class
// entry with a device in sys.
void plug(const FakeTree& tree, const std::string& tty) {
  fs::create_directories(tree.dir.path("sys/class/tty/" + tty + "/device"));
  tree.dir.write("dev/" + tty, "");
}

long long changed_ns(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
}

// Touches path until its change time is past after's (the file system's clock
// may be coarse): a node made later than another.
void make_later_than(const std::string& path, const std::string& after) {
  while (changed_ns(path) <= changed_ns(after)) ::chmod(path.c_str(), 0644);
}

TEST(DeviceIdentity, TheSurveyFindsUsbSerialTerminalsAndLinkedTerminalsWithWhenTheyAppeared) {
  FakeTree tree;
  plug(tree, "ttyUSB1");
  plug(tree, "ttyACM0");
  plug(tree, "ttyS0");                                             // no USB serial terminal
  fs::create_directories(tree.dir.path("sys/class/tty/ttyUSB7"));  // no device behind it
  make_later_than(tree.dir.path("dev/ttyUSB1"), tree.dir.path("dev/ttyACM0"));
  tree.link(SECOND, tree.dir.path("dev/ttyUSB1"));
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const std::string links = tree.dir.path("links");
  fs::create_directories(links);
  fs::create_symlink(pty.slave_path(), links + "/vm");
  fs::create_symlink(links + "/nothing", links + "/dangling");  // a link whose terminal went

  const std::vector<ArrivedPort> found = survey_arrived_ports(links);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].path, tree.dir.path("dev/ttyACM0"));
  EXPECT_EQ(found[1].path, tree.dir.path("dev/ttyUSB1"));
  EXPECT_EQ(found[1].by_id, tree.by_id(SECOND));
  EXPECT_GT(found[1].changed_ns, found[0].changed_ns);
  EXPECT_EQ(found[2].path, links + "/vm");
  EXPECT_EQ(found[2].changed_ns, changed_ns(links + "/vm"));
  EXPECT_EQ(survey_arrived_ports("").size(), 2u);
}

}  // namespace
