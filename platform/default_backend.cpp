#include "platform/linux/linux_backend.hpp"
#include "platform/net/net_port.hpp"
#include "platform/seam/backend.hpp"
#include "platform/seam/port_schemes.hpp"

namespace {
// Names with a scheme (rfc2217://, tcp://) are ports on a serial server.
const bool net_ports_known = (set_scheme_port_opener(&open_net_port), true);
}  // namespace

// The operations run on Linux unless a test installed another backend.
Backend& backend() {
  Backend* b = installed_backend();
  return b ? *b : linux_backend();
}
