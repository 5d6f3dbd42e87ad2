// The keys Larkpin answers, told once for both places that list them: the Alt-H
// window (brief) and --help (help).
#pragma once

struct KeyHelp {
  const char* key;    // as a user names it: "Alt-X", "PgUp", "Arrows"
  const char* brief;  // its line in the Alt-H window; null for a key the window leaves out
  const char* help;   // its text in --help; a second line follows a '\n'
};

extern const KeyHelp KEY_HELP[];
extern const int KEY_HELP_COUNT;
