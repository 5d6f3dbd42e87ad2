// PgDn: the protocol menu, the file name or directory, and the transfer.
#pragma once
#include <cstddef>

inline constexpr std::size_t RECEIVE_NAME_LEN = 48;

// The last protocol letter chosen ("C" when the keyboard thread starts), and the
// name typed for the last transfer.
extern char protocol_choice[2];
extern char receive_name[RECEIVE_NAME_LEN + 1];

// Sets protocol_choice to "C"; run once as the keyboard thread starts.
void reset_protocol_choice();

// Under port_sem for its whole run: asks for the protocol letter and the file name
// (X, C, F) or directory (Y, G, Z, M for Kermit) in a window, then calls receive_file while it
// returns 2 (zmodem_receive once for Z, kermit_receive for M), and prints "Transfer failed" when the end was not a success. An
// invalid letter or an empty name ends it silently. Keyboard thread.
void receive_command();
