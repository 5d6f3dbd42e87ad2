// What a typed character sends and shows: Enter as --enter asks (CR, LF or CR
// LF), and with local echo (--echo, Alt-E) the sent bytes on the screen.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

// The bytes typed character ch sends into out (room for 2): CR (Enter, Ctrl-M) as
// session_options.enter says, any other as itself. Returns the count. Any thread.
std::size_t typed_bytes(UCHAR ch, UCHAR* out);

// With session_options.echo on, shows the n bytes sent on the screen as a teletype write,
// a CR as CR LF so the next line starts below; a key's escape sequence and DEL
// are not shown. Keyboard thread.
void echo_typed(const UCHAR* bytes, std::size_t n);

// Alt-E: echo on or off, told on a line "\r\nLocal echo on\r\n" / "... off".
void echo_command();
