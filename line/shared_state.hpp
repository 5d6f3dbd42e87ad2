// The port's handle and its lock, set up by the start-up and used by every module
// that touches the port.
#pragma once
#include <cstddef>

#include "platform/dos_kernel.hpp"
#include "platform/seam/os2_types.hpp"

// The stack each of the program's threads is given.
inline constexpr std::size_t THREAD_STACK_SIZE = 2048;

extern HFILE com_handle;  // the open serial port

// The lock over the port's input (requested without a time limit).
extern RAMSEM port_sem_storage;
inline const HSEM port_sem = &port_sem_storage;
