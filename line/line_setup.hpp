// Programs the freshly opened port for terminal use.
#pragma once
#include "platform/seam/os2_types.hpp"

// The device control block of terminal operation: one-second time-outs, DTR and
// RTS held on, no flow control, reads that return as soon as anything arrived.
extern const DCBINFO terminal_dcb;

// Sets the bit rate (300, 1200, 2400, 4800, 9600 and 19200 through the classic
// 16-bit request, any other through the 32-bit one), the character format (parity 'N', 'O', 'E',
// 'M' or 'S', 5-8 data bits, 1 or 2 stop bits), DTR and RTS on, and terminal_dcb with the flow
// control of session_options.flow (options/session_options) on com_handle, in
// that order. Returns 0; 1 after the first request that fails, having printed its message
// ("\nBitrate error" on standard error, then a line naming the device and why it refused the rate,
// without a line end; "Line characteristics error" (then a line naming the device and what it
// refused, "/dev/pts/3: the device does not take 7 data bits or even parity (it keeps 8N1)", where
// the platform noted it), "Modem control error" or "Device control block error" with a line end on
// standard output). Main thread, before the workers exist.
USHORT setup_line(ULONG bit_rate, char parity, SHORT data_bits, SHORT stop_bits);

// The line as the last setup_line that succeeded left it.
struct LineSettings {
  ULONG bit_rate;
  char parity;
  SHORT data_bits;
  SHORT stop_bits;
};
extern LineSettings line_settings;
