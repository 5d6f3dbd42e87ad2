/*
 * Asks for a protocol and a name in one window, closes it, and hands the name to the ZModem,
 * Kermit or XModem/YModem receiver. The port ownership taken at the start lasts through the
 * transfer, and a nonzero final result is reported as a failure.
 */
#include "keys/receive_command.hpp"

#include <cstring>

#include "keys/protocol_menu.hpp"
#include "line/shared_state.hpp"
#include "platform/console.hpp"
#include "platform/console_print.hpp"
#include "transfer/kermit/kermit_receive.hpp"
#include "transfer/xymodem/receiver.hpp"
#include "transfer/zmodem/zmodem_receive.hpp"
#include "transfer/zmodem/zmodem_target.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

// Edited in place by ask_protocol_letter, so the next prompt starts from the last answer, even a
// refused one.
char protocol_choice[2] = "C";

namespace {
// A new entry also needs its letter in the list passed to ask_protocol_letter.
constexpr const char* MENU[] = {
    "X - XModem  -   Checksum", "C - XModem  -   CRC     ", "F - XModemG -   CRC     ",
    "Y - YModem batch  - CRC ", "G - YModemG batch - CRC ", "Z - ZModem batch        ",
    "M - Kermit              ",
};
}

void reset_protocol_choice() {
  std::strcpy(protocol_choice, "C");
}

void receive_command() {
  char receive_name[RECEIVE_NAME_LEN + 1] = "";
  PortOwnership own(port_owner);
  Window w = open_protocol_window(MENU);
  const char letter =
      ask_protocol_letter("Protocol type? (X,C,F,Y,G,Z,M): ", protocol_choice, "XCFYGZM");
  if (letter == 0) {
    w.close();
    own.give_back();
    return;
  }
  // These letters ask for a directory. The two bytes held back from its path leave room for the
  // '/' and the terminator.
  const bool batch = letter == 'Y' || letter == 'G' || letter == 'Z' || letter == 'M';
  // A ZModem or Kermit directory takes a '/' after it in a path of ZM_PATH_SIZE bytes.
  const std::size_t capacity = letter == 'Z' || letter == 'M' ? ZM_PATH_SIZE - 2
                               : batch                        ? BATCH_DIRECTORY_SIZE - 2
                                                              : RECEIVE_NAME_LEN;
  edit_file_name(batch ? "Enter receive pathname: " : "Enter receive filename: ", receive_name,
                 capacity, PROTOCOL_NAME_ROW, 15, PROTOCOL_FIELD_ROW, 20, RECEIVE_FIELD_WIDTH, 0x3E,
                 NameWords::one);
  w.close();
  if (name_field_full(receive_name, capacity, "nothing received")) {
    out_printf("Transfer failed\n");
  } else if (receive_name[0] != '\0') {
    USHORT result;
    if (letter == 'Z') {
      result = zmodem_receive(receive_name);
    } else if (letter == 'M') {
      result = kermit_receive(receive_name);
    } else {
      // Tells receive_file whether a call is the first or a later one: results 2, 2, 0 mean three
      // calls, with next false, true, true, and no failure message.
      bool next = false;
      do {
        result = receive_file(receive_name, static_cast<UCHAR>(letter), next);
        next = true;
      } while (result == 2);
    }
    if (result != 0) out_printf("Transfer failed\n");
  }
}
