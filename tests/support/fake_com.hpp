// The fake serial device most tests start from.
#pragma once
#include "platform/fake/fake_backend.hpp"
#include "platform/serial_port.hpp"

// Adds COM1 to fake and opens it as com_handle with the terminal line settings.
// The caller closes com_handle.
FakePort& open_fake_com1(FakeBackend& fake);

// The flow control of each flow request the device was given, in order.
std::vector<Flow> flows_asked(const FakePort& port);

// Puts com_handle back at the end of a scope that opens ports of its own.
struct KeepComHandle {
  KeepComHandle();
  ~KeepComHandle();
  KeepComHandle(const KeepComHandle&) = delete;
  KeepComHandle& operator=(const KeepComHandle&) = delete;

 private:
  PortHandle saved_;
};

// Opens name as a port into *handle (left as it was on failure), as the start-up
// does; the open's error.
std::error_code open_port_as(const char* name, PortHandle* handle);

// A plain read (as the port's timing says) into n chars at buf.
[[nodiscard]] IoResult read_chars(PortHandle port, char* buf, std::size_t n);
// A plain write of text.
[[nodiscard]] IoResult write_text(PortHandle port, std::string_view text);
