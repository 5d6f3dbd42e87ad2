// The watch over the port's device: the terminal says when the device has gone
// (a USB adapter pulled out, the other side of a pseudo-terminal closed, a network
// port's connection dropped), reopens it by the same name once it is there again,
// with the same settings, and says that too.
#pragma once
#include "platform/seam/os2_types.hpp"

// Called by the receive thread after each round's read, holding port_sem, with
// the read's result. A failed read whose port reports the device gone starts the
// lost state: "\r\nPort lost: waiting for NAME ...\r\n" on standard output (NAME
// as the platform names the device). While lost, each call tries to reopen the
// port; once that succeeds, "\r\nPort back\r\n" and the lost state ends. Each
// change redraws the status line. Returns true while the port is lost.
bool watch_port(USHORT read_rc);

// True while the receive thread has the port as lost. Any thread.
bool port_is_lost();

// Asks the port now whether its device has gone (the status byte's gone bit), for
// commands that read or write the port while the receive thread waits. Any thread.
bool port_gone();

// Forgets the lost state (start-up, tests).
void port_watch_reset();
