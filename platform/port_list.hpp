// The serial ports present on this machine, for the port listing.
#pragma once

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
