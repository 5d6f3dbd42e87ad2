/*
 * Keeps a transfer's hold on the port in an optional, filled on taking over and emptied on giving
 * back.
 */
#include "transfer/port_takeover.hpp"

#include "line/shared_state.hpp"
#include "platform/console_print.hpp"

void take_port_over(std::optional<PortTakeover>& t, const PortTiming& timing) {
  t.reset();
  t.emplace(com_handle, transfer_use(timing));
}

void give_port_back(std::optional<PortTakeover>& t) {
  if (!t) return;
  // Copied out first, so both errors outlive the reset.
  const PortGivenBack back = t->give_back();
  t.reset();
  if (back.control)
    out_printf("\r\nDevIOCtl 53h Error: %x\r\n", static_cast<unsigned>(back.control.value()));
  if (back.format)
    out_printf("\r\nDevIOCtl 42h Error: %x\r\n", static_cast<unsigned>(back.format.value()));
}
