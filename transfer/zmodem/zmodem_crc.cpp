/*
 * Computes both CRCs a byte at a time from 256-entry tables built at compile time, with the
 * running value passed in and returned so that calls can be chained.
 */
#include "transfer/zmodem/zmodem_crc.hpp"

#include <array>

namespace {

constexpr std::array<USHORT, 256> make_crc16_table() {
  std::array<USHORT, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i << 8;
    // Bits carried past 16 stay in v without affecting the 0x8000 test and are masked off
    // afterwards; entry 1 becomes 0x1021.
    for (int b = 0; b < 8; ++b) v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
    t[i] = static_cast<USHORT>(v & 0xFFFF);
  }
  return t;
}

constexpr std::array<ULONG, 256> make_crc32_table() {
  std::array<ULONG, 256> t{};
  for (ULONG i = 0; i < 256; ++i) {
    ULONG v = i;
    // Low bit first: 0x80 reaches 1 after seven shifts, so entry 128 is 0xEDB88320.
    for (int b = 0; b < 8; ++b) v = (v & 1) ? (v >> 1) ^ 0xEDB88320UL : v >> 1;
    t[i] = v;
  }
  return t;
}

constexpr auto CRC16_TABLE = make_crc16_table();
constexpr auto CRC32_TABLE = make_crc32_table();

}  // namespace

USHORT zm_crc16(const UCHAR* bytes, std::size_t n, USHORT crc) {
  for (std::size_t i = 0; i < n; ++i)
    crc = static_cast<USHORT>((crc << 8) ^ CRC16_TABLE[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}

ULONG zm_crc32(const UCHAR* bytes, std::size_t n, ULONG crc) {
  for (std::size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ CRC32_TABLE[(crc ^ bytes[i]) & 0xFF];
  return crc;
}
