// A line saying what a transfer waits for, while the far end has not begun: on
// the status line where the terminal shows one, else on the screen's current line.
#pragma once

// Shows text (one line, no line end). Keyboard thread, as the other.
void wait_note_show(const char* text);

// Takes the note away again: the status line shows what it showed before, or the
// screen's line is blanked with the cursor at its start, so the next line is
// written over it. Does nothing when no note is shown.
void wait_note_clear();
