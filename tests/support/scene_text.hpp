// What the curses end-to-end tests share: the scene a far-side program runs, and
// a screen's text in a form two terminals' captures can be compared in.
#pragma once
#include <string>

// The text of tools/NAME in the source tree, or "" when it cannot be read.
std::string tool_text(const std::string& name);

// The first rows rows of a captured screen, trailing blanks cut, missing rows empty.
std::string trimmed_rows(const std::string& screen, int rows = 25);

// Row n of a captured screen as tmux shows it, or "" past its last row.
std::string screen_row(const std::string& screen, int n);
// ... without the blanks that end it: blanks written and never written alike.
std::string bare_row(const std::string& screen, int n);

// The terminal a link (socat's PTY,link=...) names once it appears, waiting up to
// 5 s for it: "/dev/pts/N", or "" when it does not appear.
std::string linked_terminal(const std::string& link);
