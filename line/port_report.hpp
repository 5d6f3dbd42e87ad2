// What the user is told about ports: why one did not open, and which are present.
#pragma once

// Prints, on standard error, one line naming the device and why the last port
// open failed ("/dev/ttyUSB0: Permission denied (is your user in the dialout
// group?)", "COM9: no such device (ports found: run NAME --list)" with the noted
// program name), with a line end before and after it; name is the port name as given,
// used when the platform noted nothing. With word (the operand as typed, a plain
// word that named no profile) a device that is not there is told as "word: no
// port or profile has that name (ports found: run NAME --list)". Main thread.
void print_open_failure(const char* name, const char* word = nullptr);

// Tells a plain word that names neither a profile nor a port, as typed: "\nword: no
// port or profile has that name (ports found: run NAME --list)\n". Main thread.
void print_unknown_name(const char* word);

// The program's name as the user started it (argv[0]), for the hint that tells
// how to list the ports; "larkpin" until it is noted or when it is empty. Main
// thread.
void note_program_name(const char* name);

// Prints the serial ports present, then the pseudo-terminals a program holds (all
// of them after take_list_all_option), one a line with its by-id name, driver,
// USB ids and holder, on standard output; "No serial ports found." when there is
// none, and how many free pseudo-terminals were left out. Returns 0. Main thread.
int print_port_list();

// The --all option: the port list shows every pseudo-terminal, held or not.
// Always accepted. Main thread, before start-up.
bool take_list_all_option(const char* arg);

// Back to the list without the free pseudo-terminals (for tests).
void reset_list_all();
