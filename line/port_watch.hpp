// The watch over the port's device: the terminal says when the device has gone
// (a USB adapter pulled out, the other side of a pseudo-terminal closed, a network
// port's connection dropped), reopens it by the same name once it is there again,
// with the same settings, and says that too.
#pragma once
#include <system_error>

#include "platform/seam/os2_types.hpp"

// Called by the receive thread after each round's read, holding port_owner, with
// the read's result. A failed read whose port reports the device gone starts the
// lost state: "\r\nPort lost: waiting for NAME ...\r\n" on standard output (NAME
// as the platform names the device), and the status line is redrawn. Returns
// true while the port is lost.
bool watch_port(std::error_code read_error);

// Called by the receive thread at the start of each round, without port_owner.
// While the port is lost it tries to reopen it, still without port_owner, so the
// keyboard's commands (Alt-X) never wait for a reconnect; a failed try pauses a
// second and returns true (the round reads nothing). Once the reopen succeeds it
// takes port_owner to say "\r\nPort back\r\n", redraws the status line and
// returns false, so the round reads at once. Returns false when not lost. A
// reopen refused because the name now leads to another line is said once under
// port_owner: a pseudo-terminal named by its own node "\r\nPort gone for good: the
// pseudo-terminal PATH closed, and its number goes to the next terminal made; it
// is not opened again\r\n" (and no further tries are made), a terminal a session
// has taken "\r\nNot reopened: PATH is now the terminal of process PID\r\n"
// (and the tries go on).
bool reopen_lost_port();

// How many times the port has come back after a loss. Any thread.
unsigned long port_returns();

// fn (null: none) is called as the port is found lost, on the receive thread:
// a reader of the received bytes above this layer (receive/received_tap) looks
// again. Any thread.
void port_watch_on_change(void (*fn)());

// True while the receive thread has the port as lost. Any thread.
bool port_is_lost();

// Asks the port now whether its device has gone (the status byte's gone bit), for
// commands that read or write the port while the receive thread waits. Any thread.
bool port_gone();

// Forgets the lost state (start-up, tests).
void port_watch_reset();
