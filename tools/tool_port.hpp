// What the transfer tools do before a transfer: open the port as Larkpin does,
// set its line, and send the transfer's lines to the screen model, as in Larkpin,
// not out as one system call each.
#pragma once
#include <cstdio>

#include "core/line_setup.hpp"
#include "core/shared_state.hpp"
#include "platform/dos_port.hpp"
#include "platform/linux/linux_backend.hpp"

// Opens name into com_handle at rate bit/s, 8N1. False, having said so on
// stderr, when the port does not open.
inline bool open_tool_port(const char* name, ULONG rate) {
  USHORT action;
  if (DosOpen(name, &com_handle, &action, 0, 0, 1, 0x12, 0) != 0) {
    std::fprintf(stderr, "cannot open %s\n", name);
    return false;
  }
  setup_line(rate, 'N', 8, 1);
  linux_backend().console_active = true;
  return true;
}
