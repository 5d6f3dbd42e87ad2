/*
 * Asks for a protocol letter and a name in a pop-up window, then runs the receive with them. The
 * port semaphore is held from before the window opens until the command ends, so both ways out
 * must clear it. The letter stays in protocol_choice between calls, while the name starts empty
 * each time.
 */
#include "transfer/receive_command.hpp"

#include <cstring>

#include "core/keyboard_loop.hpp"
#include "core/shared_state.hpp"
#include "platform/console_print.hpp"
#include "platform/vio.hpp"
#include "transfer/receiver.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

char protocol_choice[2] = "C";
char receive_name[RECEIVE_NAME_LEN + 1];

namespace {
constexpr const char* MENU[] = {
    "X - XModem  -   Checksum", "C - XModem  -   CRC     ", "F - XModemG -   CRC     ",
    "Y - YModem batch  - CRC ", "G - YModemG batch - CRC ",
};
}

void reset_protocol_choice() {
  std::strcpy(protocol_choice, "C");
}

void receive_command() {
  DosSemRequest(port_sem, -1);
  receive_name[0] = '\0';
  SavedWindow* w = open_window(9, 10, 11, 60, 18, 5, window_attr, 1);
  for (int i = 0; i < 5; ++i) {
    VioWrtCharStrAtt(MENU[i], 24, static_cast<USHORT>(10 + i), 20, &window_attr, 0);
  }
  edit_field("Protocol type? (X,C,F,Y,G): ", protocol_choice, 16, 15, 16, 44, 1, EDIT_PLAIN, 0x3E);
  char letter = protocol_choice[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  protocol_choice[0] = letter;
  // The empty answer needs its own test, because strchr also finds the terminating null and would
  // accept it.
  if (letter == '\0' || std::strchr("XCFYG", letter) == nullptr) {
    DosSemClear(port_sem);
    close_window(w);
    return;
  }
  const bool batch = letter == 'Y' || letter == 'G';
  edit_field(batch ? "Enter receive pathname: " : "Enter receive filename: ", receive_name, 17, 15,
             18, 20, RECEIVE_NAME_LEN, EDIT_PLAIN, 0x3E);
  close_window(w);
  if (receive_name[0] != '\0') {
    USHORT result;
    // A result of 2 runs the receive again with the same name and letter; 0 ends quietly.
    do {
      result = receive_file(receive_name, static_cast<UCHAR>(letter));
    } while (result == 2);
    if (result != 0) out_printf("Transfer failed\n");
  }
  DosSemClear(port_sem);
}
