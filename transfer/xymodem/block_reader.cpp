#include "transfer/xymodem/block_reader.hpp"

#include <array>

#include "line/shared_state.hpp"
#include "platform/console_print.hpp"
#include "platform/serial_port.hpp"

UCHAR block_buffer[BLOCK_BUFFER_SIZE];

namespace {

// The bit-by-bit division of one byte, done for all 256 values of the top byte
// once: the remainder after shifting a byte through is the table entry for the
// residue's high byte, combined with the low byte and the new byte.
constexpr std::array<USHORT, 256> make_table() {
  std::array<USHORT, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i << 8;
    for (int b = 0; b < 8; ++b) v = (v & 0x8000) ? ((v << 1) ^ 0x1021) : (v << 1);
    t[i] = static_cast<USHORT>(v & 0xFFFF);
  }
  return t;
}
constexpr std::array<USHORT, 256> CRC_TABLE = make_table();

// Entry k of byte i: what byte i followed by k zero bytes adds to the CRC, so
// eight bytes are folded in with eight independent look-ups instead of a chain.
constexpr std::array<std::array<USHORT, 256>, 8> make_slices() {
  std::array<std::array<USHORT, 256>, 8> t{};
  t[0] = CRC_TABLE;
  for (std::size_t k = 1; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const unsigned prev = t[k - 1][i];
      t[k][i] = static_cast<USHORT>(((prev << 8) & 0xFFFF) ^ CRC_TABLE[prev >> 8]);
    }
  }
  return t;
}
constexpr std::array<std::array<USHORT, 256>, 8> CRC_SLICES = make_slices();

}  // namespace

USHORT crc_residue(const UCHAR* bytes, std::size_t n, USHORT residue) {
  // Shifting a byte into the residue: the bits that leave the top select the
  // table's entry, and the byte comes in at the bottom.
  unsigned r = residue;
  for (std::size_t i = 0; i < n; ++i) r = (((r << 8) | bytes[i]) ^ CRC_TABLE[r >> 8]) & 0xFFFF;
  return static_cast<USHORT>(r);
}

USHORT crc16_xmodem(const UCHAR* bytes, std::size_t n) {
  unsigned crc = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const UCHAR* b = bytes + i;
    crc = CRC_SLICES[7][b[0] ^ (crc >> 8)] ^ CRC_SLICES[6][b[1] ^ (crc & 0xFF)] ^
          CRC_SLICES[5][b[2]] ^ CRC_SLICES[4][b[3]] ^ CRC_SLICES[3][b[4]] ^ CRC_SLICES[2][b[5]] ^
          CRC_SLICES[1][b[6]] ^ CRC_SLICES[0][b[7]];
  }
  for (; i < n; ++i) crc = ((crc << 8) & 0xFFFF) ^ CRC_TABLE[(crc >> 8) ^ bytes[i]];
  return static_cast<USHORT>(crc);
}

block_outcome read_block(USHORT block_size, USHORT check_size, UCHAR expected_block) {
  const USHORT want = static_cast<USHORT>(2 + block_size + check_size);
  const auto got = static_cast<USHORT>(port_read(com_handle, {block_buffer, want}).count);
  const UCHAR number = block_buffer[0];
  const UCHAR complement = block_buffer[1];
  if (got != want || (number & complement) != 0) {
    out_printf("\rPacket Error: bytes %i, packet %x, xpacket %x\r\n", static_cast<SHORT>(got),
               static_cast<unsigned>(number), static_cast<unsigned>(complement));
    return block_outcome::packet_error;
  }
  const UCHAR* data = block_buffer + 2;
  if (check_size == 1) {
    UCHAR sum = 0;
    for (USHORT i = 0; i < block_size; ++i) sum = static_cast<UCHAR>(sum + data[i]);
    if (sum != data[block_size]) {
      out_printf("\rChecksum error: received %#2.2x, computed %#2.2x\r\n",
                 static_cast<unsigned>(data[block_size]), static_cast<unsigned>(sum));
      return block_outcome::check_error;
    }
  } else {
    // The division's remainder over the data and both check bytes is the data's
    // CRC with the received value taken off.
    const unsigned received = (data[block_size] << 8) | data[block_size + 1];
    const unsigned residue = crc16_xmodem(data, block_size) ^ received;
    if (residue != 0) {
      out_printf("\rCRC error: received %#4.4x, computed %#4.4x\r\n", received, residue);
      return block_outcome::check_error;
    }
  }
  if (number == expected_block) return block_outcome::new_block;
  if (number == static_cast<UCHAR>(expected_block - 1)) return block_outcome::previous_block;
  out_printf("\rSequence failure: expected %u, received %u\r\n",
             static_cast<unsigned>(expected_block), static_cast<unsigned>(number));
  return block_outcome::out_of_sequence;
}
