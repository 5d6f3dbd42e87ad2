// The options for a session with a VT100-family host: received text as UTF-8,
// what Backspace sends and the screen's size (session_options.utf8,
// .backspace_del, .size), and how many lines the scrollback history keeps. Set
// from the command line (take_host_option) and the environment (LARKPIN_UTF8)
// before the threads start; read-only afterwards.
#pragma once

// The option table's handlers (session/options), each given the option's value:
// --utf8; --backspace=del|bs; --scrollback=N, the lines the history keeps (0 to
// SCROLLBACK_MAX_LINES; 0 keeps none). Each returns false, changing nothing, for a
// value it does not take. Main thread.
bool take_utf8_option(const char* value);
bool take_backspace_option(const char* value);
bool take_scrollback_lines(const char* value);
// --size=auto|COLSxROWS: the screen follows the user's terminal (auto, the
// default) or has that size (80x25 is the PC's screen).
bool take_size_option(const char* value);

// One whole argument: "--utf8" or "--backspace=..." (take_host_option),
// "--scrollback=N" (take_scrollback_option). Applies it and returns true; returns
// false, changing nothing, for anything else. Main thread.
bool take_host_option(const char* arg);
bool take_scrollback_option(const char* arg);

// Reads LARKPIN_UTF8 ("1" on, "0" off; anything else leaves the setting). Call it
// before the command-line options, which take precedence. Main thread.
void take_host_environment();

// Hands the settings to the screen. Main thread, after the options.
void apply_host_options();
