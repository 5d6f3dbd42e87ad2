// The process-wide handles and semaphores, created by the start-up and used by
// every module that touches the port, the capture file or the port lock.
#pragma once
#include "platform/dos_kernel.hpp"
#include "platform/port_owner.hpp"
#include "platform/seam/os2_types.hpp"
#include "platform/serial_port.hpp"

extern PortHandle com_handle;  // the open serial port; its writes need no owner

// The port's owner (see platform/port_owner.hpp) and what it guards beside the
// port's input: the capture file, and the receive path's buffer
// (receive/receive_loop.cpp).
extern PortOwner port_owner;
// The capture file; valid while capture_on is 1.
extern HFILE capture_handle GUARDED_BY(port_owner);
extern USHORT capture_on GUARDED_BY(port_owner);
extern TID receive_tid;
extern TID transmit_tid;

// One-shot signal: set at start-up, cleared by the keyboard thread to end the run.
extern RAMSEM exit_sem_storage;
// Set while an asynchronous port write is pending.
extern RAMSEM upload_sem_storage;
inline const HSEM exit_sem = &exit_sem_storage;
// The port owner's semaphore, for tests that look whether the port is owned.
inline const HSEM port_sem = port_owner.sem();
inline const HSEM upload_sem = &upload_sem_storage;
