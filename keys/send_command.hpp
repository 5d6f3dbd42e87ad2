// PgUp: the protocol menu, the file name or names, and the send.
#pragma once
#include <cstddef>

#include "platform/dir_entries.hpp"

// The names typed for a send: the field shows SEND_FIELD_WIDTH characters of them
// and scrolls over up to SEND_NAME_LEN.
inline constexpr std::size_t SEND_NAME_LEN = PATH_NAME_MAX;
inline constexpr unsigned SEND_FIELD_WIDTH = 48;

// The last protocol letter chosen for a send ("C" when the keyboard thread
// starts).
extern char send_choice[2];

// Sets send_choice to "C"; run once as the keyboard thread starts.
void reset_send_choice();

// Splits text in place at runs of blanks into at most max names, stored in names,
// as a shell splits words: a blank inside single or double quotes, or after a
// backslash, belongs to the name ('my file.bin', "my file.bin", my\ file.bin);
// inside single quotes nothing else is special, inside double quotes a backslash
// takes a following " or \ literally, and outside quotes a backslash takes any
// character literally. The quotes and those backslashes are removed. Returns how
// many names there are (the rest of a longer list is dropped), or
// SPLIT_OPEN_QUOTE when a quote is not closed. Any thread.
inline constexpr int SPLIT_OPEN_QUOTE = -1;
int split_names(char* text, const char** names, int max);

// Under port_owner for its whole run: asks for the protocol letter (X, C, K, Y, G, Z, M for Kermit)
// and the file name (X, C, K: the whole text, blanks included) or names separated
// by blanks (Y, G, Z, M; quoted as split_names reads them) in a window, Tab
// completing them, then calls send_files (zmodem_send for Z, kermit_send for M),
// and prints "Transfer failed" when it did not succeed. An invalid letter or an
// empty name ends it silently. A field filled to its SEND_NAME_LEN characters (a
// name may be cut), a quote left open and a batch of more than MAX_SEND_FILES
// names are refused with a line before anything is sent. Keyboard thread.
void send_command();
