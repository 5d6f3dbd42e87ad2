// Telling the host the screen's size, for a shell that cannot ask the terminal
// (a serial login has no window size of its own).
#pragma once

// Alt-W: types "stty rows R cols C" and Enter (as --enter says) to the host, R
// and C the screen's rows and columns now, as typed keys go. Keyboard thread.
void tell_size_command();
