/*
 * Sets up the fake COM1 behind the global com_handle and wraps the port calls for tests. The port
 * is opened first, since the line setup acts on the open handle, and the request log is emptied
 * last.
 */
#include "tests/support/fake_com.hpp"

#include "line/key_sender.hpp"
#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "receive/receive_loop.hpp"

FakePort& open_fake_com1(FakeBackend& fake) {
  FakePort& port = fake.add_port("COM1");
  com_handle = port_open("COM1").value;
  setup_line(9600, 'N', 8, 1);
  typed_keys_reset();  // no key left waiting by a test before
  echo_look_reset();   // nor a host's echo seen by one
  // Drops the requests made by opening and setup, so a test finds only those it caused.
  port.requests.clear();
  return port;
}

std::vector<Flow> flows_asked(const FakePort& port) {
  std::vector<Flow> flows;
  for (const FakePort::Request& r : port.requests)
    if (r.ask == FakePort::Ask::FLOW) flows.push_back(r.flow);
  return flows;
}

KeepComHandle::KeepComHandle() : saved_(com_handle) {}
// Only the handle's value is put back; ports opened in the scope are the test's to close.
KeepComHandle::~KeepComHandle() {
  com_handle = saved_;
}

std::error_code open_port_as(const char* name, PortHandle* handle) {
  const PortResult<PortHandle> opened = port_open(name);
  if (!opened.error) *handle = opened.value;
  return opened.error;
}

IoResult read_chars(PortHandle port, char* buf, std::size_t n) {
  return port_read(port, {reinterpret_cast<std::uint8_t*>(buf), n});
}

IoResult write_text(PortHandle port, std::string_view text) {
  return port_write(port, bytes_of(text));
}
