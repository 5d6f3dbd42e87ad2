// The device --auto takes: the newest for latest, the first one not there at
// the start (or made again since) for new, and the name it is opened by.
#include "session/auto_connect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AutoConnect, LatestTakesTheNewestAndNewTheFirstNotThereAtTheStart) {
  const ArrivedPort usb0{"/dev/ttyUSB0", "", 100}, acm0{"/dev/ttyACM0", "", 300},
      usb1{"/dev/ttyUSB1", "/dev/serial/by-id/usb-FTDI_X-if00-port0", 200},
      link_again{"/tmp/links/vm", "", 400}, link_before{"/tmp/links/vm", "", 50};
  struct Case {
    const char* what;
    AutoPick pick;
    std::vector<ArrivedPort> now, before;
    const char* chosen;  // null: none
  } cases[] = {
      {"latest: the newest", AutoPick::LATEST, {usb0, acm0, usb1}, {}, "/dev/ttyACM0"},
      {"latest: none there", AutoPick::LATEST, {}, {}, nullptr},
      {"new: nothing came", AutoPick::NEW, {usb0, acm0}, {usb0, acm0}, nullptr},
      {"new: the one that came", AutoPick::NEW, {usb0, usb1, acm0}, {usb0, acm0}, "/dev/ttyUSB1"},
      {"new: older than the rest, still new", AutoPick::NEW, {usb0, acm0}, {acm0}, "/dev/ttyUSB0"},
      {"new: a link made again", AutoPick::NEW, {link_again}, {link_before}, "/tmp/links/vm"},
      {"new: one that went is no new one", AutoPick::NEW, {acm0}, {usb0, acm0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ArrivedPort* got = pick_arrived(c.pick, c.now, c.before);
    if (c.chosen == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->path, c.chosen);
    }
  }
  // Opened by its by-id link, so a reopen finds it under another ttyUSBn.
  EXPECT_EQ(arrived_port_name(usb1), "/dev/serial/by-id/usb-FTDI_X-if00-port0");
  EXPECT_EQ(arrived_port_name(usb0), "/dev/ttyUSB0");
}

}  // namespace
