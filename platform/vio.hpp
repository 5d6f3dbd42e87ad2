// The keyboard: the keys typed on the console (the screen's operations are in
// console.hpp). Any thread may call these; the handle is always 0.
#pragma once

#include <cstddef>

#include "platform/seam/os2_types.hpp"

// Reads a key into *key. wait IO_WAIT blocks until one is typed; IO_NOWAIT returns
// at once, with fbStatus 0 when none was waiting. Returns non-zero when the
// keyboard cannot be read.
USHORT KbdCharIn(KBDKEYINFO* key, USHORT wait, USHORT kbd_handle);
// Discards the type-ahead.
USHORT KbdFlushBuffer(USHORT kbd_handle);
// The keyboard thread's wait: a key, or the wake-up that another thread raised
// with KbdWake, whichever is there first (the wake-up first), waiting at most
// timeout_ms (negative: no limit). Returns NO_ERROR with the key; KBD_WOKEN with
// no key when woken (the wake-up is then taken); ERROR_SEM_TIMEOUT when neither
// came in time; another code when the keyboard cannot be read. Other key readers
// (windows, the Esc poll) never see the wake-up, so it cannot be lost among keys.
// Keyboard thread.
USHORT KbdCharInOrWake(KBDKEYINFO* key, long timeout_ms);
// Raises the wake-up for KbdCharInOrWake; raised twice before it is taken, it
// wakes once. Any thread.
USHORT KbdWake();
