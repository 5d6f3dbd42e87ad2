// ZModem started by the host: a ZRQINIT from its sz starts a receive into the
// download directory, a ZRINIT from its rz opens the send prompt, with no key
// pressed. The receive thread watches what it shows and tells the keyboard
// thread (KeyboardEvent::zmodem_start: an event of its own, not a key, so no
// window that reads keys can swallow it); the keyboard thread runs the transfer
// once it is free.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"
#include "transfer/zmodem/zmodem_target.hpp"

// After a send window that the host's rz opened is closed, its ZRINIT opens no
// other for this long.
inline constexpr ULONG ZM_PROMPT_QUIET_MS = 30000;
// A start that came while the keyboard thread was busy (a window open, an upload)
// is taken when it is free if the host asked last at most this long ago (sz and
// rz ask again every ten seconds while they wait); an older one is dropped with
// a line.
inline constexpr ULONG ZM_START_FRESH_MS = 12000;
// The send window of the host's rz opens only after the keyboard has been quiet
// for this long since the rz asked: a key typed meanwhile goes to the host as
// usual, and the window then waits for PgUp with a notice on the status line.
inline constexpr ULONG ZM_QUIET_KEYS_MS = 1000;

// The directory auto-started receives go to ("": the current directory).
// Auto-start itself is on unless --no-zmodem-auto or --no-auto-start
// (session_options.zmodem_auto_start, .kermit_auto_start).
extern char download_dir[ZM_PATH_SIZE];

// Option handlers: --download-dir=DIR (an existing directory, kept as given) and
// --no-zmodem-auto. Main thread, before start-up.
bool take_download_dir_option(const char* arg);
bool take_no_zmodem_auto_option(const char* arg);
// --no-auto-start: turns off both auto-starts, ZModem's and Kermit's.
bool take_no_auto_start_option(const char* arg);

// Looks at n bytes the receive thread has just shown; at a ZModem start (and
// with auto-start on), or a Kermit sender's Send-Init (kermit_auto), remembers
// it with the time, the latest one seen, and wakes the keyboard thread (a ZRINIT
// not within ZM_PROMPT_QUIET_MS of the last window it opened closing). The
// thread that shows what the port received, under port_sem (see show_received).
void zmodem_watch(const UCHAR* bytes, std::size_t n);

// How long the keyboard thread may wait for a key before zmodem_start_command
// has something to do: 0 at once, -1 without limit (no start waits). Keyboard
// thread.
long zmodem_start_wait_ms();

// The keyboard thread has read a key (it goes to the host or starts its
// command): a send window waiting for a quiet keyboard turns into the notice.
// Keyboard thread.
void zmodem_key_read();

// The user's own send command (PgUp) is starting: it serves the rz that asked,
// so the notice leaves the status line and a send window waiting for a quiet
// keyboard does not open after it. Keyboard thread.
void zmodem_notice_end();

// The transfer the host started, when it is due: a ZModem or Kermit receive
// under port_owner into download_dir ("Transfer failed" when it did not end
// whole); the send command with Z offered once the keyboard has been quiet
// ZM_QUIET_KEYS_MS since the rz asked, or, after a key, the notice "The host's
// rz is waiting: PgUp sends with ZModem" (on the screen where there is no
// status line) with Z offered by PgUp. The hex view steps aside for each. A
// start older than ZM_START_FRESH_MS is dropped with "\r\nThe host's ZModem
// start came N s ago, while a window was open: not started\r\n". Nothing when
// none is waiting. Keyboard thread.
void zmodem_start_command();

// At start-up, with auto-start on: a line when the download directory is the
// user's home, where the host's sz would put its files. Main thread.
void zmodem_home_note();
