// Compiled, not run, by the thread-safety build: the capture is the port owner's,
// so touching it compiles only under a PortOwnership (LARKPIN_OWNED), and a
// touch without one is refused by -Wthread-safety.
#include "receive/capture_file.hpp"

void stop_capturing() {
#ifdef LARKPIN_OWNED
  PortOwnership own(port_owner);
#endif
  capture_state.on = false;
}
