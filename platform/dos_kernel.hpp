// Memory segments for the windows' save areas.
//
// Threads: thread.hpp; events and mutexes: sync.hpp; time: clock.hpp.
#pragma once

#include "platform/seam/os2_types.hpp"

// Allocates a zeroed block of size bytes (0 means 65536) into *seg. Returns 0 or
// ERROR_NOT_ENOUGH_MEMORY. DosFreeSeg releases a block made here. Any thread.
USHORT DosAllocSeg(USHORT size, void** seg, USHORT flags);
USHORT DosFreeSeg(void* seg);
