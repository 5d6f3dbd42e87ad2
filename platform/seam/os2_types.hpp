// Records, handles, constants and result codes of the platform layer.
//
// These are the names the terminal, the windows and the transfer code are written
// against. They describe our own layer over Linux; the values are the ones the
// program passes and relies on, chosen to match the classic PC serial and console
// services so that stored parameter files and the program's texts keep their meaning.
#pragma once

#include <cstdint>

using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;

using HFILE = USHORT;  // handle of an open port or file; 0 is never a valid handle

// Result codes. 0 is success; every other value is a failure.
inline constexpr USHORT NO_ERROR = 0;
inline constexpr USHORT ERROR_INVALID_FUNCTION = 1;
inline constexpr USHORT ERROR_FILE_NOT_FOUND = 2;
inline constexpr USHORT ERROR_PATH_NOT_FOUND = 3;
inline constexpr USHORT ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr USHORT ERROR_ACCESS_DENIED = 5;
inline constexpr USHORT ERROR_INVALID_HANDLE = 6;
inline constexpr USHORT ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr USHORT ERROR_WRITE_PROTECT = 19;
inline constexpr USHORT ERROR_NOT_READY = 21;  // a device would block: it takes nothing now
inline constexpr USHORT ERROR_BAD_COMMAND = 22;
inline constexpr USHORT ERROR_WRITE_FAULT = 29;
inline constexpr USHORT ERROR_READ_FAULT = 30;
inline constexpr USHORT ERROR_GEN_FAILURE = 31;
inline constexpr USHORT ERROR_SHARING_VIOLATION = 32;
inline constexpr USHORT ERROR_HANDLE_DISK_FULL = 39;
inline constexpr USHORT ERROR_NOT_SUPPORTED = 50;  // the port cannot do what was asked
inline constexpr USHORT ERROR_INVALID_PARAMETER = 87;
inline constexpr USHORT ERROR_OPEN_FAILED = 110;
inline constexpr USHORT ERROR_DISK_FULL = 112;
inline constexpr USHORT ERROR_SEM_TIMEOUT = 121;
inline constexpr USHORT ERROR_FILENAME_EXCED_RANGE = 206;

// Device control block of a serial port (category 1, functions 0x53 and 0x73).
// Time-outs are in hundredths of a second.
struct DCBINFO {
  USHORT usWriteTimeout;
  USHORT usReadTimeout;
  UCHAR fbCtlHndShake;
  UCHAR fbFlowReplace;
  UCHAR fbTimeout;
  UCHAR bErrorReplacementChar;
  UCHAR bBreakReplacementChar;
  UCHAR bXONChar;
  UCHAR bXOFFChar;
};

// fbCtlHndShake bits.
inline constexpr UCHAR MODE_DTR_CONTROL = 0x01;    // DTR held on
inline constexpr UCHAR MODE_CTS_HANDSHAKE = 0x08;  // output waits for CTS
inline constexpr UCHAR MODE_DSR_HANDSHAKE = 0x10;
inline constexpr UCHAR MODE_DCD_HANDSHAKE = 0x20;
// fbFlowReplace bits.
inline constexpr UCHAR MODE_AUTO_TRANSMIT = 0x01;  // XON/XOFF obeyed on output
inline constexpr UCHAR MODE_AUTO_RECEIVE = 0x02;   // XON/XOFF sent for input
inline constexpr UCHAR MODE_RTS_CONTROL = 0x40;    // RTS held on
inline constexpr UCHAR MODE_RTS_HANDSHAKE = 0x80;  // RTS as input handshake
// fbTimeout bits.
inline constexpr UCHAR MODE_NO_WRITE_TIMEOUT = 0x01;
inline constexpr UCHAR MODE_READ_TIMEOUT_MASK = 0x06;
inline constexpr UCHAR MODE_READ_TIMEOUT = 0x02;       // normal: wait for the whole count
inline constexpr UCHAR MODE_WAIT_READ_TIMEOUT = 0x04;  // wait for something
inline constexpr UCHAR MODE_NOWAIT_READ_TIMEOUT = 0x06;

// Line characteristics (functions 0x42 and 0x62).
struct LINECONTROL {
  UCHAR bDataBits;    // 5 to 8
  UCHAR bParity;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
  UCHAR bStopBits;    // 0 one, 1 one and a half, 2 two
  UCHAR fTransBreak;  // 1 while a break is being sent
};

// Modem control packet (function 0x46).
struct MODEMSTATUS {
  UCHAR fbModemOn;   // bits to turn on: 0x01 DTR, 0x02 RTS
  UCHAR fbModemOff;  // mask of bits to keep: a 0 bit turns that line off
};

