/*
 * Asks for a protocol letter and file names, then hands them to zmodem_send or send_files, with
 * port_sem held from the first prompt to the end of the transfer. The names passed on point into
 * send_names, so that buffer must not change until the sender returns. In send_command each return
 * clears port_sem, and a new early exit must do so too.
 */
#include "transfer/send_command.hpp"

#include <cstring>

#include "core/keyboard_loop.hpp"
#include "core/shared_state.hpp"
#include "platform/console_print.hpp"
#include "platform/vio.hpp"
#include "transfer/protocol_menu.hpp"
#include "transfer/sender.hpp"
#include "transfer/zmodem_send.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

char send_choice[2] = "C";
char send_names[SEND_NAME_LEN + 1];

namespace {
constexpr const char* MENU[] = {
    "X - XModem  -   Checksum", "C - XModem  -   CRC     ", "K - XModem 1K  - CRC    ",
    "Y - YModem batch  - CRC ", "G - YModemG batch - CRC ", "Z - ZModem batch        ",
};
const char* names[MAX_SEND_FILES + 1];  // one more, to see a list that is too long

// The field takes SEND_NAME_LEN characters and no more: a full one may hold a
// name cut short, which could name another file.
bool field_full() {
  if (std::strlen(send_names) < SEND_NAME_LEN) return false;
  out_printf(
      "\r\nThe name field is full (%zu characters): a name may be cut short; nothing "
      "sent\r\n",
      SEND_NAME_LEN);
  return true;
}
}  // namespace

void reset_send_choice() {
  std::strcpy(send_choice, "C");
}

// Cuts text in place: "a.txt  b.txt" becomes two strings within it, and 2 is returned. At max it
// stops, and names left over are not reported.
int split_names(char* text, const char** out, int max) {
  int n = 0;
  char* p = text;
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == '\0' || n == max) return n;
    out[n++] = p;
    while (*p != ' ' && *p != '\0') ++p;
    if (*p == '\0') return n;
    *p++ = '\0';
  }
}

void send_command() {
  DosSemRequest(port_sem, -1);
  send_names[0] = '\0';
  SavedWindow* w = open_protocol_window(MENU);
  const char letter = ask_protocol_letter("Protocol type? (X,C,K,Y,G,Z): ", send_choice, "XCKYGZ");
  if (letter == 0) {
    close_window(w);
    DosSemClear(port_sem);
    return;
  }
  const bool batch = letter == 'Y' || letter == 'G' || letter == 'Z';
  edit_field(batch ? "Enter send filenames: " : "Enter send filename: ", send_names, 17, 15, 18, 20,
             SEND_NAME_LEN, EDIT_PLAIN, 0x3E);
  close_window(w);
  // Tested before split_names, whose terminators would make strlen see only the first name.
  if (field_full()) {
    out_printf("Transfer failed\n");
    DosSemClear(port_sem);
    return;
  }
  int count = 0;
  if (batch) {
    // One above the limit is asked for, so a count of MAX_SEND_FILES + 1 means too many, however
    // long the list is.
    count = split_names(send_names, names, MAX_SEND_FILES + 1);
    if (count > MAX_SEND_FILES) {
      out_printf("\r\nToo many files: a batch takes at most %d names; nothing sent\r\n",
                 MAX_SEND_FILES);
      out_printf("Transfer failed\n");
      DosSemClear(port_sem);
      return;
    }
  } else {
    // One name, which may hold blanks; only the leading ones are dropped.
    const char* name = send_names;
    while (*name == ' ') ++name;
    names[0] = name;
    count = *name != '\0' ? 1 : 0;
  }
  // No name at all sends nothing and counts as no failure, so nothing is printed.
  const USHORT failed = count == 0           ? 0
                        : letter == 'Z'        ? zmodem_send(names, count)
                                               : send_files(names, count, static_cast<UCHAR>(letter));
  if (failed != 0)
    out_printf("Transfer failed\n");
  DosSemClear(port_sem);
}
