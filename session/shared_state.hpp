// The process-wide handles and locks, created by the start-up and used by every
// module that touches the port, the capture file or the port lock.
#pragma once
#include "platform/file.hpp"
#include "platform/seam/os2_types.hpp"
#include "platform/sync.hpp"

extern HFILE com_handle;   // the open serial port
extern File capture_file;  // the capture file; open while capture_on is 1
extern USHORT capture_on;

// One-shot signal: set at start-up, cleared by the keyboard thread to end the run.
extern Event exit_sem;
// The lock over the port's input (taken without a time limit).
extern FairMutex port_sem;
// Set while an asynchronous port write is pending.
extern Event upload_sem;
