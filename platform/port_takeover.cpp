/*
 * Gives a port a command's timing, flow control and format, and puts the saved ones back at
 * give_back or destruction.
 */
#include "platform/port_takeover.hpp"

PortTakeover::PortTakeover(PortHandle port, const PortUse& use)
    : port_(port),
      use_(use),
      saved_timing_(port_timing(port).value),
      saved_line_(port_line(port).value) {
  // A refusal here shows in the command's own reads and writes; what matters is
  // that the saved settings go back.
  put_timing();
  if (use_.flow && *use_.flow != saved_line_.flow) (void)port_set_flow(port_, *use_.flow);
  if (use_.format) (void)port_set_format(port_, *use_.format);
}

PortTakeover::~PortTakeover() {
  (void)give_back();
}

void PortTakeover::put_timing() {
  (void)port_set_timing(port_, use_.timing);
}

void PortTakeover::set_read_mode(ReadMode mode) {
  // An unchanged mode needs no call to the port.
  if (use_.timing.read_mode == mode) return;
  use_.timing.read_mode = mode;
  put_timing();
}

void PortTakeover::set_read_timeout(Millis timeout) {
  if (use_.timing.read_timeout == timeout) return;
  use_.timing.read_timeout = timeout;
  put_timing();
}

PortGivenBack PortTakeover::give_back() {
  // The destructor comes here again after an explicit call and must not overwrite settings made
  // since.
  if (given_back_) return {};
  given_back_ = true;
  PortGivenBack back;
  // Flow goes back only once the timing has, so control keeps the first error; the format is tried
  // regardless.
  back.control = port_set_timing(port_, saved_timing_);
  if (!back.control && use_.flow && *use_.flow != saved_line_.flow)
    back.control = port_set_flow(port_, saved_line_.flow);
  if (use_.format) back.format = port_set_format(port_, saved_line_.format);
  return back;
}
