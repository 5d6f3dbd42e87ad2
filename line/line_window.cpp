/*
 * Runs a modal window that shows and changes the open port's settings, with port_owner held from
 * before it opens until after it closes. Each turn of the command loop redraws, reads one key and
 * acts on it, leaving the outcome in message for the next draw. Editing works on the text in
 * edited, which is joined into a port argument and read by the command line's own parser, so both
 * take the same values. Settings reach the port only once every field has parsed, and a refusal by
 * the port makes setup_line run again with the former ones.
 */
#include "line/line_window.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "line/line_controls.hpp"
#include "line/line_setup.hpp"
#include "line/port_argument.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "options/session_options.hpp"
#include "platform/console.hpp"
#include "platform/keyboard.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

namespace {

constexpr SHORT TOP = 5, LEFT = 11, HEIGHT = 15, WIDTH = 58;
// The widest field, the rate, takes 8 columns from LEFT + 16 to LEFT + 23, so two stay free before
// the hints at LEFT + 26. A field wider than 10 would run into them.
constexpr USHORT LABEL_COL = LEFT + 3, FIELD_COL = LEFT + 16, HINT_COL = LEFT + 26;
constexpr USHORT FIRST_FIELD_ROW = TOP + 2, LINES_ROW = TOP + 8, MESSAGE_ROW = TOP + 10,
                 KEYS_ROW = TOP + 12;
constexpr UCHAR FIELD_ATTR = 0x79;

// width counts characters without the terminator, so the buffer behind value must hold at least
// width + 1 bytes: flow is 4 wide in 5 bytes.
struct Field {
  const char* label;
  char* value;
  USHORT width;
  const char* hint;
};

// fields() hands out pointers into these buffers, so assigning to edited as a whole also changes
// what a Field taken earlier points at.
LineFields edited;
// Room for 52 characters and the terminator, exactly the WIDTH - 6 columns that are drawn;
// snprintf cuts longer text.
char message[WIDTH - 5];

std::array<Field, 5> fields() {
  return {{{"Bit rate", edited.rate, 8, "any rate"},
           {"Parity", edited.parity, 1, "N O E M S"},
           {"Data bits", edited.data_bits, 1, "5 6 7 8"},
           {"Stop bits", edited.stop_bits, 1, "1 2"},
           {"Flow", edited.flow, 4, "none rts xon"}}};
}

// Pads or cuts text to exactly width columns, so that a short text wipes out a longer one drawn
// there before. width must stay below WIDTH, as line holds 57 characters and the terminator.
void put_text(const char* text, USHORT row, USHORT col, USHORT width) {
  char line[WIDTH];
  std::snprintf(line, sizeof line, "%-*.*s", static_cast<int>(width), static_cast<int>(width),
                text);
  console_write_text(row, col, line, Style::pc(window_attr));
}

// The modem lines are read afresh here, so a change that comes while the window waits for a key
// shows only at the next draw.
void draw() {
  const auto f = fields();
  for (std::size_t i = 0; i < f.size(); ++i) {
    const auto row = static_cast<USHORT>(FIRST_FIELD_ROW + i);
    put_text(f[i].hint, row, HINT_COL, WIDTH - (HINT_COL - LEFT) - 2);
    edit_field(f[i].label, f[i].value, row, LABEL_COL, row, FIELD_COL, f[i].width, EDIT_DISPLAY,
               FIELD_ATTR);
  }
  const std::string on = modem_lines_text();
  const std::string lines = "Lines: " + (on.empty() ? std::string("none this port tells") : on);
  put_text(lines.c_str(), LINES_ROW, LABEL_COL, WIDTH - 6);
  put_text(message, MESSAGE_ROW, LABEL_COL, WIDTH - 6);
  put_text("B break  D DTR  R RTS  P pulse  E edit  Esc close", KEYS_ROW, LABEL_COL, WIDTH - 6);
}

Window open_line_window() {
  Window w(TOP, LEFT, HEIGHT, WIDTH, KEYS_ROW, LABEL_COL, Style::pc(window_attr), true);
  const char* title = " Line ";
  const auto title_width = static_cast<int>(std::strlen(title));
  // Centres the title: 6 characters in 58 columns leave 26 on the left, so it starts at column 37.
  console_write_text(TOP, LEFT + (WIDTH - title_width) / 2, title, Style::pc(window_attr));
  return w;
}

// Only fills message; the next draw shows it. Success gives what alone, a failure adds the reason
// after a colon.
void say(std::error_code e, const char* what) {
  if (!e)
    std::snprintf(message, sizeof message, "%s", what);
  else if (e == std::errc::not_supported)
    std::snprintf(message, sizeof message, "%s: %s", what, NOT_POSSIBLE_TEXT);
  else
    std::snprintf(message, sizeof message, "%s: %s", what, e.message().c_str());
}

// Turns DTR or RTS over and says the state it is in now, read back from the port.
void say_toggled(ModemLine line, const char* name) {
  // The state is read back only after a toggle that worked. An error from either step leaves the
  // state unknown, so the message then carries the bare name and the reason.
  std::error_code e = toggle_control_line(line);
  PortResult<ModemLines> now;
  if (!e) now = port_outputs(com_handle);
  if (!e) e = now.error;
  char what[32];
  std::snprintf(what, sizeof what, "%s now %s", name, now.value.has(line) ? "on" : "off");
  say(e, !e ? what : name);
}

// The comparison is exact, so "RTS" is refused where "rts" is taken; an empty text counts as none.
// On false *flow is not written and must not be used.
bool flow_from_text(const char* text, FlowControl* flow) {
  if (std::strcmp(text, "none") == 0 || text[0] == '\0')
    *flow = FlowControl::NONE;
  else if (std::strcmp(text, "rts") == 0)
    *flow = FlowControl::RTS_CTS;
  else if (std::strcmp(text, "xon") == 0)
    *flow = FlowControl::XON_XOFF;
  else
    return false;
  return true;
}

// Edits the fields; Enter applies them (the window makes way for the set-up's
// messages meanwhile), reopening the window when it had to make way.
void edit_fields(Window& w) REQUIRES(port_owner) {
  const auto f = fields();
  int current = 0;
  for (;;) {
    const Field& e = f[static_cast<std::size_t>(current)];
    const auto row = static_cast<USHORT>(FIRST_FIELD_ROW + current);
    // A field is typed afresh (overtyping 115200 with 9600 would leave 960000);
    // left empty it keeps its value.
    char was[16];
    // The copy has to come before the next line, which empties the same buffer.
    std::snprintf(was, sizeof was, "%s", e.value);
    e.value[0] = '\0';
    std::snprintf(message, sizeof message, "%s now %s; left empty it stays", e.label, was);
    put_text(message, MESSAGE_ROW, LABEL_COL, WIDTH - 6);
    const SHORT r = edit_field(e.label, e.value, row, LABEL_COL, row, FIELD_COL, e.width, EDIT_FORM,
                               FIELD_ATTR);
    // Done before r is looked at, so an untouched field keeps its value whichever key ended it.
    if (e.value[0] == '\0') std::snprintf(e.value, e.width + 1u, "%s", was);
    edit_field(e.label, e.value, row, LABEL_COL, row, FIELD_COL, e.width, EDIT_DISPLAY, FIELD_ATTR);
    // r is 27 for Esc, -1 or 1 for a move up or down, which stops at the first and last field, and
    // 0 for Enter.
    if (r == 27) {
      // Also undoes what was typed in fields left earlier in this edit.
      edited = current_line_fields();
      message[0] = '\0';
      draw();
      return;
    }
    if (r == -1 && current > 0) --current;
    if (r == 1 && current < static_cast<int>(f.size()) - 1) ++current;
    if (r != 0) continue;
    w.close();  // a refusal's message is seen on the terminal below
    const USHORT rc = apply_line_fields(edited, message, sizeof message);
    // This draws the frame and title only; the caller's loop fills in the rest, with the message
    // just set.
    w = open_line_window();
    // After 1 a field did not parse and the port is untouched, so the typed values stay for
    // correction. Otherwise the fields are taken from the line again.
    if (rc != 1) edited = current_line_fields();
    return;
  }
}

}  // namespace

