/*
 * Frames one outgoing block at a time in the shared send_buffer, so building a block overwrites
 * the one before it. Headers take the same route as data: build_header_block composes its text in
 * header_text, then hands it to build_block as number 0 with NUL fill. The returned length tells
 * how much of send_buffer belongs to the block.
 */
#include "transfer/xymodem/block_sender.hpp"

#include <cstdio>
#include <cstring>

#include "transfer/xymodem/block_reader.hpp"

UCHAR send_buffer[SEND_BUFFER_SIZE];

namespace {
constexpr UCHAR SOH = 0x01, STX = 0x02;
UCHAR header_text[LONG_BLOCK];
}  // namespace

USHORT next_block_size(std::size_t waiting, bool long_blocks) {
  // With 896 bytes waiting this picks a 128-byte block; with 897, a 1K block with 127 bytes of
  // fill.
  return long_blocks && waiting > LONG_BLOCK_MIN_DATA ? LONG_BLOCK : SHORT_BLOCK;
}

USHORT build_block(UCHAR number, const UCHAR* data, std::size_t n, USHORT block_size,
                   USHORT check_size, UCHAR fill) {
  send_buffer[0] = block_size == LONG_BLOCK ? STX : SOH;
  send_buffer[1] = number;
  send_buffer[2] = static_cast<UCHAR>(0xFF - number);
  UCHAR* field = send_buffer + 3;
  if (n > 0) std::memcpy(field, data, n);
  // An n above block_size would wrap this count. The fill belongs to the data field, so the sum or
  // CRC below covers it.
  std::memset(field + n, fill, block_size - n);
  if (check_size == 1) {
    UCHAR sum = 0;
    for (USHORT i = 0; i < block_size; ++i) sum = static_cast<UCHAR>(sum + field[i]);
    field[block_size] = sum;
  } else {
    const USHORT crc = crc16_xmodem(field, block_size);
    field[block_size] = static_cast<UCHAR>(crc >> 8);
    field[block_size + 1] = static_cast<UCHAR>(crc & 0xFF);
  }
  return static_cast<USHORT>(3 + block_size + check_size);
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

USHORT build_header_block(const char* path, unsigned long long length, long long mtime,
                          USHORT check_size) {
  std::size_t used = 0;
  if (path[0] != '\0') {
    const char* name = base_name(path);
    const std::size_t name_len = std::strlen(name);
    // Room for the longest case: 20 decimal digits, a blank, 21 octal digits and the NUL make 43.
    char numbers[48];
    const int numbers_len = std::snprintf(numbers, sizeof numbers, "%llu %llo", length,
                                          static_cast<unsigned long long>(mtime < 0 ? 0 : mtime));
    used = name_len + 1 + static_cast<std::size_t>(numbers_len);
    // The receiver wants a NUL after the numbers too, to know where they end.
    if (used + 1 > LONG_BLOCK) return 0;
    std::memcpy(header_text, name, name_len);
    header_text[name_len] = '\0';
    std::memcpy(header_text + name_len + 1, numbers, static_cast<std::size_t>(numbers_len));
  }
  // The extra byte is the closing NUL: 127 bytes of text fit a short block, 128 need 1K.
  const USHORT size = used + 1 > SHORT_BLOCK ? LONG_BLOCK : SHORT_BLOCK;
  return build_block(0, header_text, used, size, check_size, 0);
}
