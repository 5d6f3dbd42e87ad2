#include "line/shared_state.hpp"

HFILE com_handle = 0;
HFILE capture_handle = 0;
USHORT capture_on = 0;
RAMSEM port_sem_storage;
