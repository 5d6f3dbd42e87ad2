// The program's messages: formatted printing to standard output and standard error.
//
// While the console is open the text lands on the screen at the cursor, as a
// teletype write in order with every other screen write, and a line feed starts a
// new line (CR LF), as text-mode output to a PC console did. Before the console
// opens and after it closes the text goes to the real stream. Any thread may call
// these; each call's text reaches the screen in one piece.
#pragma once

#include <cstdarg>
#include <string>

// printf to standard output.
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf to standard error.
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// puts: the text and a line end, to standard output.
void out_puts(const char* text);
// The text as it is, to standard error (fputs).
void err_puts(const char* text);

// on: every message goes to standard error, the ones for standard output too (a
// run whose standard output carries the received bytes). Any thread.
void messages_to_standard_error(bool on);

// The last line a message printed that holds more than blanks (its line ends
// and the blanks around it taken off), for a caller that tells why a command
// failed. Any thread.
std::string last_message_line();
