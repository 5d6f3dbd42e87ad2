// Spotting a ZModem start in what the host sends while the terminal runs: the
// header of the host's sz (ZRQINIT) or rz (ZRINIT), hex or binary, taken only
// when its CRC is right. The bytes are looked at, never taken away: they are
// shown as usual.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

enum class ZStart { none, receive, send, kermit };  // kermit: see kermit_auto

struct ZDetect {
  int state = 0;
  bool escaped = false;  // a ZDLE in a binary header, its byte to come
  int count = 0;
  UCHAR frame[7] = {};
  UCHAR nibble = 0;
};

// Takes n bytes in order; returns receive when a ZRQINIT has just ended among
// them, send for a ZRINIT, none otherwise. One thread at a time per detector.
ZStart zm_detect(ZDetect& d, const UCHAR* bytes, std::size_t n);
