// Ports named by path, wide bit rates, the reasons an open fails, and the rule
// that a node is judged a terminal before it is ever opened read-write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/linux/custom_rate.hpp"
#include "platform/linux/port_survey.hpp"
#include "platform/linux/tty_device.hpp"
#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/start_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// The handle stays PortHandle::NONE unless open_port_as fills it in, so a test reads *rc before it
// uses the result. Tests that expect a failure drop the handle and look at *rc alone.
PortHandle open_port(const std::string& name, std::error_code* rc) {
  PortHandle h = PortHandle::NONE;
  *rc = open_port_as(name.c_str(), &h);
  return h;
}

TEST(PortPaths, APathOrASymlinkToTheDeviceOpensItCaseKept) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  std::filesystem::create_symlink(pty.slave_path(), dir.path("MyLink"));
  // The relative name ./MyLink resolves only from inside the temp dir, so this comes before the
  // loop.
  dir.enter();
  // Three names for one device. Each pass closes its port before the next opens, since a device
  // still held is refused as busy. Text read at the master shows that the name led to this very
  // terminal.
  for (const std::string& name : {pty.slave_path(), dir.path("MyLink"), std::string("./MyLink")}) {
    SCOPED_TRACE(name);
    std::error_code rc;
    const PortHandle h = open_port(name, &rc);
    ASSERT_FALSE(rc);
    EXPECT_FALSE(write_text(h, "via").error);
    EXPECT_EQ(pty.receive(5000, 3), "via");
    (void)port_close(h);
  }
  std::error_code rc;
  open_port("./mylink", &rc);  // a path keeps its case: no such entry
  EXPECT_EQ(rc, std::errc::no_such_file_or_directory);
}

TEST(PortRates, WideRatesAreSetAndReadBackFromTheDevice) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  std::error_code rc;
  const PortHandle h = open_port(pty.slave_path(), &rc);
  ASSERT_FALSE(rc);
  // These rates are only checked for being accepted; the table below also reads each rate back.
  for (std::uint32_t bps : {110, 300, 1200, 2400, 4800, 9600, 19200}) {
    EXPECT_FALSE(port_set_rate(h, bps)) << bps;
  }
  const struct {
    ULONG rate;
    const char* stty;  // as stty shows it; "" for a rate termios has no name for
  } cases[] = {{115200, "speed 115200 baud"},
               {460800, "speed 460800 baud"},
               {1000000, "speed 1000000 baud"},
               {4000000, "speed 4000000 baud"},
               {115201, ""},
               {250000, ""}};
  // Each rate is looked at from outside the port, by stty and by get_custom_rate. 115201 and
  // 250000 have no termios constant, so they rest on get_custom_rate alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_FALSE(port_set_rate(h, c.rate));
    if (c.stty[0] != '\0') {
      EXPECT_NE(command_output("stty -F " + pty.slave_path()).find(c.stty), std::string::npos);
    }
    // A second descriptor that bypasses the port layer, so the rate comes from the device and not
    // from something the port remembers. O_NOCTTY stops the terminal from becoming the test's
    // controlling terminal, and O_NONBLOCK stops the open from waiting for a carrier.
    const int fd = ::open(pty.slave_path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    unsigned long kept = 0;
    EXPECT_EQ(get_custom_rate(fd, &kept), 0);
    EXPECT_EQ(kept, c.rate);
    ::close(fd);
  }
  // Zero is refused as a bad argument, not passed on: to termios a speed of zero means hang up.
  EXPECT_EQ(port_set_rate(h, 0), std::errc::invalid_argument);
  (void)port_close(h);
}

TEST(PortFailures, EachReasonIsNotedWithTheDevice) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  dir.write("plain", "x");
  std::error_code rc;
  // Stays open until the loop is done, because the last case needs the device in use. It is opened
  // by port_name() and tried again by slave_path(), so the clash has to be found whichever name is
  // used.
  const PortHandle held = open_port(pty.port_name(), &rc);
  ASSERT_FALSE(rc);
  const struct {
    std::string name;
    std::errc rc;
    PortFailureKind kind;
    // The path the failure reports, which can differ from the name asked for: "NULL" is reported
    // as /dev/null, while "NO-SUCH", which leads to no device, comes back as it was typed.
    std::string path;
  } cases[] = {
      {dir.path("no-such"), std::errc::no_such_file_or_directory, PortFailureKind::NO_DEVICE,
       dir.path("no-such")},
      {"NO-SUCH", std::errc::no_such_file_or_directory, PortFailureKind::NO_DEVICE, "NO-SUCH"},
      {dir.path("plain"), std::errc::inappropriate_io_control_operation,
       PortFailureKind::NOT_TERMINAL, dir.path("plain")},
      {dir.path(), std::errc::inappropriate_io_control_operation, PortFailureKind::NOT_TERMINAL,
       dir.path()},
      {"NULL", std::errc::inappropriate_io_control_operation, PortFailureKind::NOT_TERMINAL,
       "/dev/null"},
      {"/dev/zero", std::errc::inappropriate_io_control_operation, PortFailureKind::NOT_TERMINAL,
       "/dev/zero"},
      {pty.slave_path(), std::errc::device_or_resource_busy, PortFailureKind::IN_USE,
       pty.slave_path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_port(c.name, &rc);
    EXPECT_EQ(rc, c.rc);
    // Read straight after the open it describes, as the next pass brings a failure of its own.
    const PortFailure& f = port_failure();
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.path, c.path);
  }
  (void)port_close(held);
}

