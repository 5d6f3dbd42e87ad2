// A receiver that was already asking when a send began: the start character
// (C, NAK or G) that the terminal showed last, so that a send to a boot loader's
// loadx or loady, which asks only every few seconds, starts at once.
#pragma once
#include <cstddef>

#include "platform/clock.hpp"
#include "platform/seam/os2_types.hpp"

// How old a start character may be and still start a send.
inline constexpr Millis START_SEEN{10000};

// Looks at what the receive thread has just shown: when it ends in a start
// character on its own (the whole batch, or after a line end or the same
// character) that character is remembered with the time; anything else forgets
// it. The thread that shows it, under port_sem (see show_received); constant
// time, whatever n is.
void note_shown(const unsigned char* bytes, std::size_t n);

// The start character shown last, when nothing has been shown after it and it
// came at most START_SEEN ago; 0 when there is none. It is forgotten, so one
// start begins one send. Keyboard thread.
UCHAR take_recent_start();
