// Reading and checking one XModem/YModem block after its first byte.
#pragma once
#include <cstddef>

#include "line/shared_state.hpp"
#include "platform/seam/os2_types.hpp"

enum class block_outcome { packet_error, check_error, new_block, previous_block, out_of_sequence };

inline constexpr std::size_t BLOCK_BUFFER_SIZE = 2 + 1024 + 2;

// The block after its first byte: number, complement, data, check bytes.
extern UCHAR block_buffer[BLOCK_BUFFER_SIZE];

// The CRC-16 (polynomial 0x1021, initial 0, no reflection) division's remainder
// over bytes, continuing from residue. Over data followed by its two check bytes
// (high first) it is 0 exactly when they are right; over data followed by two
// zero bytes it is the data's CRC-16/XMODEM, the check bytes a sender appends.
USHORT crc_residue(const UCHAR* bytes, std::size_t n, USHORT residue = 0);

// The CRC-16/XMODEM of n bytes (polynomial 0x1021, initial 0, no reflection),
// the same value as crc_residue over the bytes followed by two zero bytes.
USHORT crc16_xmodem(const UCHAR* bytes, std::size_t n);

// Reads 2 + block_size + check_size bytes with one DosRead into block_buffer and
// judges the block: a short read or a number and complement with a bit in common
// is a packet_error, a wrong sum (check_size 1) or CRC (2) a check_error, then by
// its number against expected_block new, previous or out of sequence. Prints the
// line of each failure on standard output. Keyboard thread, port_owner held.
block_outcome read_block(USHORT block_size, USHORT check_size, UCHAR expected_block)
    REQUIRES(port_owner);
