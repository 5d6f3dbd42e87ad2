// What the screen-model tests share: writing to the teletype and reading a row
// back as text.
#pragma once
#include <string>

// Writes s to the screen through the teletype (console_tty).
void tty(const std::string& s);

// The screen's row as text, without the blanks that end it.
std::string trimmed(int row);
