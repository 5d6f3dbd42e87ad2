#include "line/shared_state.hpp"

HFILE com_handle = 0;
RAMSEM port_sem_storage;
