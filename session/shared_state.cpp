#include "session/shared_state.hpp"

HFILE com_handle = 0;
File capture_file;
USHORT capture_on = 0;
Event exit_sem;
FairMutex port_sem;
Event upload_sem;
