/*
 * Defines the single storage behind the shared handles, thread ids and semaphore pointers.
 */
#include "session/shared_state.hpp"

HFILE com_handle = 0;
HFILE capture_handle = 0;
USHORT capture_on = 0;
TID receive_tid = 0;
TID transmit_tid = 0;
RAMSEM exit_sem_storage;
RAMSEM port_sem_storage;
RAMSEM upload_sem_storage;
