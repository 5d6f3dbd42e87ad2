// Writing a received file behind the acknowledgements: blocks are gathered and
// written to the file in large pieces, and the disk space they will take is
// reserved before a block is taken into the buffer, so a block that cannot be
// stored is still found, and reported, at that block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

#include "platform/file.hpp"

// Bytes gathered before they are written (a multiple of 1024).
inline constexpr std::size_t WRITE_BEHIND_SIZE = 60 * 1024;
// Disk space reserved at a time, ahead of what has been taken.
inline constexpr std::uint64_t RESERVE_STEP = 256 * 1024;

// One file's writing: the bytes gathered, what reached the file and the space
// reserved. A receive keeps one in its own state and passes it to each call.
struct WriteBehind {
  unsigned char buffer[WRITE_BEHIND_SIZE] = {};
  std::size_t buffered = 0;
  File* target = nullptr;
  std::uint64_t on_disk = 0;
  std::uint64_t reserved_end = 0;
  bool reserving = false;
};

// Starts writing file (open, empty, written from its start), which must stay
// open until write_behind_end. Keyboard thread, as every operation here.
void write_behind_begin(WriteBehind& w, File& file);

// Takes data for the file. While the space for it can be reserved it is kept in
// the buffer and counts as written; where it cannot (the disk or the file-size
// limit is full, or the file system does not reserve) the buffer and then the
// data are written at once, so a failure shows here. Returns no error with
// *written data.size(), or the write's error with *written the count of these
// bytes that reached the file.
[[nodiscard]] std::error_code write_behind_block(WriteBehind& w,
                                                 std::span<const unsigned char> data,
                                                 std::size_t* written);

// Writes what the buffer holds. Returns no error, or the error with *written the
// count of the buffered bytes that reached the file (the rest are dropped).
[[nodiscard]] std::error_code write_behind_flush(WriteBehind& w, std::size_t* written);

// Bytes that have reached the file (not those still in the buffer).
std::uint64_t write_behind_on_disk(const WriteBehind& w);

// Gives back the space reserved past what reached the file; the buffer is left
// alone (flush first). Call before the file is cut or closed.
void write_behind_end(WriteBehind& w);
