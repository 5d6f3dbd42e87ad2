// The port's handle and its lock, set up by the start-up and used by every module
// that touches the port.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"
#include "platform/sync.hpp"

// The stack block the start-up takes for each of its two threads (the threads
// themselves run on stacks of the system's size).
inline constexpr std::size_t THREAD_STACK_SIZE = 2048;

extern HFILE com_handle;  // the open serial port

// The lock over the port's input (taken without a time limit).
extern FairMutex port_sem;
