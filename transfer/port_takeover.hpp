// The port while a file transfer owns it: the transfer's own settings put on (8N1,
// DTR and RTS as they are without flow control, a write and a read time-out of the
// transfer's choosing, reads that return as soon as anything arrived), the read
// mode switched as the transfer goes, and the saved settings given back at the end.
#pragma once
#include <optional>

#include "line/shared_state.hpp"
#include "platform/port_takeover.hpp"
#include "platform/seam/os2_types.hpp"

// Takes com_handle over into t: the transfer's timing, 8N1, no flow control.
// Keyboard thread, port_owner held.
void take_port_over(std::optional<PortTakeover>& t, const PortTiming& timing) REQUIRES(port_owner);

// Gives t's saved settings back and ends it; a refusal prints
// "\r\nDevIOCtl 53h Error: %x\r\n" (the timing or the flow control) or
// "\r\nDevIOCtl 42h Error: %x\r\n" (the format), with the system's error number.
// Nothing when t holds no take-over. Keyboard thread.
void give_port_back(std::optional<PortTakeover>& t);
