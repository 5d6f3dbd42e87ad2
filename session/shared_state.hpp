// The process-wide handles and semaphores, created by the start-up and used by
// every module that touches the port, the capture file or the port lock.
#pragma once
#include "platform/dos_kernel.hpp"
#include "platform/seam/os2_types.hpp"

extern HFILE com_handle;      // the open serial port
extern HFILE capture_handle;  // the capture file; valid while capture_on is 1
extern USHORT capture_on;
extern TID receive_tid;
extern TID transmit_tid;

// One-shot signal: set at start-up, cleared by the keyboard thread to end the run.
extern RAMSEM exit_sem_storage;
// The lock over the port's input (requested without a time limit).
extern RAMSEM port_sem_storage;
// Set while an asynchronous port write is pending.
extern RAMSEM upload_sem_storage;
inline const HSEM exit_sem = &exit_sem_storage;
inline const HSEM port_sem = &port_sem_storage;
inline const HSEM upload_sem = &upload_sem_storage;
