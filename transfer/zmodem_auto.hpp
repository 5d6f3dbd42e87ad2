// ZModem started by the host: a ZRQINIT from its sz starts a receive into the
// download directory, a ZRINIT from its rz opens the send prompt, with no key
// pressed. The receive thread watches what it shows; the keyboard thread runs
// the transfer, woken by a key of its own (SCAN_ZMODEM_START).
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"
#include "transfer/zmodem_target.hpp"

// After a send window that the host's rz opened is closed, its ZRINIT opens no
// other for this long.
inline constexpr ULONG ZM_PROMPT_QUIET_MS = 30000;

// The scan code of the key that wakes the keyboard thread (no key sends it).
inline constexpr UCHAR SCAN_ZMODEM_START = 0xFD;

// On unless --no-zmodem-auto; the directory auto-started receives go to ("":
// the current directory).
extern bool zmodem_auto_start;
extern char download_dir[ZM_PATH_SIZE];

// Option handlers: --download-dir=DIR (an existing directory, kept as given) and
// --no-zmodem-auto. Main thread, before start-up.
bool take_download_dir_option(const char* arg);
bool take_no_zmodem_auto_option(const char* arg);

// Looks at n bytes the receive thread has just shown; at a ZModem start (and
// with auto-start on), or a Kermit sender's Send-Init (kermit_auto), asks the
// keyboard thread, once, to run
// zmodem_start_command (a ZRINIT not within ZM_PROMPT_QUIET_MS of the last
// window it opened closing). Receive thread.
void zmodem_watch(const UCHAR* bytes, std::size_t n);

// The transfer the host started: a ZModem or Kermit receive under port_sem into
// download_dir ("Transfer failed" when it did not end whole), or the send command
// with Z offered; the hex view steps aside meanwhile. Nothing when none is waiting.
// Keyboard thread.
void zmodem_start_command();

// At start-up, with auto-start on: a line when the download directory is the
// user's home, where the host's sz would put its files. Main thread.
void zmodem_home_note();
