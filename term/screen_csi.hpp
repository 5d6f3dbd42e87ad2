// What the teletype does with a finished control sequence (CSI, ESC [). The
// actions are the model's own (screen_model.hpp, defined in screen_csi.cpp); this
// header lists them, as a PC console's ANSI driver knows them:
//   CSI n A/B/C/D   cursor up, down, forward, back (stopping at the edges)
//   CSI r;c H, f    cursor position (1-based; missing parameters are 1)
//   CSI n J         erase in display: 0 to the end, 1 from the start, 2 all (and home)
//   CSI n K         erase in line: 0 to the end, 1 from the start, 2 all
//   CSI ... m       SGR 0 1 5 7 8 22 25 27 28 30-37 39 40-47 49 90-97 100-107, and
//                   38/48 with 5;n (256 colours) or 2;r;g;b (direct colour), both
//                   mapped to the nearest of the 16 PC colours (screen_colours.hpp),
//                   also in xterm's colon forms (38:5:n, 38:2::r:g:b, 38;2:r:g:b).
//                   Bright colours (90-97, 100-107, 38;5;8-15) are colours of their
//                   own: a later 30-37 or 39 is dark again, 22 ends bold only; bold
//                   brightens a dark foreground, blink a dark background. Other
//                   numbers' sub-parameters (4:3) are passed over
//   CSI s / u       save and restore the cursor (and attribute)
//   CSI =7 h/l, CSI ?7 h/l wrap on and off
//   CSI 6 n         device status report, answered "ESC [ row ; col R"
// and the VT100/xterm set that full-screen programs on Linux hosts use:
//   CSI ?25 h/l (cursor shown/hidden), CSI t;b r (scrolling region), CSI n L/M
//   (insert and delete lines), CSI n @/P (insert and delete characters), CSI n X
//   (erase characters), CSI n G and CSI n ` (column), CSI n a (columns forward),
//   CSI n d (row), CSI n e (rows down), CSI n E / F (next and previous line, to
//   column 1), CSI n S/T (scroll the region up and down), CSI n b (repeat the last
//   glyph), CSI n Z (back tab), CSI c and CSI 0 c (device attributes, answered
//   "ESC [ ? 1 ; 2 c"), CSI 5 n (answered "ESC [ 0 n"), CSI ?1 h/l (cursor-key
//   application mode), CSI ?3 h/l (the 80/132-column switch: the screen stays 80
//   wide and is cleared, the cursor homed, the region reset), CSI ?6 h/l (origin
//   mode), CSI 4 h/l (insert mode), CSI g, CSI 3 g (tab stops), CSI ?47, ?1047 and
//   ?1049 h/l (the alternate screen, as xterm: 1049 saves the cursor and clears
//   the alternate screen on the way in and restores the cursor on the way out,
//   1047 clears it on the way out, 47 only switches), CSI ?1048 h/l (save and
//   restore the cursor).
// Other final bytes, private forms and sequences with intermediates do nothing.
#pragma once

#include "term/screen_model.hpp"
