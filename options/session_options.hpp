// The session's options: flow control, what Enter sends, local echo, how received
// line ends are shown, timestamps, waiting for the port, the bit rate, and the
// host's (host_options). One record, read by every layer of the program above;
// the option table (session/options) and profiles fill it.
#pragma once
#include <atomic>

#include "platform/seam/os2_types.hpp"
#include "platform/serial_port.hpp"
#include "term/screen_size.hpp"

using FlowControl = Flow;
enum class EnterSends { CR, LF, CR_LF };
enum class TimestampMode { OFF, TIME_OF_DAY, SINCE_START };

// The session's options, one record: set by the option table's handlers (below,
// and host_options) and a profile before the threads start; afterwards read-only
// but for echo (Alt-E) and timestamps (Alt-T), which the keyboard thread changes
// while the receive thread reads them.
struct SessionOptions {
  FlowControl flow = FlowControl::NONE;  // --flow=none|rts|xon
  EnterSends enter = EnterSends::CR;     // --enter=cr|lf|crlf
  std::atomic<bool> echo{false};         // --echo; Alt-E toggles it
  bool lf_crlf = false;                  // --lf-crlf: a received LF is shown as CR LF
  bool cr_crlf = false;                  // --cr-crlf: a received CR is shown as CR LF
  bool cr_ignore = false;                // --cr-ignore: a received CR is not shown
  std::atomic<TimestampMode> timestamps{TimestampMode::OFF};  // --timestamp[=delta]; Alt-T
  bool capture_timestamps = false;                            // --capture-timestamps
  bool wait = false;   // --wait: wait for a port not there yet
  ULONG bit_rate = 0;  // -b/--baud: the bit rate over the port argument's; 0: none given
  // --utf8, or LARKPIN_UTF8=1 in the environment: received UTF-8 is shown as code
  // page 437 glyphs and typed characters go out as UTF-8.
  bool utf8 = false;
  bool backspace_del = false;  // --backspace=del: Backspace sends DEL (0x7F), else BS
  // The transfers': a host's sz or rz starts ZModem, a host's Kermit sender a
  // Kermit receive, unless --no-zmodem-auto or --no-auto-start say otherwise.
  bool zmodem_auto_start = true;
  bool kermit_auto_start = true;
  bool zmodem_resume = false;  // --zmodem-resume: a sender's sz -r goes on with a part left
  // The line loses nothing (--reliable, a network port, a pseudo-terminal), so
  // Kermit may agree to stream.
  bool kermit_reliable = false;
  // --kermit-resend: files go as resends, on from what the receiver has. Off by
  // default, since a receiver's file of the same name but other contents would
  // be added to.
  bool kermit_resend = false;
  // --size=auto|COLSxROWS: the screen follows the user's terminal (the default)
  // or has that size.
  ScreenSize size{SCREEN_ROWS, SCREEN_COLS, true};
};
extern SessionOptions session_options;

// The option table's handlers, each given the option's value (null for none).
// Each returns false, changing nothing, for a value it does not take. Main thread.
bool take_flow_option(const char* value);   // none, rts or xon
bool take_enter_option(const char* value);  // cr, lf or crlf
bool take_echo_option(const char* value);
bool take_lf_crlf_option(const char* value);
bool take_cr_crlf_option(const char* value);
bool take_cr_ignore_option(const char* value);
bool take_timestamp_option(const char* value);  // null or "time": time of day; "delta"
bool take_capture_timestamps_option(const char* value);
bool take_wait_option(const char* value);
bool take_baud_option(const char* value);  // 1 to 7 digits, not 0

// Every option back to its default (for tests).
void reset_session_options();

// "none", "RTS/CTS" or "XON/XOFF".
const char* flow_name(FlowControl flow);
