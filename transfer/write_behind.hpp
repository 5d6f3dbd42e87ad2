// Writing a received file behind the acknowledgements: blocks are gathered and
// written to the file in large pieces, and the disk space they will take is
// reserved before a block is taken into the buffer, so a block that cannot be
// stored is still found, and reported, at that block.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

// Bytes gathered before they are written (a multiple of 1024 that a USHORT count holds).
inline constexpr std::size_t WRITE_BEHIND_SIZE = 60 * 1024;
// Disk space reserved at a time, ahead of what has been taken.
inline constexpr ULONG RESERVE_STEP = 256 * 1024;

// One file's writing: the bytes gathered, what reached the file and the space
// reserved. A receive keeps one in its own state and passes it to each call.
struct WriteBehind {
  UCHAR buffer[WRITE_BEHIND_SIZE] = {};
  std::size_t buffered = 0;
  HFILE target = 0;
  unsigned long long on_disk = 0;
  unsigned long long reserved_end = 0;
  bool reserving = false;
};

// Starts writing file (open, empty, written from its start). Keyboard thread, as
// every operation here.
void write_behind_begin(WriteBehind& w, HFILE file);

// Takes n bytes of data for the file. While the space for them can be reserved
// they are kept in the buffer and count as written; where it cannot (the disk or
// the file-size limit is full, or the file system does not reserve) the buffer
// and then the data are written at once, so a failure shows here. Returns 0 with
// *written n, or the write's error (or ERROR_WRITE_FAULT for a short write) with
// *written the count of these n bytes that reached the file.
USHORT write_behind_block(WriteBehind& w, const UCHAR* data, USHORT n, USHORT* written);

// Writes what the buffer holds. Returns 0, or the error with *written the count
// of the buffered bytes that reached the file (the rest are dropped).
USHORT write_behind_flush(WriteBehind& w, USHORT* written);

// Bytes that have reached the file (not those still in the buffer).
unsigned long long write_behind_on_disk(const WriteBehind& w);

// Gives back the space reserved past what reached the file; the buffer is left
// alone (flush first). Call before the file is cut or closed.
void write_behind_end(WriteBehind& w);
