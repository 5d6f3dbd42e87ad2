// What the receive thread shows of the bytes that came, and what it captures:
// the line-end mapping (--lf-crlf, --cr-crlf, --cr-ignore) and the timestamps at
// each line's start (--timestamp, Alt-T) on the screen, and the timestamps in the
// capture file with --capture-timestamps. The capture otherwise keeps the bytes
// as received; uploads and transfers never pass through here.
#pragma once
#include <cstddef>
#include <span>
#include <string>

#include "platform/seam/os2_types.hpp"

// The width of a stamp of the time of day, "HH:MM:SS.mmm ".
inline constexpr std::size_t TIME_STAMP_LENGTH = 13;

// Forgets the line position (the next byte starts a line) and takes the time now
// as the start that --timestamp=delta counts from. Main thread at start-up, or tests.
void receive_view_reset();

// Writes one read's bytes to the screen (one teletype write): as they are when no
// mapping or timestamp is on, else mapped, with the stamp of this read's time
// before the first byte of each line. A line starts after a received LF, and
// after a received CR with --cr-crlf. The thread that shows what the port
// received, under port_sem (the receive thread; the keyboard thread for a typed
// key's echo or a command's host text).
void show_received(const UCHAR* bytes, USHORT n);

// The bytes of the same read as the capture file takes them: bytes themselves,
// or with --capture-timestamps (and timestamps on) the stamp before each line's
// first byte, stamped with the time show_received took for this read. Valid until
// the next call. As show_received.
std::span<const UCHAR> capture_form(const UCHAR* bytes, USHORT n);

// The stamp for now: "HH:MM:SS.mmm " of the local time, or with delta the seconds
// since receive_view_reset as "S.mmm ". Any thread.
std::string time_stamp_now();

// Alt-T: timestamps off, or on again in the mode --timestamp chose (the time of
// day when it chose none), told on a line "\r\nTimestamps on\r\n" / "... off".
// Keyboard thread.
void timestamp_command();
