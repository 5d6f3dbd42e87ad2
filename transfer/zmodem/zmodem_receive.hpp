// Receiving files with ZModem: the receive state machine over the frame and
// subpacket readers, into a directory with the batch name rules.
#pragma once
#include <cstddef>

#include "line/shared_state.hpp"
#include "platform/seam/os2_types.hpp"

inline constexpr int ZM_HEADER_TICKS = 100;  // ticks (10 s) a header is awaited
inline constexpr int ZM_MAX_ERRORS = 10;     // errors in a row that end the transfer
inline constexpr ULONG ZM_SUBPACKET_MAX = 8192;
// A receive the host started waits this long for the sender's first file.
inline constexpr ULONG ZM_START_WAIT_MS = 5000;
// What comes before the first file and is no frame is kept, up to this many
// bytes, to be shown when no sender turns up; more ends the receive.
inline constexpr std::size_t ZM_START_KEPT = 16 * 1024;

// --zmodem-resume (session_options.zmodem_resume): a sender's crash recovery (sz
// -r) goes on with a part this run left. Option handler: main thread, before
// start-up.
bool take_zmodem_resume_option(const char* arg);

// Receives every file a ZModem sender offers into directory ("" is the current
// directory): tells the sender what it can take (ZRINIT: full duplex, overlapped
// I/O, CRC-32), takes each ZFILE into a file of its own below directory (see
// zmodem_target; started_by_host: directly in it, the name's directories and
// leading dots dropped), its data from the start (or, for a resume with
// session_options.zmodem_resume on, from where a part this run left stands) with ZRPOS after a
// damaged subpacket, keeps the modification time ZFILE gave, and ends with ZFIN
// and the sender's "OO". A file that fails keeps what arrived in NAME.part and
// says so; one that failed before any data leaves no file. Esc sends the cancel
// sequence (eight CAN, eight BS) and the sender's bytes still in flight are
// dropped (up to DRAIN_LIMIT_MS); the sender's cancel ends it too; the host's
// text after either is shown and captured. A receive the host started that
// meets no ZFILE within ZM_START_WAIT_MS (or ZM_START_KEPT bytes) ends, and what
// came that was no frame is shown and captured. Shows a progress line and one
// result line for each file; far-side names with control characters made
// visible. A directory that is not there gets "Not a directory" and the cancel
// sequence. Takes the port over and gives it back. Returns 0 when every file
// arrived whole, 1 otherwise. Keyboard thread, port_owner held.
USHORT zmodem_receive(const char* directory, bool started_by_host = false) REQUIRES(port_owner);
