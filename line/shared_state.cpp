#include "line/shared_state.hpp"

HFILE com_handle = 0;
FairMutex port_sem;
