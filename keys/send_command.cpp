/*
 * Runs one send from prompt to transfer: a letter picks the protocol, the typed text becomes a
 * list of names, and the sender for that letter gets the list. The names are not copied: the list
 * points into the local text buffer, which must therefore stay unchanged until the sender returns.
 * send_choice outlives each call and is handed to the letter prompt, so code that sets it
 * beforehand changes what is offered.
 */
#include "keys/send_command.hpp"

#include <cstring>

#include "keys/protocol_menu.hpp"
#include "line/shared_state.hpp"
#include "platform/console.hpp"
#include "platform/console_print.hpp"
#include "transfer/kermit/kermit_send.hpp"
#include "transfer/xymodem/sender.hpp"
#include "transfer/zmodem/zmodem_send.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

char send_choice[2] = "C";

namespace {
constexpr const char* MENU[] = {
    "X - XModem  -   Checksum", "C - XModem  -   CRC     ", "K - XModem 1K  - CRC    ",
    "Y - YModem batch  - CRC ", "G - YModemG batch - CRC ", "Z - ZModem batch        ",
    "M - Kermit              ",
};
}  // namespace

void reset_send_choice() {
  std::strcpy(send_choice, "C");
}

// The unquoted name is written over the typed text as it is read: it is never
// longer, so the write position w never passes the read position p.
int split_names(char* text, const char** out, int max) {
  int n = 0;
  const char* p = text;
  char* w = text;
  for (;;) {
    while (*p == ' ') ++p;
    // At max names the rest is left unread, so an open quote there is not reported.
    if (*p == '\0' || n == max) return n;
    char* const start = w;
    char quote = 0;
    // Quotes may start inside a word: a'b c'd gives the one name "ab cd". A lone backslash at the
    // end is kept.
    for (; *p != '\0' && (quote != 0 || *p != ' '); ++p) {
      const char c = *p;
      if (quote == 0 && (c == '\'' || c == '"')) {
        quote = c;
      } else if (quote != 0 && c == quote) {
        quote = 0;
      } else if (c == '\\' && ((quote == 0 && p[1] != '\0') ||
                               (quote == '"' && (p[1] == '"' || p[1] == '\\')))) {
        *w++ = *++p;
      } else {
        *w++ = c;
      }
    }
    if (quote != 0) return SPLIT_OPEN_QUOTE;
    // Looked at before the terminator is written: in "a b" nothing was removed, so w equals p and
    // the terminator lands on that very blank.
    const bool more = *p != '\0';
    if (more) ++p;
    *w++ = '\0';
    // An empty pair of quotes counts as a name of length zero.
    out[n++] = start;
    if (!more) return n;
  }
}

void send_command() {
  char send_names[SEND_NAME_LEN + 1] = "";
  const char* names[MAX_SEND_FILES + 1];  // one more, to see a list that is too long
  PortOwnership own(port_owner);
  Window w = open_protocol_window(MENU);
  const char letter =
      ask_protocol_letter("Protocol type? (X,C,K,Y,G,Z,M): ", send_choice, "XCKYGZM");
  if (letter == 0) {
    // The window goes while the port is still owned, so lines other threads print under port_owner
    // cannot land in it.
    w.close();
    own.give_back();
    return;
  }
  // Decides how blanks are read: "a b" is two names for Y but one for X.
  const bool batch = letter == 'Y' || letter == 'G' || letter == 'Z' || letter == 'M';
  edit_file_name(batch ? "Enter send filenames: " : "Enter send filename: ", send_names,
                 SEND_NAME_LEN, PROTOCOL_NAME_ROW, 15, PROTOCOL_FIELD_ROW, 20, SEND_FIELD_WIDTH,
                 0x3E, batch ? NameWords::several : NameWords::one);
  w.close();
  if (name_field_full(send_names, SEND_NAME_LEN, "nothing sent")) {
    out_printf("Transfer failed\n");
    own.give_back();
    return;
  }
  int count = 0;
  if (batch) {
    count = split_names(send_names, names, MAX_SEND_FILES + 1);
    if (count == SPLIT_OPEN_QUOTE) {
      out_printf("\r\nA quote in the names is not closed; nothing sent\r\n");
      out_printf("Transfer failed\n");
      own.give_back();
      return;
    }
    if (count > MAX_SEND_FILES) {
      out_printf("\r\nToo many files: a batch takes at most %d names; nothing sent\r\n",
                 MAX_SEND_FILES);
      out_printf("Transfer failed\n");
      own.give_back();
      return;
    }
  } else {
    // One name, which may hold blanks; only the leading ones are dropped.
    const char* name = send_names;
    while (*name == ' ') ++name;
    names[0] = name;
    count = *name != '\0' ? 1 : 0;
  }
  // No name counts as no failure, so an empty field prints nothing.
  const USHORT failed = count == 0      ? 0
                        : letter == 'Z' ? zmodem_send(names, count)
                        : letter == 'M' ? kermit_send(names, count)
                                        : send_files(names, count, static_cast<UCHAR>(letter));
  if (failed != 0) out_printf("Transfer failed\n");
}
