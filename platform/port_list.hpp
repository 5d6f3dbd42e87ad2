// The serial ports present on this machine, for the port listing.
#pragma once

#include <string>
#include <vector>

#include "platform/seam/os2_types.hpp"

struct PORTINFO {
  char szPath[256];   // the device: /dev/ttyUSB0
  char szById[256];   // its /dev/serial/by-id name, "" when none
  char szDriver[64];  // the kernel driver, "" when none is known
  char szUsb[192];    // USB vendor:product and names, "" for other devices
  UCHAR fPseudo;      // 1 for a pseudo-terminal
  ULONG ulHolderPid;  // the process that holds it, 0 when none is seen
  // A pseudo-terminal's maker (the program on its master side: socat, qemu) and
  // the session it is the controlling terminal of (a shell), with their PIDs;
  // "" and 0 when none is seen.
  char szMaker[64];
  ULONG ulMakerPid;
  char szSession[64];
  ULONG ulSessionPid;
};

// Fills list with up to max ports, serial ports first and then pseudo-terminals
// (see survey_ports in platform/linux/port_survey.hpp), and stores how many in
// *count. Opens no device. Returns 0. Any thread.
USHORT DosEnumPorts(PORTINFO* list, USHORT max, USHORT* count);

// A serial device that can be picked by when it appeared: a USB serial terminal
// (ttyUSBn, ttyACMn) or a terminal that a link in a named directory leads to.
struct ArrivedPort {
  std::string path;      // /dev/ttyUSB0, or the link
  std::string by_id;     // its /dev/serial/by-id link, "" when none
  long long changed_ns;  // when its node (the link) last changed: when it appeared
};

// Those present now, in name order, the links of link_dir ("" for none) last.
// Opens no device. Any thread.
std::vector<ArrivedPort> DosSurveyArrived(const std::string& link_dir);

// Where DosSurveyArrived and the names by identity (id:PART, a by-id part) look
// instead of /sys and /dev (tests); "" for those. Main thread.
void DosSetSurveyRoots(const std::string& sys_root, const std::string& dev_root);
