// The settings for a VT100-family host: received text as UTF-8, and what
// Backspace sends. Set from the command line (take_host_option) and the
// environment (LARKPIN_UTF8) before the threads start; read-only afterwards.
#pragma once

// --utf8, or LARKPIN_UTF8=1 in the environment: received UTF-8 is shown as code
// page 437 glyphs and typed characters go out as UTF-8. Off by default.
extern bool host_utf8;
// --backspace=del: Backspace sends DEL (0x7F); --backspace=bs (the default) BS.
extern bool host_backspace_del;

// Applies arg when it is one of the options above and returns true; returns false,
// changing nothing, for anything else. Main thread.
bool take_host_option(const char* arg);

// Reads LARKPIN_UTF8 ("1" on, "0" off; anything else leaves the setting). Call it
// before the command-line options, which take precedence. Main thread.
void take_host_environment();

// Hands the settings to the screen. Main thread, after the options.
void apply_host_options();
