#include "transfer/block_reader.hpp"

#include <array>

#include "core/shared_state.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_port.hpp"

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

}  // namespace

USHORT crc_residue(const UCHAR* bytes, std::size_t n, USHORT residue) {
  // Shifting a byte into the residue: the bits that leave the top select the
  // table's entry, and the byte comes in at the bottom.
  unsigned r = residue;
  for (std::size_t i = 0; i < n; ++i) r = (((r << 8) | bytes[i]) ^ CRC_TABLE[r >> 8]) & 0xFFFF;
  return static_cast<USHORT>(r);
}

block_outcome read_block(USHORT block_size, USHORT check_size, UCHAR expected_block) {
  const USHORT want = static_cast<USHORT>(2 + block_size + check_size);
  USHORT got = 0;
  DosRead(com_handle, block_buffer, want, &got);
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
    const USHORT residue = crc_residue(data, static_cast<std::size_t>(block_size) + 2);
    if (residue != 0) {
      const unsigned received = (data[block_size] << 8) | data[block_size + 1];
      out_printf("\rCRC error: received %#4.4x, computed %#4.4x\r\n", received,
                 static_cast<unsigned>(residue));
      return block_outcome::check_error;
    }
  }
  if (number == expected_block) return block_outcome::new_block;
  if (number == static_cast<UCHAR>(expected_block - 1)) return block_outcome::previous_block;
  out_printf("\rSequence failure: expected %u, received %u\r\n",
             static_cast<unsigned>(expected_block), static_cast<unsigned>(number));
  return block_outcome::out_of_sequence;
}
