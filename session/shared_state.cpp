#include "session/shared_state.hpp"

HFILE com_handle = 0;
HFILE capture_handle = 0;
USHORT capture_on = 0;
Event exit_sem;
FairMutex port_sem;
Event upload_sem;
