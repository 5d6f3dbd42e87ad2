// The fake serial device most tests start from.
#pragma once
#include "platform/fake/fake_backend.hpp"

// Adds COM1 to fake and opens it as com_handle with the terminal line settings.
// The caller closes com_handle.
FakePort& open_fake_com1(FakeBackend& fake);

// Puts com_handle back at the end of a scope that opens ports of its own.
struct KeepComHandle {
  KeepComHandle();
  ~KeepComHandle();
  KeepComHandle(const KeepComHandle&) = delete;
  KeepComHandle& operator=(const KeepComHandle&) = delete;

 private:
  unsigned short saved_;
};
