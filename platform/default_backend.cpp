#include "platform/linux/linux_backend.hpp"
#include "platform/seam/backend.hpp"

// The operations run on Linux unless a test installed another backend.
Backend& backend() {
  Backend* b = installed_backend();
  return b ? *b : linux_backend();
}
