/*
 * Shows and clears one note, remembering where it was put, so clearing undoes that place even if
 * the status line has since come or gone.
 */
#include "transfer/wait_note.hpp"

#include <cstring>

#include "line/status_line.hpp"
#include "platform/console.hpp"
#include "platform/console_print.hpp"

namespace {
bool on_status_line = false;
int screen_width = 0;  // characters of the note on the screen; 0 when none is shown
}  // namespace

void wait_note_show(const char* text) {
  // Without this, a shorter note would leave the old one's tail behind.
  wait_note_clear();
  if (status_line_shown()) {
    set_status_line(text);
    on_status_line = true;
    return;
  }
  out_printf("\r%s\r", text);
  screen_width = static_cast<int>(std::strlen(text));
}

void wait_note_clear() {
  if (on_status_line) {
    on_status_line = false;
    status_line_refresh();
  }
  if (screen_width > 0) {
    out_printf("\r%*s\r", screen_width, "");
    screen_width = 0;
  }
}
