// Records, constants and result codes of the platform layer.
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

// Result codes of the operations not yet typed (the standard streams of a run
// without a screen). 0 is success; every other value is a failure.
inline constexpr USHORT NO_ERROR = 0;
inline constexpr USHORT ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr USHORT ERROR_WRITE_FAULT = 29;
inline constexpr USHORT ERROR_READ_FAULT = 30;
inline constexpr USHORT ERROR_GEN_FAILURE = 31;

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

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLS = 80;
