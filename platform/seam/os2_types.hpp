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
