// The program's top sets what the lower layers call but may not include: the key
// table's commands (command_keys, keys/keyboard_loop) and what watches the bytes
// the receive path shows (receive_hooks, receive/receive_loop).
#pragma once

// Sets every hook to the module that serves it: the dialler, the transfer
// commands, the upload, Alt-S and the host-started transfers for the keys; the
// shared session and the auto-start's watch for the receive path. Main thread,
// before the threads start.
void install_hooks();
