// Ports this process holds in exclusive mode (TIOCEXCL), given back on every
// way out: the close, the process end and a fatal signal.
#pragma once

// Takes fd in exclusive mode and remembers it until give_back_exclusive. Any thread.
void hold_exclusive(int fd);
// Gives fd's exclusive mode back. Any thread; safe to call twice.
void give_back_exclusive(int fd);
