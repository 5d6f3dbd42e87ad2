// Options before the port argument: --name, --name=value or --name value, and
// single-letter forms (-h). Each option is one line of the table in options.cpp,
// with a handler of the form bool take_X_option(const char* arg).
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

// What the options ask the start-up to do instead of running the terminal.
enum class OptionAction { RUN, HELP, VERSION, LIST };

// Handlers: arg is the option's value, or null for an option without one. Each
// returns false when the value is not acceptable. Main thread, before start-up.
bool take_help_option(const char* arg);
bool take_version_option(const char* arg);
bool take_list_option(const char* arg);

// Takes the options at the front of argv[1..argc-1], up to the first argument that
// does not start with '-' (or after a "--"). Returns 0 with *first the index of
// the first other argument; 1 for an unknown option, a value given to an option
// that takes none, a missing value or one its handler refused, with reason set to
// a line such as "option: --bogus" (at most n bytes). Main thread.
USHORT take_options(int argc, char** argv, int* first, char* reason, std::size_t n);

// True when an argument after the port (argv[first]) looks like an option, which
// would otherwise be taken as a capture file's name or as an argument too many;
// reason then says where it goes ("--echo: an option after the port (options go
// before it: larkpin --echo PORT)", at most n bytes). False after a "--" before
// the port. Main thread.
bool misplaced_option(int argc, char** argv, int first, char* reason, std::size_t n);

// The action the options taken so far ask for (RUN when none did); the first
// option that asks wins.
OptionAction option_action();

// Back to no option taken (for tests).
void reset_options();

// True when the command line gave the option of this long name (a profile's
// setting of it then stands aside). Main thread.
bool option_given(const char* long_name);

// One setting of a profile through the option table: long_name without the "--",
// value as written. An option without a value takes yes/true/on/1 (and stays as
// it is for no/false/off/0); one whose value may be left out takes those too, or
// a value. Returns 0 when taken, 1 for a name that is no setting (unknown, or
// --help, --version, --list), 2 for a value it does not take. Main thread.
USHORT take_setting(const char* long_name, const char* value);

// True when long_name is an option a profile may set.
bool is_setting_name(const char* long_name);

// Lines after the usage text: the wider rates and port names, and the options.
void print_usage_extension();

// The help: the usage text with its extension, each option with its help, and the
// command keys, on standard output.
void print_help();
