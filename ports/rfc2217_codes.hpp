// The telnet option codes and the COM-PORT-OPTION commands that a network serial
// port uses (telnet: BINARY, SUPPRESS-GO-AHEAD; COM-PORT-OPTION as serial servers
// such as ser2net speak it).
#pragma once

#include "platform/seam/os2_types.hpp"

inline constexpr UCHAR TELOPT_BINARY = 0;
inline constexpr UCHAR TELOPT_SGA = 3;
inline constexpr UCHAR TELOPT_COM_PORT = 44;

// Client-to-server commands; the server answers each with the command plus 100.
inline constexpr UCHAR CPO_SET_BAUDRATE = 1;
inline constexpr UCHAR CPO_SET_DATASIZE = 2;
inline constexpr UCHAR CPO_SET_PARITY = 3;
inline constexpr UCHAR CPO_SET_STOPSIZE = 4;
inline constexpr UCHAR CPO_SET_CONTROL = 5;
inline constexpr UCHAR CPO_NOTIFY_LINESTATE = 6;
inline constexpr UCHAR CPO_NOTIFY_MODEMSTATE = 7;
inline constexpr UCHAR CPO_FLOWCONTROL_SUSPEND = 8;
inline constexpr UCHAR CPO_FLOWCONTROL_RESUME = 9;
inline constexpr UCHAR CPO_SET_LINESTATE_MASK = 10;
inline constexpr UCHAR CPO_SET_MODEMSTATE_MASK = 11;
inline constexpr UCHAR CPO_PURGE_DATA = 12;
inline constexpr UCHAR CPO_SERVER_OFFSET = 100;
inline constexpr UCHAR CPO_COMMAND_COUNT = 13;

// SET-PARITY values.
inline constexpr UCHAR CPO_PARITY_NONE = 1;  // then odd 2, even 3, mark 4, space 5
// SET-STOPSIZE values.
inline constexpr UCHAR CPO_STOP_ONE = 1;
inline constexpr UCHAR CPO_STOP_TWO = 2;
inline constexpr UCHAR CPO_STOP_ONE_AND_HALF = 3;

// SET-CONTROL values.
inline constexpr UCHAR CPO_FLOW_NONE = 1;  // outbound, or both ways
inline constexpr UCHAR CPO_FLOW_XON_XOFF = 2;
inline constexpr UCHAR CPO_FLOW_HARDWARE = 3;
inline constexpr UCHAR CPO_BREAK_ON = 5;
inline constexpr UCHAR CPO_BREAK_OFF = 6;
inline constexpr UCHAR CPO_DTR_ON = 8;
inline constexpr UCHAR CPO_DTR_OFF = 9;
inline constexpr UCHAR CPO_RTS_ON = 11;
inline constexpr UCHAR CPO_RTS_OFF = 12;
inline constexpr UCHAR CPO_INBOUND_FLOW_NONE = 14;
inline constexpr UCHAR CPO_INBOUND_FLOW_XON_XOFF = 15;
inline constexpr UCHAR CPO_INBOUND_FLOW_HARDWARE = 16;

// PURGE-DATA values.
inline constexpr UCHAR CPO_PURGE_RECEIVE = 1;
inline constexpr UCHAR CPO_PURGE_TRANSMIT = 2;
inline constexpr UCHAR CPO_PURGE_BOTH = 3;

// NOTIFY-MODEMSTATE bits.
inline constexpr UCHAR CPO_MODEM_CTS = 0x10;
inline constexpr UCHAR CPO_MODEM_DSR = 0x20;
inline constexpr UCHAR CPO_MODEM_RI = 0x40;
inline constexpr UCHAR CPO_MODEM_DCD = 0x80;
