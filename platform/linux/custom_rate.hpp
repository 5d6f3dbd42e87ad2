// Bit rates that termios has no name for, through the kernel's termios2 records.
//
// Kept apart from linux_port.cpp because the kernel's termios headers and the C
// library's cannot be included in one file.
#pragma once

// Sets both directions of the terminal fd to rate bit/s as an arbitrary rate and
// reads back what the driver kept into *actual (the driver may round or refuse
// silently). Returns 0, or the errno of the request that failed. Any thread; the
// caller serialises changes to the same fd.
int set_custom_rate(int fd, unsigned long rate, unsigned long* actual);

// Reads the output rate the driver keeps for fd (whatever way it was set) into
// *rate. Returns 0 or the errno of the request. Any thread.
int get_custom_rate(int fd, unsigned long* rate);
