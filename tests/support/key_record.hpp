// A key record as the console's decoder gives it: character, scan code, shift
// keys held (KBDSTF_*) and the character carried.
#pragma once
#include "platform/seam/os2_types.hpp"

inline KBDKEYINFO key_record(UCHAR ch, UCHAR scan, USHORT state = 0, char32_t unicode = 0) {
  KBDKEYINFO k{};
  k.chChar = ch;
  k.chScan = scan;
  k.fsState = state;
  k.chUnicode = unicode;
  k.fbStatus = KBDTRF_FINAL_CHAR_IN;
  return k;
}
