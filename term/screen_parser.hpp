// The teletype's escape-sequence parser: its states and the parameters of the
// control sequence (CSI) being collected. The model (screen_model.hpp) owns one
// of each; screen_parser.cpp moves between the states, screen_csi.cpp acts on a
// finished CSI sequence.
//
// Sequences end where xterm ends them: ESC and a final byte, CSI parameters and a
// final byte from 0x40 to 0x7E, a character-set designation after its name, and
// OSC, DCS, APC, PM and SOS strings at BEL or ST. CAN and SUB abandon a sequence,
// ESC starts a new one.
#pragma once

#include <algorithm>
#include <array>

#include "platform/seam/os2_types.hpp"

// The control bytes the parser and the teletype act on (a namespace of their own:
// the files that include the model have names of theirs).
namespace tty_controls {
constexpr UCHAR ESC = 0x1B, SO = 0x0E, SI = 0x0F, VT = 0x0B, FF = 0x0C, CAN = 0x18, SUB = 0x1A,
                DEL = 0x7F;
}  // namespace tty_controls

enum class ParserState : UCHAR {
  normal,        // outside a sequence
  esc,           // after ESC
  csi,           // after ESC [, collecting parameters
  esc_skip_one,  // a designation of a set this console does not have
  esc_hash,      // after ESC #
  designate_g0,  // after ESC (
  designate_g1,  // after ESC )
  string,        // inside OSC, DCS, APC, PM or SOS
  string_esc,    // an ESC inside one of those strings (ST is ESC \)
};

// The parameters of a CSI sequence: up to MAX_PARAMS numbers (each capped at
// PARAM_CAP), a private marker and whether an intermediate byte came.
struct CsiParams {
  static constexpr int MAX_PARAMS = 16;
  static constexpr int PARAM_CAP = 9999;
  std::array<int, MAX_PARAMS> values{};
  int count = 0;
  bool have_digit = false;
  UCHAR private_marker = 0;  // '?', '=', '>' or '<' after the CSI
  bool intermediate = false;
  // Bit i: parameter i followed a colon, a sub-parameter of the one before it
  // (38:2::r:g:b).
  unsigned sub = 0;

  void start() {
    count = 0;
    have_digit = false;
    private_marker = 0;
    intermediate = false;
    sub = 0;
    values.fill(0);
  }
  bool is_sub(int i) const { return i < count && (sub >> i) & 1U; }
  // The last index of the group of parameter i and its sub-parameters.
  int group_end(int i) const {
    while (is_sub(i + 1)) ++i;
    return i;
  }
  void digit(UCHAR c) {
    if (count < MAX_PARAMS) values[count] = std::min(PARAM_CAP, values[count] * 10 + (c - '0'));
    have_digit = true;
  }
  // Parameter i, or fallback where it is missing or 0 (as moves and counts take it).
  int get(int i, int fallback) const {
    if (i >= count || values[i] == 0) return fallback;
    return values[i];
  }
  // Parameter i as given (0 where missing): modes and selectors.
  int given(int i) const { return i < count ? values[i] : 0; }
};
