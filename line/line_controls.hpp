// The control lines of the open port while connected: BREAK, DTR and RTS set,
// toggled and pulsed, and the modem lines watched for the status line.
#pragma once
#include <string>
#include <system_error>

#include "platform/clock.hpp"
#include "platform/seam/os2_types.hpp"
#include "platform/serial_port.hpp"

inline constexpr ULONG BREAK_MS = 250;  // a break's length
inline constexpr ULONG PULSE_MS = 100;  // DTR and RTS held low by a pulse
// How often the modem lines are read on a device that cannot tell their changes.
inline constexpr Millis MODEM_WATCH_POLL{100};

// The one line told where a port cannot do what was asked (raw TCP).
inline constexpr const char* NOT_POSSIBLE_TEXT = "not possible on this port";

// Sends a break of ms (BREAK_MS unless asked) on com_handle (on, a wait on the
// platform's clock, off). Returns no error, ENOTSUP on a port without control
// lines, or the request's error. Keyboard thread.
[[nodiscard]] std::error_code send_break(Millis ms = Millis(BREAK_MS));

// Starts a break of BREAK_MS on com_handle and returns at once: its end comes on
// the key sender's thread (typed_keys_line_pause), and typed keys and a
// command's own writes wait for it. Returns no error, ENOTSUP on a port without
// control lines, or the request's error. Keyboard thread.
[[nodiscard]] std::error_code start_break();

// Alt-K: start_break, then "\r\nBREAK sent\r\n"; a port that cannot gets
// "\r\nBREAK: not possible on this port\r\n", another failure "\r\nBREAK:
// <reason>\r\n". Keyboard thread.
void break_command();

// Sets DTR or RTS (line ModemLine::DTR or ModemLine::RTS) on or off. Returns no
// error, ENOTSUP (a port without control lines) or the request's error.
// Keyboard thread.
[[nodiscard]] std::error_code set_control_line(ModemLine line, bool on);

// Turns DTR or RTS over. Returns as set_control_line.
[[nodiscard]] std::error_code toggle_control_line(ModemLine line);

// Drops DTR and RTS for ms (PULSE_MS unless asked) and raises them again (a board's reset).
// Returns as set_control_line.
[[nodiscard]] std::error_code pulse_control_lines(Millis ms = Millis(PULSE_MS));

// The lines on, as the status line shows them: "DTR RTS" as set, "BREAK" while
// a break is on, then "CTS DSR DCD RI" as read (each only when on). Empty when
// the port cannot tell its input lines (a pseudo-terminal, raw TCP).
std::string modem_lines_text();

// Reads the lines and, when they changed since the last call, gives the status
// line the new text. Returns true when it did. Any thread (the watch's).
bool modem_watch_once();

// Waits until the lines may have changed (port_wait_lines): at a server's
// notice or a serial driver's (TIOCMIWAIT), when the device goes or comes back,
// or MODEM_WATCH_POLL on a device whose lines can be read but whose changes
// are not told; then modem_watch_once. Returns what that returned. The watch's
// thread (tests call it directly).
bool modem_watch_step();

// Starts the thread that calls modem_watch_once, then modem_watch_step for
// ever. A pseudo-terminal, a network port or a serial device whose driver tells
// the lines' changes costs no wake-up while idle. Main thread, at start-up.
// Returns no error, or why no thread could be made.
[[nodiscard]] std::error_code start_modem_watch();

// Stops that thread for good (shutdown, before the port closes). Main thread.
void stop_modem_watch();
