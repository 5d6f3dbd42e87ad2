// The bench controls chosen at start: flow control, what Enter sends, local
// echo, how received line ends are shown, timestamps and waiting for the port.
// Set by the option table's handlers (session/options) and a profile before the
// threads start; the keys of the running terminal change echo and timestamps.
#pragma once
#include <atomic>

#include "platform/seam/os2_types.hpp"

enum class FlowControl { NONE, RTS_CTS, XON_XOFF };
enum class EnterSends { CR, LF, CR_LF };
enum class TimestampMode { OFF, TIME_OF_DAY, SINCE_START };

extern FlowControl session_flow;                       // --flow=none|rts|xon (none)
extern EnterSends session_enter;                       // --enter=cr|lf|crlf (cr)
extern std::atomic<bool> session_echo;                 // --echo; Alt-E toggles it
extern bool session_lf_crlf;                           // --lf-crlf: a received LF is shown as CR LF
extern bool session_cr_crlf;                           // --cr-crlf: a received CR is shown as CR LF
extern bool session_cr_ignore;                         // --cr-ignore: a received CR is not shown
extern std::atomic<TimestampMode> session_timestamps;  // --timestamp[=delta]; Alt-T
extern bool session_capture_timestamps;                // --capture-timestamps
extern bool session_wait;                              // --wait: wait for a port not there yet
extern ULONG session_bit_rate;  // -b/--baud: the bit rate over the port argument's; 0: none given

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

// Back to the defaults (for tests).
void reset_session_options();

// Puts session_flow's bits into a device control block: RTS/CTS sets the CTS
// output handshake and RTS input handshake; XON/XOFF both automatic XON/XOFF bits;
// none clears them. Any thread.
void apply_flow(DCBINFO* dcb, FlowControl flow);

// The flow control a device control block asks for.
FlowControl flow_of(const DCBINFO& dcb);

// "none", "RTS/CTS" or "XON/XOFF".
const char* flow_name(FlowControl flow);
