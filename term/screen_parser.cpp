// The parser's states between ESC and a sequence's end. Sequences understood
// outside CSI (the CSI ones are listed in screen_csi.hpp):
//   ESC 7 / ESC 8   save and restore the cursor (and attribute, sets, origin mode)
//   ESC M, ESC D, ESC E   reverse index, index, next line
//   ESC H           set a tab stop
//   ESC = / ESC >   keypad application mode on and off
//   ESC c           reset (both screens blank, the main one in use)
//   ESC # 8         fill the screen with E
//   ESC ( 0, ESC ) 0, ESC ( B, ESC ) B   DEC line drawing or ASCII in G0 or G1
//                   (other sets are ASCII), with SO and SI choosing between them
// OSC, DCS, APC, PM and SOS strings are consumed up to BEL or ST.
#include "term/screen_model.hpp"

using namespace tty_controls;

// A control inside a sequence: ESC starts a new one, CAN and SUB abandon it, VT
// and FF are line feeds (as a VT100 takes them there), and the others act where
// they stand while the sequence goes on. Returns false in a string, whose own
// rules apply.
bool ScreenModel::sequence_control(UCHAR c) {
  if (state_ == ParserState::string || state_ == ParserState::string_esc) return false;
  if (c == ESC)
    state_ = ParserState::esc;
  else if (c == CAN || c == SUB)
    state_ = ParserState::normal;
  else if (c == VT || c == FF)
    line_feed();
  else
    control(c);
  return true;
}

void ScreenModel::sequence_byte(UCHAR c) {
  if ((c < 0x20 || c == DEL) && sequence_control(c)) return;
  switch (state_) {
    case ParserState::esc:
      esc_final(c);
      break;
    case ParserState::esc_skip_one:
      state_ = ParserState::normal;
      break;
    case ParserState::esc_hash:
      state_ = ParserState::normal;
      if (c == '8') alignment_fill();
      break;
    case ParserState::designate_g0:
    case ParserState::designate_g1:
      if (c >= 0x20 && c <= 0x2F) break;  // an intermediate: the set's name goes on
      graphics_[state_ == ParserState::designate_g1 ? 1 : 0] = c == '0';
      state_ = ParserState::normal;
      update_fast();
      break;
    case ParserState::csi:
      if (c >= '0' && c <= '9')
        csi_.digit(c);
      else
        csi_byte(c);
      break;
    case ParserState::string:
      if (c == 0x07 || c == CAN || c == SUB)
        state_ = ParserState::normal;
      else if (c == ESC)
        state_ = ParserState::string_esc;
      break;
    case ParserState::string_esc:
      state_ = c == '\\' ? ParserState::normal : ParserState::string;
      break;
    case ParserState::normal:
      break;
  }
}

void ScreenModel::esc_final(UCHAR c) {
  state_ = ParserState::normal;
  switch (c) {
    case '[':
      state_ = ParserState::csi;
      csi_.start();
      break;
    case '7':
      save_cursor();
      break;
    case '8':
      restore_cursor();
      break;
    case 'M':
      reverse_index();
      break;
    case 'D':
      line_feed();
      break;
    case 'E':
      col_ = 0;
      line_feed();
      break;
    case 'H':
      tab_stops_[col_] = true;
      break;
    case '=':
    case '>':
      app_keypad_ = c == '=';
      break;
    case 'c': {
      const CursorShape shape = shape_;
      reset();
      shape_ = shape;
      break;
    }
    case '(':
      state_ = ParserState::designate_g0;
      break;
    case ')':
      state_ = ParserState::designate_g1;
      break;
    case '#':
      state_ = ParserState::esc_hash;
      break;
    case '*':
    case '+':
    case '%':
      state_ = ParserState::esc_skip_one;
      break;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':
      state_ = ParserState::string;
      break;
    default:
      break;
  }
}

// A byte of a CSI sequence other than a parameter digit.
void ScreenModel::csi_byte(UCHAR c) {
  if (c == ';' || c == ':') {
    if (csi_.count < CsiParams::MAX_PARAMS) ++csi_.count;
    if (c == ':' && csi_.count < CsiParams::MAX_PARAMS) csi_.sub |= 1U << csi_.count;
    csi_.have_digit = false;
  } else if (c >= '<' && c <= '?') {
    csi_.private_marker = c;
  } else if (c >= 0x20 && c <= 0x2F) {
    csi_.intermediate = true;
  } else if (c >= 0x40 && c <= 0x7E) {
    if (csi_.count >= CsiParams::MAX_PARAMS) csi_.count = CsiParams::MAX_PARAMS - 1;
    csi_final(c);
  }
}
