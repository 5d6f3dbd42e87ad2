// The YModem header block: the file's name below the batch directory and the
// declared length.
#pragma once
#include <cstddef>

// The length a header declares, read as strtol reads base 10 (white space, an
// optional sign, digits up to the first other character) over text of at most n
// bytes (it need not be terminated).
struct DeclaredLength {
  // As the "File length" line shows it: the number for 0 to 2^63 - 1; a negative
  // number as a 32-bit unsigned one (-1 is 4294967295); 0 without digits and for
  // digits too large to be a length.
  unsigned long long value = 0;
  // A number from 1 to 2^63 - 1: the file is checked against it and cut to it.
  // Without digits, negative or too large, the file is taken as the sender sent it.
  bool usable = false;
  // Digits worth 2^63 or more: no file can have that length, and the header
  // counts as giving none.
  bool too_large = false;
};
DeclaredLength length_of(const char* text, std::size_t n);

// Puts the header's name (len bytes) below directory (ending in '/') into path,
// of RECEIVE_PATH_SIZE bytes: backslashes become '/', the name (not the
// directory) is lowered. False when the name must not be used: absolute, a ".."
// component, a control character, or too long; path then shows it cut to fit,
// with '?' for control characters. Keyboard thread.
bool batch_target(const char* directory, const char* name, std::size_t len, char* path);
