// Alt-H: a pop-up window listing the command keys.
#pragma once

// The lines of the help window, one per command key, then the closing hint.
extern const char* const HELP_LINES[];
extern const int HELP_LINE_COUNT;

// Opens the help window under port_sem (the receive thread pauses, as for the
// exit prompt), waits for any key, which is not sent, and closes the window.
// Keyboard thread.
void help_command();
