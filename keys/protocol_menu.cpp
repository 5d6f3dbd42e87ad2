/*
 * Draws the protocol menu and reads a one-letter answer into the caller's buffer; the window stays
 * open for further prompts until the caller closes it.
 */
#include "keys/protocol_menu.hpp"

#include <cstring>

#include "platform/console.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

Window open_protocol_window(const char* const (&menu)[PROTOCOL_MENU_LINES]) {
  Window w(9, 10, 12, 60, PROTOCOL_FIELD_ROW, 5, Style::pc(window_attr), true);
  for (int i = 0; i < PROTOCOL_MENU_LINES; ++i) {
    // Takes 24 characters without looking for a terminator, so no menu line may be shorter.
    console_write_text(10 + i, 20, std::string_view(menu[i], 24), Style::pc(window_attr));
  }
  return w;
}

char ask_protocol_letter(const char* prompt, char* choice, const char* letters) {
  const auto field_column = static_cast<USHORT>(15 + std::strlen(prompt) + 1);
  edit_field(prompt, choice, PROTOCOL_PROMPT_ROW, 15, PROTOCOL_PROMPT_ROW, field_column, 1,
             EDIT_PLAIN, 0x3E);
  char letter = choice[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  choice[0] = letter;
  // The empty answer needs its own test, because strchr finds '\0' at the end of letters.
  if (letter == '\0' || std::strchr(letters, letter) == nullptr) return 0;
  return letter;
}
