// The port while a file transfer owns it: its settings saved, the transfer's own
// put on (8N1, DTR and RTS on without handshaking, a write and a read time-out of
// the transfer's choosing, reads that wait), the read mode switched as the
// transfer goes, and the saved settings given back at the end.
#pragma once
#include "platform/seam/os2_types.hpp"

struct PortTakeover {
  DCBINFO saved_dcb;
  LINECONTROL saved_line_control;
  DCBINFO dcb;  // the transfer's own, as last put on the port
};

// Saves com_handle's settings into t and puts the transfer's on: write_timeout
// and read_timeout in hundredths, reads that wait (MODE_WAIT_READ_TIMEOUT), 8N1.
// Keyboard thread, port_sem held.
void take_port_over(PortTakeover& t, USHORT write_timeout, USHORT read_timeout);

// Switches the transfer's reads to mode (MODE_WAIT_READ_TIMEOUT or
// MODE_NOWAIT_READ_TIMEOUT); asks the port only when it changes. Keyboard thread.
void set_takeover_read_mode(PortTakeover& t, UCHAR mode);

// Puts the saved settings back; a refusal prints "\r\nDevIOCtl 53h Error: %x\r\n"
// (the control block) or "\r\nDevIOCtl 42h Error: %x\r\n" (the line format).
// Keyboard thread.
void give_port_back(const PortTakeover& t);
