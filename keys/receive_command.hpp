// PgDn: the protocol menu, the file name or directory, and the transfer.
#pragma once
#include <cstddef>

#include "transfer/xymodem/receiver.hpp"

// The name typed for a receive: the field shows RECEIVE_FIELD_WIDTH characters of
// it and scrolls over up to what the receiver takes: RECEIVE_NAME_LEN for a file,
// BATCH_DIRECTORY_SIZE - 2 for a batch directory (it takes a '/' after it),
// ZM_PATH_SIZE - 2 for a ZModem one.
inline constexpr std::size_t RECEIVE_NAME_LEN = RECEIVE_PATH_SIZE - 1;
inline constexpr unsigned RECEIVE_FIELD_WIDTH = 48;

// The last protocol letter chosen ("C" when the keyboard thread starts).
extern char protocol_choice[2];

// Sets protocol_choice to "C"; run once as the keyboard thread starts.
void reset_protocol_choice();

// Under port_owner for its whole run: asks for the protocol letter and the file name
// (X, C, F) or directory (Y, G, Z, M for Kermit) in a window (Tab completes it),
// then calls receive_file while it returns 2 (zmodem_receive once for Z,
// kermit_receive for M), and prints "Transfer failed" when the end was not a
// success. An invalid letter or an empty name ends it silently; a field filled to
// its end (a name may be cut) is refused with a line and "Transfer failed".
// Keyboard thread.
void receive_command();
