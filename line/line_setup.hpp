// Programs the freshly opened port for terminal use.
#pragma once
#include "platform/seam/os2_types.hpp"
#include "platform/serial_port.hpp"

// Sets the bit rate, the character format (parity 'N', 'O', 'E', 'M' or 'S', 5-8 data bits, 1 or
// 2 stop bits), DTR and RTS on, the flow control of session_options.flow (options/session_options)
// and the terminal's timing (TERMINAL_TIMING: one-second time-outs, reads that return as soon as
// anything arrived) on com_handle, in that order. Returns 0; 1 after the first request that fails,
// having printed its message
// ("\nBitrate error" on standard error, then a line naming the device and why it refused the rate,
// without a line end; "Line characteristics error" (then a line naming the device and what it
// refused, "/dev/pts/3: the device does not take 7 data bits or even parity (it keeps 8N1)", where
// the platform noted it), "Modem control error" or "Device control block error" (the flow control
// or the timing) with a line end on standard output). Main thread, before the workers exist.
USHORT setup_line(ULONG bit_rate, char parity, SHORT data_bits, SHORT stop_bits);

// The line as the last setup_line that succeeded left it.
extern LineSettings line_settings;