// A reader of a FIFO sees a hang-up only once a writer has come and gone, which
// shows whether the name was ever opened for writing.
TEST(PortFailures, ANodeThatIsNoTerminalIsNeverOpenedReadWrite) {
  TempDir dir;
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened before the port code touches the name, so that a writer's visit would be noticed.
  // O_NONBLOCK lets the open succeed with no writer present; without it the test would block here.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::error_code rc;
  open_port(fifo, &rc);
  EXPECT_EQ(rc, std::errc::inappropriate_io_control_operation);
  pollfd p = {reader, POLLIN, 0};
  // A zero timeout asks for the state right now. Had open_port opened the FIFO read-write and
  // closed it again, the hang-up would make this return 1.
  ASSERT_EQ(::poll(&p, 1, 0), 0) << "the FIFO was opened for writing";
  // The detector works: a writer that comes and goes is seen.
  ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  // poll reports POLLHUP although only POLLIN was asked for. The non-blocking writer above could
  // open the FIFO only because the reader is still there.
  ASSERT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
  ::close(reader);
}

TEST(TtyDevices, JudgedByDriverAndDeviceNumber) {
  // Laid out like /proc/tty/drivers: driver name, node, major, then one minor or a range of
  // minors, and the type.
  const std::string drivers =
      "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
      "serial               /dev/ttyS       4 64-111 serial\n"
      "usbserial            /dev/ttyUSB   188 0-511 serial\n"
      "pty_slave            /dev/pts      136 0-1048575 pty:slave\n";
  // Both ends of a range belong to it: with 4 64-111, minors 64 and 111 match while 63 and 112 do
  // not. The /dev/tty row has the single minor 0, so 5:0 matches and 5:1 does not.
  const struct {
    unsigned major, minor;
    bool tty;
  } cases[] = {{4, 64, true},   {4, 111, true}, {4, 63, false},
               {4, 112, false}, {188, 0, true}, {5, 0, true},
               {5, 1, false},   {136, 7, true}, {10, 130, false} /* a watchdog */,
               {1, 3, false} /* /dev/null */};
  for (const auto& c : cases)
    EXPECT_EQ(tty_drivers_cover(drivers, c.major, c.minor), c.tty) << c.major << ":" << c.minor;

  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  struct stat st {};
  ASSERT_EQ(::stat(pty.slave_path().c_str(), &st), 0);
  // st_rdev is the number of the device the node stands for; st_dev would be that of the file
  // system holding the node. The answer is compared as a number, 1 for a terminal and 0 for
  // another device.
  EXPECT_EQ(is_tty_device(st.st_rdev), 1);
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_EQ(is_tty_device(st.st_rdev), 0);
}

