// Whether the user's terminal can carry the console, asked before anything is
// opened: the start-up refuses a run without one before it touches the port.
#pragma once

// Looks at in_fd and out_fd and the terminal type in TERM without taking the
// terminal over (nothing is written to it, no mode changes). Returns 0 when
// console_open would find a terminal it can draw on, 1 when either is not a
// terminal, 2 when the terminal type is unknown or has no cursor addressing
// (TERM=dumb). Main thread, before console_open.
int console_check(int in_fd = 0, int out_fd = 1);
