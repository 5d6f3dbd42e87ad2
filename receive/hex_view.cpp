/*
 * Received bytes become hex rows in a ScreenView held here, which console_show_view puts up in
 * place of the terminal. Opening clears that view, and hex_view_take then fills it row by row,
 * scrolling at the bottom. A pause ends the display but not the filling, so resuming shows what
 * came meanwhile. The view and fill position change only under mu, which put_row, clear_view and
 * scroll_up expect their caller to hold.
 */
#include "receive/hex_view.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/console_view.hpp"

namespace {

constexpr int ROWS = SCREEN_ROWS - 1;  // the bottom row tells how to leave
constexpr UCHAR ROW_ATTR = 0x07, TITLE_ATTR = 0x70;
constexpr const char* TITLE = " Hex view: received bytes; Alt-V returns to the terminal";

std::atomic<bool> shown{false};
bool paused = false;  // stepped aside for a command's window; still filled
std::mutex mu;
ScreenView view;
ULONG offset = 0;  // of the first byte of the row being filled
UCHAR row_bytes[HEX_ROW_BYTES];
std::size_t row_count = 0;  // bytes in the row being filled
int row = 0;                // the screen row it is on

// The cast through UCHAR keeps bytes from 0x80 up at 128 to 255 where char is signed.
void put_row(int r, const std::string& text, UCHAR attr) {
  for (int c = 0; c < SCREEN_COLS; ++c)
    view.cells[r][c] =
        Cell{c < static_cast<int>(text.size()) ? char32_t{static_cast<UCHAR>(text[c])} : U' ',
             Style::pc(attr)};
}

void clear_view() {
  view = ScreenView{};
  for (int r = 0; r < ROWS; ++r) put_row(r, "", ROW_ATTR);
  put_row(ROWS, TITLE, TITLE_ATTR);
  offset = 0;
  row_count = 0;
  row = 0;
}

void scroll_up() {
  for (int r = 0; r + 1 < ROWS; ++r) view.cells[r] = view.cells[r + 1];
  put_row(ROWS - 1, "", ROW_ATTR);
}

}  // namespace

// n must not exceed HEX_ROW_BYTES. Blank cells are padded, so the glyphs start at column 60 (10 +
// 16 * 3 + 2) even in a short row.
std::string hex_row(ULONG at, const UCHAR* bytes, std::size_t n) {
  char text[SCREEN_COLS + 1];
  int k = std::snprintf(text, sizeof text, "%08lX  ", static_cast<unsigned long>(at));
  for (std::size_t i = 0; i < HEX_ROW_BYTES; ++i) {
    if (i < n)
      k += std::snprintf(text + k, sizeof text - k, "%02X ", bytes[i]);
    else
      k += std::snprintf(text + k, sizeof text - k, "   ");
    if (i == 7) text[k++] = ' ';
  }
  text[k++] = ' ';
  std::string out(text, static_cast<std::size_t>(k));
  out.append(reinterpret_cast<const char*>(bytes), n);
  return out;
}

bool hex_view_on() {
  return shown || paused;
}

void hex_view_take(const UCHAR* bytes, std::size_t n) {
  std::lock_guard<std::mutex> g(mu);
  if (!shown && !paused) return;
  for (std::size_t i = 0; i < n; ++i) {
    // A full row is left only when another byte comes: 20 bytes into an empty view finish row 0 at
    // the 17th, leaving 4 in row 1 at offset 16.
    if (row_count == HEX_ROW_BYTES) {
      put_row(row, hex_row(offset, row_bytes, row_count), ROW_ATTR);  // the full row, as it ends
      offset += HEX_ROW_BYTES;
      row_count = 0;
      if (row == ROWS - 1)
        scroll_up();
      else
        ++row;
    }
    row_bytes[row_count++] = bytes[i];
  }
  // The unfinished row is redrawn in place, also while paused.
  put_row(row, hex_row(offset, row_bytes, row_count), ROW_ATTR);
  if (shown) console_show_view(view);
}

bool hex_view_pause() {
  std::lock_guard<std::mutex> g(mu);
  if (!shown) return false;
  shown = false;
  paused = true;
  console_end_view();
  return true;
}

void hex_view_resume() {
  std::lock_guard<std::mutex> g(mu);
  if (!paused) return;
  paused = false;
  shown = true;
  console_show_view(view);
}

void hex_view_command() {
  std::lock_guard<std::mutex> g(mu);
  if (shown) {
    shown = false;
    console_end_view();
    return;
  }
  clear_view();
  shown = true;
  console_show_view(view);
}
