// The YModem header block: the file's name below the batch directory and the
// declared length.
#pragma once
#include <cstddef>

// As strtol with base 10 over text of at most n bytes (it need not be
// terminated); an overflow gives the largest signed 32-bit value.
unsigned long length_of(const char* text, std::size_t n);

// Puts the header's name (len bytes) below batch_directory into receive_path:
// backslashes become '/', the name (not the directory) is lowered. False when the
// name must not be used: absolute, a ".." component, a control character, or too
// long; receive_path then shows it cut to fit, with '?' for control characters.
// Keyboard thread.
bool batch_target(const char* name, std::size_t len);
