#include "transfer/write_behind.hpp"

#include <algorithm>
#include <cstring>

#include "platform/dos_port.hpp"

namespace {

// Makes sure the space up to end is reserved. A file system that cannot reserve
// is not asked again.
bool reserved_up_to(WriteBehind& w, unsigned long long end) {
  if (end <= w.reserved_end) return true;
  if (!w.reserving) return false;
  const unsigned long long step_end =
      std::max<unsigned long long>(end, w.reserved_end + RESERVE_STEP);
  for (const unsigned long long want : {step_end, end}) {
    const USHORT rc = reserve_file_space(w.target, w.reserved_end, want - w.reserved_end);
    if (rc == NO_ERROR) {
      w.reserved_end = want;
      return true;
    }
    if (rc != ERROR_DISK_FULL) {
      w.reserving = false;
      return false;
    }
  }
  return false;
}

}  // namespace

void write_behind_begin(WriteBehind& w, HFILE file) {
  w.target = file;
  w.buffered = 0;
  w.on_disk = 0;
  w.reserved_end = 0;
  w.reserving = true;
}

USHORT write_behind_flush(WriteBehind& w, USHORT* written) {
  *written = 0;
  if (w.buffered == 0) return NO_ERROR;
  const USHORT rc = DosWrite(w.target, w.buffer, static_cast<USHORT>(w.buffered), written);
  w.on_disk += *written;
  const bool whole = rc == NO_ERROR && *written == w.buffered;
  w.buffered = 0;
  if (whole) return NO_ERROR;
  return rc != NO_ERROR ? rc : ERROR_WRITE_FAULT;
}

USHORT write_behind_block(WriteBehind& w, const UCHAR* data, USHORT n, USHORT* written) {
  *written = 0;
  USHORT flushed = 0;
  if (w.buffered + n > WRITE_BEHIND_SIZE) {
    const USHORT rc = write_behind_flush(w, &flushed);
    if (rc != NO_ERROR) return rc;
  }
  if (reserved_up_to(w, w.on_disk + w.buffered + n)) {
    std::memcpy(w.buffer + w.buffered, data, n);
    w.buffered += n;
    *written = n;
    return NO_ERROR;
  }
  // No room can be promised: write now, so the failure, if any, is this block's.
  const USHORT rc = write_behind_flush(w, &flushed);
  if (rc != NO_ERROR) return rc;
  const USHORT write_rc = DosWrite(w.target, data, n, written);
  w.on_disk += *written;
  if (write_rc != NO_ERROR) return write_rc;
  return *written == n ? NO_ERROR : ERROR_WRITE_FAULT;
}

unsigned long long write_behind_on_disk(const WriteBehind& w) {
  return w.on_disk;
}

void write_behind_end(WriteBehind& w) {
  if (w.reserved_end > w.on_disk)
    release_file_space(w.target, w.on_disk, w.reserved_end - w.on_disk);
  w.reserved_end = w.on_disk;
}