TEST(PortSurvey, ListsAPtyAndTheProgramThatLocksIt) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TempDir dir;
  // Surveys afresh on each call, so a later call sees the new holder. A terminal that is not
  // listed gives an empty SurveyedPort, and the path check then fails plainly.
  auto find = [&] {
    for (const SurveyedPort& p : survey_ports())
      if (p.path == pty.slave_path()) return p;
    return SurveyedPort{};
  };
  SurveyedPort p = find();
  EXPECT_EQ(p.path, pty.slave_path());
  EXPECT_TRUE(p.pseudo);
  EXPECT_EQ(p.holder, 0u);  // this test has it open, but nobody has locked it

  // flock(1) takes the lock itself, under its own process id.
  const std::string cmd =
      "flock " + pty.slave_path() + " sleep 30 >/dev/null 2>&1 & echo $! > " + dir.path("pid");
  // The trailing & lets the shell return at once, while the echo runs in the foreground, so the
  // pid file is written by the time this call is over.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const unsigned long pid = std::stoul(dir.read("pid"));
  // The pid is known before flock has surely taken the lock, so this waits for a holder to appear,
  // for at most 100 pauses of 50 ms, about 5 seconds.
  for (int i = 0; i < 100 && device_holder(pty.slave_path(), false) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(device_holder(pty.slave_path(), false), pid);
  EXPECT_EQ(find().holder, pid);
  std::system(("kill " + std::to_string(pid)).c_str());
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A small sysfs and /dev: a USB adapter behind a serial-core port device, a UART
// placeholder with no hardware, and a virtual console.
TEST(PortSurvey, ReadsDriverUsbIdsAndByIdNameFromSysfs) {
  TempDir dir;
  const fs::path sys = dir.path("sys"), dev = dir.path("dev");
  const fs::path usb = sys / "devices/pci0/usb1/1-1";
  // The terminal sits two levels below the USB device, under its interface 1-1:1.0. The ids are
  // written at the device, so they are found only by climbing from the port.
  const fs::path port = usb / "1-1:1.0/ttyUSB0";
  fs::create_directories(port / "tty/ttyUSB0");
  fs::create_directories(sys / "bus/usb-serial/drivers/ftdi_sio");
  fs::create_directories(sys / "bus/serial-base/drivers/port");
  fs::create_directories(sys / "devices/platform/serial8250/serial8250:0/serial8250:0.1");
  fs::create_directories(sys / "class/tty/ttyS1");
  fs::create_directories(sys / "class/tty/tty0");
  fs::create_directories(dev / "serial/by-id");
  // Written with a newline, as sysfs gives its values; the expected usb text below has none.
  dir.write("sys/devices/pci0/usb1/1-1/idVendor", "0403\n");
  dir.write("sys/devices/pci0/usb1/1-1/idProduct", "6001\n");
  dir.write("sys/devices/pci0/usb1/1-1/manufacturer", "FTDI\n");
  dir.write("sys/devices/pci0/usb1/1-1/product", "FT232R USB UART\n");
  // The expected driver name, ftdi_sio, is the last part of this link's target.
  fs::create_directory_symlink(sys / "bus/usb-serial/drivers/ftdi_sio", port / "driver");
  fs::create_directory_symlink(port / "tty/ttyUSB0", sys / "class/tty/ttyUSB0");
  fs::create_directory_symlink(port, port / "tty/ttyUSB0/device");
  const fs::path placeholder = sys / "devices/platform/serial8250/serial8250:0/serial8250:0.1";
  // The placeholder's nearest driver link leads to one called port, which is not the name expected
  // once the UART has hardware.
  fs::create_directory_symlink(sys / "bus/serial-base/drivers/port", placeholder / "driver");
  fs::create_directory_symlink(placeholder, sys / "class/tty/ttyS1/device");
  dir.write("sys/class/tty/ttyS1/type", "0\n");
  // Empty plain files stand in for the device nodes, so this survey has to work without opening a
  // terminal.
  for (const char* node : {"ttyUSB0", "ttyS1", "tty0"}) dir.write("dev/" + std::string(node), "");
  // The target is relative to by-id: two levels up is dev, which gives dev/ttyUSB0. The survey
  // reports the link's own path, not its target.
  fs::create_symlink("../../ttyUSB0", dev / "serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0");

  const std::vector<SurveyedPort> found = survey_ports(sys.string(), dev.string());
  ASSERT_EQ(found.size(), 1u);  // the placeholder and the console are left out
  EXPECT_EQ(found[0].path, (dev / "ttyUSB0").string());
  EXPECT_EQ(found[0].by_id, (dev / "serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0").string());
  EXPECT_EQ(found[0].driver, "ftdi_sio");
  EXPECT_EQ(found[0].usb, "0403:6001 FTDI FT232R USB UART");
  EXPECT_FALSE(found[0].pseudo);

  // A UART with hardware, whose driver sits above the serial-core port device.
  dir.write("sys/class/tty/ttyS1/type", "4\n");
  fs::create_directories(sys / "bus/platform/drivers/serial8250");
  // The link is added one level above the port device, whose own driver link still says port. The
  // name expected below is this upper one.
  fs::create_directory_symlink(sys / "bus/platform/drivers/serial8250",
                               sys / "devices/platform/serial8250/serial8250:0/driver");
  const std::vector<SurveyedPort> again = survey_ports(sys.string(), dev.string());
  ASSERT_EQ(again.size(), 2u);
  // The fixed indexes rely on ttyS1 being listed ahead of ttyUSB0.
  EXPECT_EQ(again[0].path, (dev / "ttyS1").string());
  EXPECT_EQ(again[0].driver, "serial8250");
  EXPECT_EQ(again[0].usb, "");

  // Directories that do not exist give an empty list, not an exception.
  EXPECT_TRUE(survey_ports(dir.path("none"), dir.path("none")).empty());
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A USB adapter in a small sysfs and /dev, under the terminal name given.
void plug_usb(const TempDir& dir, const std::string& tty, const std::string& bus_port,
              const std::string& serial) {
  const fs::path sys = dir.path("sys");
  const fs::path usb = sys / "devices/pci0/usb1" / bus_port;
  // For ttyUSB0 on bus port 1-1 this is sys/devices/pci0/usb1/1-1/1-1:1.0/ttyUSB0.
  const fs::path port = usb / (bus_port + ":1.0") / tty;
  fs::create_directories(port / "tty" / tty);
  fs::create_directories(sys / "class/tty");
  fs::create_directories(dir.path("dev"));
  const std::string at = "sys/devices/pci0/usb1/" + bus_port;
  dir.write(at + "/idVendor", "0403\n");
  dir.write(at + "/idProduct", "6001\n");
  dir.write(at + "/product", "FT232R USB UART\n");
  // With an empty serial no file is written, like an adapter that has none.
  if (!serial.empty()) dir.write(at + "/serial", serial + "\n");
  // Creating a link that exists throws, so a terminal name must be unplugged before it is plugged
  // in again.
  fs::create_directory_symlink(port / "tty" / tty, sys / "class/tty" / tty);
  fs::create_directory_symlink(port, port / "tty" / tty / "device");
  dir.write("dev/" + tty, "");
}

// Undoes plug_usb and needs the same tty and bus_port. remove_all deletes links without following
// them, so the device link that points back up the tree does no harm. The class link lies outside
// that tree and is removed by itself.
void unplug_usb(const TempDir& dir, const std::string& tty, const std::string& bus_port) {
  fs::remove_all(dir.path("sys/devices/pci0/usb1/" + bus_port));
  fs::remove(dir.path("sys/class/tty/" + tty));
  fs::remove(dir.path("dev/" + tty));
}

TEST(UsbIdentity, NamesFindTheDeviceUnderWhateverNameItHasNow) {
  // The prefix is taken in either case, and each id must be four hex digits: 60011 has five and
  // zz03 is not hex. The serial may be left out, but not left empty after a colon. Where ok is
  // false the last three columns are unused.
  struct NameCase {
    const char* name;
    bool ok;
    const char* vid;
    const char* pid;
    const char* serial;
  } names[] = {{"usb:0403:6001", true, "0403", "6001", ""},
               {"USB:0403:6001:A50285BI", true, "0403", "6001", "A50285BI"},
               {"usb:0403:60011", false, "", "", ""},
               {"usb:0403", false, "", "", ""},
               {"usb:0403:6001:", false, "", "", ""},
               {"usb:zz03:6001", false, "", "", ""}};
  for (const auto& c : names) {
    UsbName u;
    EXPECT_EQ(c.ok, parse_usb_name(c.name, &u)) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(c.vid, u.vid);
    EXPECT_EQ(c.pid, u.pid);
    EXPECT_EQ(c.serial, u.serial);
  }

  TempDir dir;
  const std::string sys = dir.path("sys"), dev = dir.path("dev");
  plug_usb(dir, "ttyUSB0", "1-1", "A50285BI");
  // An empty serial matches any adapter with these ids; a serial given must match as well.
  UsbName any{"0403", "6001", ""}, this_one{"0403", "6001", "A50285BI"};
  EXPECT_EQ(find_usb_ports(any, sys, dev), std::vector<std::string>{dev + "/ttyUSB0"});
  // plug_usb writes no manufacturer, so the product follows the ids directly and the serial comes
  // last.
  EXPECT_EQ(survey_ports(sys, dev).at(0).usb, "0403:6001 FT232R USB UART serial A50285BI");
  // Pulled out while ttyUSB0 was held, it comes back as ttyUSB1: found there.
  unplug_usb(dir, "ttyUSB0", "1-1");
  EXPECT_TRUE(find_usb_ports(this_one, sys, dev).empty());
  plug_usb(dir, "ttyUSB1", "1-1", "A50285BI");
  EXPECT_EQ(find_usb_ports(this_one, sys, dev), std::vector<std::string>{dev + "/ttyUSB1"});
  // A second adapter of the same kind: the serial tells them apart.
  plug_usb(dir, "ttyUSB0", "1-2", "B7");
  // Without a serial both adapters match, and the caller is given the two to choose from.
  EXPECT_EQ(find_usb_ports(any, sys, dev).size(), 2u);
  EXPECT_EQ(find_usb_ports(this_one, sys, dev), std::vector<std::string>{dev + "/ttyUSB1"});
  EXPECT_EQ(find_usb_ports(UsbName{"0403", "6001", "B7"}, sys, dev),
            std::vector<std::string>{dev + "/ttyUSB0"});

  // On this machine, a device no one has plugged in: the start says so.
  const ProgramRun r = run_on_terminal(dir, "usb:1d6b:fffe:NOSUCH");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "\nError opening port\nusb:1d6b:fffe:NOSUCH: no USB serial device with this "
            "identity is plugged in\n");
}

}  // namespace
