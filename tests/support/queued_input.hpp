// A read by a command that holds the port while the receive thread, idle, waits
// for input on the same port without the lock (port_wait_input), as it does when
// a command key takes the port.
#pragma once
#include <functional>
#include <string>

#include "platform/serial_port.hpp"

// Runs rounds of: a second thread waits for input on h (and, once told something
// is there, waits behind the lock it cannot have, reading nothing); the far end
// sends one byte (send, called on a third thread); this thread reads it with a
// read of up to 3 s. Returns the longest of those reads in milliseconds, or
// -1 when one of them did not bring its byte. Sets h's timing.
long slowest_read_beside_a_waiting_thread(PortHandle h,
                                          const std::function<void(const std::string&)>& send,
                                          int rounds);