LineFields current_line_fields() {
  // The zeroed struct supplies the terminators of the one-character fields set below.
  LineFields f{};
  std::snprintf(f.rate, sizeof f.rate, "%lu", static_cast<unsigned long>(line_settings.rate));
  f.parity[0] = parity_letter(line_settings.format.parity);
  f.data_bits[0] = static_cast<char>('0' + line_settings.format.data_bits);
  f.stop_bits[0] = line_settings.format.stop_bits == StopBits::TWO ? '2' : '1';
  const FlowControl flow = session_options.flow;
  std::snprintf(f.flow, sizeof f.flow, "%s",
                flow == FlowControl::RTS_CTS    ? "rts"
                : flow == FlowControl::XON_XOFF ? "xon"
                                                : "none");
  return f;
}

USHORT apply_line_fields(const LineFields& fields, char* why, std::size_t n) {
  char arg[64];
  // The parser wants a device name first, so X stands in for one and is not used: the text is then
  // like "X:9600,N,8,1".
  std::snprintf(arg, sizeof arg, "X:%s,%s,%s,%s", fields.rate, fields.parity, fields.data_bits,
                fields.stop_bits);
  // The parser upper-cases arg in place; this copy lets a rejected field be quoted as it was
  // typed.
  char shown[64];
  std::snprintf(shown, sizeof shown, "%s", arg);
  PortSpec spec{};
  const USHORT parsed = parse_port_spec(arg, spec.device_name, &spec.bit_rate, &spec.parity,
                                        &spec.data_bits, &spec.stop_bits);
  // The rate field takes 8 characters but the parser at most 7, so 12345678 ends here as "bit
  // rate: 12345678".
  if (parsed != 0) {
    describe_rejected_field(shown, parsed, why, n);
    return 1;
  }
  FlowControl flow;
  if (!flow_from_text(fields.flow, &flow)) {
    std::snprintf(why, n, "flow: %s", fields.flow);
    return 1;
  }
  const LineSettings old = line_settings;
  const FlowControl old_flow = session_options.flow;
  // setup_line takes the flow control from session_options, not from an argument, so it must be
  // stored before the call and put back before the second one.
  session_options.flow = flow;
  if (setup_line(spec.bit_rate, spec.parity, spec.data_bits, spec.stop_bits) != 0) {
    session_options.flow = old_flow;
    // setup_line stops at the first request that fails: the new rate may already be set when the
    // format is refused, so the whole set-up is run again.
    setup_line(old.rate, parity_letter(old.format.parity), static_cast<SHORT>(old.format.data_bits),
               old.format.stop_bits == StopBits::TWO ? 2 : 1);
    std::snprintf(why, n, "Refused: the old settings stay");
    return 2;
  }
  status_line_set_settings(spec.bit_rate, spec.parity, spec.data_bits, spec.stop_bits,
                           flow_name(flow));
  std::snprintf(why, n, "Set: %lu %d%c%d %s", static_cast<unsigned long>(spec.bit_rate),
                spec.data_bits, spec.parity, spec.stop_bits, flow_name(flow));
  return 0;
}

void line_window_command() {
  PortOwnership own(port_owner);
  edited = current_line_fields();
  message[0] = '\0';
  Window w = open_line_window();
  for (;;) {
    draw();
    // A read that gives no key becomes an all-zero one, which matches no command and just leads to
    // another draw.
    const KBDKEYINFO key = read_key(KeyWait::wait).value_or(KBDKEYINFO{});
    const UCHAR c = key.chChar >= 'a' && key.chChar <= 'z' ? key.chChar - ('a' - 'A') : key.chChar;
    if (c == 27) break;
    // send_break waits out the break before it returns, as the pulse below does, so no key is read
    // meanwhile.
    if (c == 'B') say(send_break(), "BREAK sent");
    if (c == 'D') say_toggled(ModemLine::DTR, "DTR");
    if (c == 'R') say_toggled(ModemLine::RTS, "RTS");
    if (c == 'P') say(pulse_control_lines(), "DTR and RTS pulsed");
    // The scan code alone is not enough: the keypad's 2 shares it, but comes with a character.
    const bool down = (c == 0 || c == 0xE0) && key.chScan == 0x50;
    if (c == 'E' || c == '\r' || c == '\t' || down) edit_fields(w);
  }
  w.close();
}
