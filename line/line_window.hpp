// Alt-L: the line window over the open port. Its fields are the bit rate,
// parity, data bits, stop bits and flow control; its single keys act on the line
// at once: B sends a BREAK, D and R toggle DTR and RTS, P pulses both low (a
// board's reset), E (or Enter, Tab, Down) edits the fields, Esc closes. In the
// fields Up and Down move, Enter applies them through the start's line set-up
// and Esc drops the edits. A field is typed afresh; left empty it keeps its value.
#pragma once
#include <cstddef>

#include "line/shared_state.hpp"
#include "platform/seam/os2_types.hpp"

// The window's text fields, for tests: the values being edited.
struct LineFields {
  char rate[12];  // edited 8 wide
  char parity[2];
  char data_bits[2];
  char stop_bits[2];
  char flow[5];
};

// Applies fields to the port as the start does (setup_line with their flow
// control). A field that does not parse changes nothing and returns 1 with why
// in message ("parity: X", "flow: sideways"); a set-up the port refuses prints
// the set-up's message, puts the old settings back and returns 2. On success the
// status line shows the new settings; returns 0. Keyboard thread, port_owner held.
USHORT apply_line_fields(const LineFields& fields, char* message, std::size_t n)
    REQUIRES(port_owner);

// The fields as the line is now (line_settings and session_options.flow).
LineFields current_line_fields();

// The Alt-L command: the window, under port_owner. Keyboard thread.
void line_window_command();
