// The program's messages: formatted printing to standard output and standard error.
//
// While the console is open the text lands on the screen at the cursor, as a
// teletype write in order with every other screen write, and a line feed starts a
// new line (CR LF), as text-mode output to a PC console did. Before the console
// opens and after it closes the text goes to the real stream. Any thread may call
// these; each call's text reaches the screen in one piece.
#pragma once

#include <cstdarg>

// printf to standard output.
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf to standard error.
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// puts: the text and a line end, to standard output.
void out_puts(const char* text);
// The text as it is, to standard error (fputs).
void err_puts(const char* text);
