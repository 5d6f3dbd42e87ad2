// Alt-V: the hex view. Received bytes are shown as rows of an offset (counted
// from the view's opening), 16 bytes in hex and their code page 437 glyphs, in
// place of the terminal screen; the screen goes on receiving underneath, so Alt-V
// again shows it as it is then, nothing lost or doubled. Typed keys still go out.
#pragma once
#include <cstddef>
#include <string>

#include "platform/seam/os2_types.hpp"

inline constexpr std::size_t HEX_ROW_BYTES = 16;

// One row: "OOOOOOOO  hh hh hh hh hh hh hh hh  hh hh hh hh hh hh hh hh  glyphs", n
// (at most 16) bytes of it filled, the rest blank; the glyphs are the bytes
// themselves (the console draws each as its code page 437 glyph).
std::string hex_row(ULONG offset, const UCHAR* bytes, std::size_t n);

// True while the hex view is shown or paused. Any thread.
bool hex_view_on();

// Adds received bytes to the view and shows it. The thread that shows what the
// port received, under port_sem (the receive thread; the keyboard thread for a
// typed key's echo).
void hex_view_take(const UCHAR* bytes, std::size_t n);

// Alt-V: opens the view (empty, offset 0) or closes it. Keyboard thread.
void hex_view_command();

// A command with a window of its own: the view steps aside (the terminal screen
// with the window is shown) and goes on taking the bytes that come; resume shows
// it again. pause returns false, doing nothing, when the view is not shown.
// Keyboard thread.
bool hex_view_pause();
void hex_view_resume();
