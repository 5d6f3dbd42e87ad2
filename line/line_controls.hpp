// The control lines of the open port while connected: BREAK, DTR and RTS set,
// toggled and pulsed, and the modem lines watched for the status line.
#pragma once
#include <string>
#include <system_error>

#include "platform/clock.hpp"
#include "platform/seam/os2_types.hpp"

inline constexpr ULONG BREAK_MS = 250;  // a break's length
inline constexpr ULONG PULSE_MS = 100;  // DTR and RTS held low by a pulse
// How often the modem lines are read on a device that cannot tell their changes.
inline constexpr Millis MODEM_WATCH_POLL{100};

// The one line told where a port cannot do what was asked (raw TCP).
inline constexpr const char* NOT_POSSIBLE_TEXT = "not possible on this port";

// Sends a break of ms (BREAK_MS unless asked) on com_handle (on, a wait on the platform's clock,
// off). Returns 0, ERROR_NOT_SUPPORTED on a port without control lines, or the
// request's error. Keyboard thread.
USHORT send_break(ULONG ms = BREAK_MS);

// Starts a break of BREAK_MS on com_handle and returns at once: its end comes on
// the key sender's thread (typed_keys_line_pause), and typed keys and a
// command's own writes wait for it. Returns 0, ERROR_NOT_SUPPORTED on a port
// without control lines, or the request's error. Keyboard thread.
USHORT start_break();

// Alt-K: start_break, then "\r\nBREAK sent\r\n"; a port that cannot gets
// "\r\nBREAK: not possible on this port\r\n", another failure "\r\nBREAK:
// <reason>\r\n". Keyboard thread.
void break_command();

// DTR (0x01) and RTS (0x02) as set on com_handle into *lines. Returns 0 or
// ERROR_NOT_SUPPORTED (a port without control lines).
USHORT modem_output(UCHAR* lines);

// Sets DTR or RTS (line 0x01 or 0x02) on or off. Returns 0, ERROR_NOT_SUPPORTED
// or the request's error. Keyboard thread.
USHORT set_control_line(UCHAR line, bool on);

// Turns DTR or RTS over. Returns as set_control_line.
USHORT toggle_control_line(UCHAR line);

// Drops DTR and RTS for ms (PULSE_MS unless asked) and raises them again (a board's reset).
// Returns as set_control_line.
USHORT pulse_control_lines(ULONG ms = PULSE_MS);

// The lines on, as the status line shows them: "DTR RTS" as set, "BREAK" while
// a break is on, then "CTS DSR DCD RI" as read (each only when on). Empty when
// the port cannot tell its input lines (a pseudo-terminal, raw TCP).
std::string modem_lines_text();

// Reads the lines and, when they changed since the last call, gives the status
// line the new text. Returns true when it did. Any thread (the watch's).
bool modem_watch_once();

// Starts the thread that calls modem_watch_once whenever the lines may have
// changed (port_wait_lines): at a server's notice, when the device goes or comes
// back, and every MODEM_WATCH_POLL only on a device whose lines can be read
// but whose changes are not told. A pseudo-terminal or a network port costs no
// wake-up while idle. Main thread, at start-up. Returns no error, or why no
// thread could be made.
[[nodiscard]] std::error_code start_modem_watch();

// Stops that thread for good (shutdown, before the port closes). Main thread.
void stop_modem_watch();
