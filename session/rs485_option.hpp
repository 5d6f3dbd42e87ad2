// --rs485[=rts-on-send|rts-after-send,delay-before=MS,delay-after=MS,rx-during-tx]:
// the port's driver in RS-485 half-duplex mode, set once the port is open.
#pragma once

#include "platform/seam/os2_types.hpp"
#include "platform/seam/port_types.hpp"

inline constexpr unsigned RS485_DELAY_MAX_MS = 1000;

// Takes the option's value (null or empty: RTS on while sending, no delays):
// comma-separated words, each at most once in effect, the last of
// rts-on-send/rts-after-send winning; delays 0 to RS485_DELAY_MAX_MS. False for
// an unknown word or a bad delay.
bool take_rs485_option(const char* value);
// True when --rs485 was given; *mode is then what it asked.
bool rs485_asked(Rs485Mode* mode);
void reset_rs485_option();

// Sets the mode asked (if any) on com_handle. Returns 0, or 1 after printing
// "RS-485 error" and the driver's refusal ("/dev/pts/3: the driver has no RS-485
// mode (Inappropriate ioctl for device)"). Start-up, before the console opens.
int apply_rs485();
