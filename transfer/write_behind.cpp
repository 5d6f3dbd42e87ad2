/*
 * Gathers blocks in memory and writes them out together, keeping a block back only when disk space
 * is reserved up to its end. The next byte's place in the file is on_disk + buffered, and
 * reserved_end is an offset from the file's start. Begin comes first; at the close, flush before
 * end, which releases the reserved space past on_disk.
 */
#include "transfer/write_behind.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Makes sure the space up to end is reserved. A file system that cannot reserve
// is not asked again.
bool reserved_up_to(WriteBehind& w, std::uint64_t end) {
  if (end <= w.reserved_end) return true;
  if (!w.reserving) return false;
  // A whole step is tried first, then the bare need: from 0, a 1024-byte block asks for 262144
  // bytes and, with no room for that, for 1024.
  const std::uint64_t step_end = std::max<std::uint64_t>(end, w.reserved_end + RESERVE_STEP);
  for (const std::uint64_t want : {step_end, end}) {
    const std::error_code ec = w.target->reserve(w.reserved_end, want - w.reserved_end);
    if (!ec) {
      w.reserved_end = want;
      return true;
    }
    if (!is_no_room(ec)) {
      w.reserving = false;
      return false;
    }
  }
  return false;
}

}  // namespace

void write_behind_begin(WriteBehind& w, File& file) {
  w.target = &file;
  w.buffered = 0;
  w.on_disk = 0;
  w.reserved_end = 0;
  w.reserving = true;
}

std::error_code write_behind_flush(WriteBehind& w, std::size_t* written) {
  *written = 0;
  if (w.buffered == 0) return {};
  const std::error_code ec = w.target->write({w.buffer, w.buffered}, written);
  w.on_disk += *written;
  // Emptied even on an error, so a later flush does not write the same bytes twice.
  w.buffered = 0;
  return ec;
}

std::error_code write_behind_block(WriteBehind& w, std::span<const unsigned char> data,
                                   std::size_t* written) {
  *written = 0;
  std::size_t flushed = 0;
  // The buffer holds 60 blocks of 1024 bytes; the 61st flushes them first.
  if (w.buffered + data.size() > WRITE_BEHIND_SIZE) {
    if (const std::error_code ec = write_behind_flush(w, &flushed)) return ec;
  }
  if (data.size() <= WRITE_BEHIND_SIZE && reserved_up_to(w, w.on_disk + w.buffered + data.size())) {
    std::memcpy(w.buffer + w.buffered, data.data(), data.size());
    w.buffered += data.size();
    *written = data.size();
    return {};
  }
  // No room can be promised: write now, so the failure, if any, is this block's.
  if (const std::error_code ec = write_behind_flush(w, &flushed)) return ec;
  const std::error_code ec = w.target->write(data, written);
  w.on_disk += *written;
  return ec;
}

std::uint64_t write_behind_on_disk(const WriteBehind& w) {
  return w.on_disk;
}

void write_behind_end(WriteBehind& w) {
  if (w.reserved_end > w.on_disk) (void)w.target->release(w.on_disk, w.reserved_end - w.on_disk);
  w.reserved_end = w.on_disk;
}