inline constexpr USHORT IOCTL_ASYNC = 1;
inline constexpr USHORT ASYNC_SETBAUDRATE = 0x41;
inline constexpr USHORT ASYNC_EXTSETBAUDRATE = 0x43;  // parms: ULONG bit rate
inline constexpr USHORT ASYNC_SETLINECTRL = 0x42;
inline constexpr USHORT ASYNC_SETMODEMCTRL = 0x46;
inline constexpr USHORT ASYNC_SETDCBINFO = 0x53;
inline constexpr USHORT ASYNC_GETLINECTRL = 0x62;
inline constexpr USHORT ASYNC_GETCOMMSTATUS = 0x64;
inline constexpr USHORT ASYNC_GETDCBINFO = 0x73;
inline constexpr USHORT ASYNC_SETBREAKOFF = 0x45;     // data USHORT COM error word
inline constexpr USHORT ASYNC_SETBREAKON = 0x4B;      // data USHORT COM error word
inline constexpr USHORT ASYNC_GETMODEMOUTPUT = 0x66;  // data UCHAR: DTR 0x01, RTS 0x02
inline constexpr USHORT ASYNC_GETMODEMINPUT = 0x67;   // data UCHAR: MODEM_INPUT_* bits

// Modem input lines (function 0x67).
inline constexpr UCHAR MODEM_INPUT_CTS = 0x10;
inline constexpr UCHAR MODEM_INPUT_DSR = 0x20;
inline constexpr UCHAR MODEM_INPUT_RI = 0x40;
inline constexpr UCHAR MODEM_INPUT_DCD = 0x80;

// Why a port open or request failed (DosQPortFailure).
inline constexpr USHORT PORT_FAILURE_NONE = 0;
inline constexpr USHORT PORT_FAILURE_NO_DEVICE = 1;     // nothing by that name
inline constexpr USHORT PORT_FAILURE_AMBIGUOUS = 2;     // names that differ only in case
inline constexpr USHORT PORT_FAILURE_NOT_TERMINAL = 3;  // exists, but is no terminal device
inline constexpr USHORT PORT_FAILURE_PERMISSION = 4;    // the user may not open it
inline constexpr USHORT PORT_FAILURE_IN_USE = 5;        // another program holds it
inline constexpr USHORT PORT_FAILURE_RATE = 6;          // the device does not take the bit rate
inline constexpr USHORT PORT_FAILURE_OTHER = 7;         // any other error of the system
inline constexpr USHORT PORT_FAILURE_OWN_TERMINAL = 8;  // the terminal Larkpin runs in
// A reopen only: the device that went cannot come back by this name (a
// pseudo-terminal named by its own node, whose number the system gives to the
// next terminal made).
inline constexpr USHORT PORT_FAILURE_GONE_FOR_GOOD = 9;

inline constexpr int PORT_PATH_MAX = 4095;
struct PORTFAILURE {
  USHORT usKind;                   // PORT_FAILURE_*
  ULONG ulHolderPid;               // the holder's process id, 0 when not known
  ULONG ulActualRate;              // with PORT_FAILURE_RATE: the rate the device set, or 0
  char szPath[PORT_PATH_MAX + 1];  // the device path (the name as given when unresolved)
  char szReason[128];              // the system's text for the error, "" when none
};

// COM status byte (function 0x64), as this layer reports it on Linux. Linux shows
// no XON/XOFF state of the line, so a hold by a received XOFF shows as a full queue.
inline constexpr UCHAR COMSTATUS_TX_WAITING_CTS = 0x01;  // CTS handshake on and CTS low
inline constexpr UCHAR COMSTATUS_TX_QUEUE_FULL = 0x10;   // the last write found the far end
                                                         // taking nothing for its time-out
inline constexpr UCHAR COMSTATUS_DEVICE_GONE = 0x80;     // the device has hung up or vanished

// DosOpen flags and modes (a port's open; files: platform/file.hpp).
inline constexpr USHORT OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr USHORT OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr USHORT OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr USHORT OPEN_SHARE_DENYREADWRITE = 0x0010;
// Action reported by DosOpen.
inline constexpr USHORT FILE_EXISTED = 1;

// Keyboard.
struct KBDKEYINFO {
  UCHAR chChar;    // character code; 0 or 0xE0 marks an extended key
  UCHAR chScan;    // PC scan code
  UCHAR fbStatus;  // 0x40: a complete key was returned
  UCHAR bNlsShift;
  USHORT fsState;  // the KBDSTF_ shift keys held with the key
  ULONG time;
  // The character typed, when the key is one (also one code page 437 lacks:
  // chChar is then 0 and chScan 0); for Alt with a key, the key's character.
  // 0 for keys without one.
  char32_t chUnicode = 0;
};
inline constexpr UCHAR KBDTRF_FINAL_CHAR_IN = 0x40;
inline constexpr USHORT KBDSTF_RIGHTSHIFT = 0x0001, KBDSTF_LEFTSHIFT = 0x0002,
                        KBDSTF_CONTROL = 0x0004, KBDSTF_ALT = 0x0008;
inline constexpr UCHAR KBDTRF_INTERIM_CHAR_IN = 0x80;

// Cursor shape: scan lines yStart to cEnd of a 16-line cell; attr 0xFFFF hides it.
struct VIOCURSORINFO {
  USHORT yStart;
  USHORT cEnd;
  USHORT cx;
  USHORT attr;
};

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLS = 80;

// RS-485 half duplex: the driver raises RTS (or lowers it, rts_on_send false)
// around each transmission to switch the bus driver, with the delays before and
// after in milliseconds; rx_during_tx keeps the receiver on while sending.
struct Rs485Mode {
  bool rts_on_send = true;
  unsigned delay_before_ms = 0;
  unsigned delay_after_ms = 0;
  bool rx_during_tx = false;
};
