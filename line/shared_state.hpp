// The port's handle and its owner, set up by the start-up and used by every module
// that touches the port.
#pragma once
#include <cstddef>

#include "platform/port_owner.hpp"
#include "platform/seam/os2_types.hpp"
#include "platform/serial_port.hpp"

// The stack block the start-up takes for each of its two threads (the threads
// themselves run on stacks of the system's size).
inline constexpr std::size_t THREAD_STACK_SIZE = 2048;

extern PortHandle com_handle;  // the open serial port; its writes need no owner

// The port's owner (see platform/port_owner.hpp). What it guards beside the
// port's input is declared GUARDED_BY(port_owner) where it is kept: the capture
// (receive/capture_file.hpp) and the receive path's buffers
// (receive/receive_loop.cpp).
extern PortOwner port_owner;
// The same, under the name tests know it by.
inline PortOwner& port_sem = port_owner;
