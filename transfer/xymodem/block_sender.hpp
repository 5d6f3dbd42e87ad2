// Building the XModem/YModem blocks a sender puts on the wire.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

inline constexpr USHORT SHORT_BLOCK = 128;
inline constexpr USHORT LONG_BLOCK = 1024;
// A 1K block is sent only when it would carry more than this many bytes, so the
// fill of the last block stays under 128 bytes.
inline constexpr USHORT LONG_BLOCK_MIN_DATA = LONG_BLOCK - SHORT_BLOCK;
inline constexpr UCHAR DATA_FILL = 0x1A;  // pads the last data block
inline constexpr std::size_t SEND_BUFFER_SIZE = 3 + LONG_BLOCK + 2;

// The block being sent, as it goes on the wire: SOH or STX, number, complement,
// data, check bytes. Kept until the next block is built, for resends.
extern UCHAR send_buffer[SEND_BUFFER_SIZE];

// The size of the next data block with waiting bytes still to go (waiting >= 1):
// LONG_BLOCK when long_blocks and more than LONG_BLOCK_MIN_DATA bytes wait, else
// SHORT_BLOCK. Any thread.
USHORT next_block_size(std::size_t waiting, bool long_blocks);

// Builds block number in send_buffer from n data bytes (n <= block_size, which
// is SHORT_BLOCK or LONG_BLOCK), filled up with fill; check_size 1 appends the
// arithmetic sum of the data field, 2 its CRC-16 high byte first. Returns the
// block's length on the wire. Keyboard thread.
USHORT build_block(UCHAR number, const UCHAR* data, std::size_t n, USHORT block_size,
                   USHORT check_size, UCHAR fill = DATA_FILL);

// Builds the YModem header, block 0: the base name of path (what follows its
// last '/'), a NUL, the length in decimal, a blank and the modification time in
// octal, NUL fill; a 1K block only when that does not fit in 128 bytes. An empty
// path gives the empty header that ends a batch. Returns the length on the wire,
// or 0 when the name does not fit even a 1K block. Keyboard thread.
USHORT build_header_block(const char* path, unsigned long long length, long long mtime,
                          USHORT check_size);

// The part of path after its last '/' (all of it when there is none). Any thread.
const char* base_name(const char* path);
