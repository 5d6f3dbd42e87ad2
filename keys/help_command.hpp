// Alt-H: a pop-up window listing the command keys (keys/key_help).
#pragma once

// Opens the help window under port_owner (the receive thread pauses, as for the
// exit prompt), waits for any key, which is not sent, and closes the window.
// Keyboard thread.
void help_command();
