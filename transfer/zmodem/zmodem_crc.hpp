// The two checks of ZModem headers and data subpackets.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

// CRC-16 (polynomial 0x1021, no reflection) of n bytes, going on from crc (0 to
// start). Feeding a block and then its CRC, high byte first, leaves 0.
USHORT zm_crc16(const UCHAR* bytes, std::size_t n, USHORT crc = 0);

// CRC-32 (the reflected 0xEDB88320 one) of n bytes, going on from crc, without the
// final inversion: start with 0xFFFFFFFF and send ~result, low byte first.
ULONG zm_crc32(const UCHAR* bytes, std::size_t n, ULONG crc = 0xFFFFFFFFUL);
