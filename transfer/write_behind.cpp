/*
 * Carries a file's bytes through one shared buffer to DosWrite in the order they came. The file's
 * logical end is on_disk + buffered, and a block is buffered only once reserved_end covers that
 * end plus the block. Otherwise the buffer is flushed first and the block written directly, which
 * keeps the order.
 */
#include "transfer/write_behind.hpp"

#include <algorithm>
#include <cstring>

#include "platform/dos_port.hpp"

namespace {

UCHAR buffer[WRITE_BEHIND_SIZE];
std::size_t buffered = 0;
HFILE target = 0;
unsigned long long on_disk = 0;
unsigned long long reserved_end = 0;
bool reserving = false;

// Makes sure the space up to end is reserved. A file system that cannot reserve
// is not asked again.
bool reserved_up_to(unsigned long long end) {
  if (end <= reserved_end) return true;
  if (!reserving) return false;
  const unsigned long long step_end =
      std::max<unsigned long long>(end, reserved_end + RESERVE_STEP);
  // A disk too full for the whole step may still hold this block: with nothing reserved and end
  // 1024, 262144 is tried first, then 1024.
  for (const unsigned long long want : {step_end, end}) {
    const USHORT rc = reserve_file_space(target, reserved_end, want - reserved_end);
    if (rc == NO_ERROR) {
      reserved_end = want;
      return true;
    }
    // A full disk leaves reserving on, so the next block asks again.
    if (rc != ERROR_DISK_FULL) {
      reserving = false;
      return false;
    }
  }
  return false;
}

}  // namespace

void write_behind_begin(HFILE file) {
  target = file;
  buffered = 0;
  on_disk = 0;
  reserved_end = 0;
  reserving = true;
}

USHORT write_behind_flush(USHORT* written) {
  *written = 0;
  if (buffered == 0) return NO_ERROR;
  const USHORT rc = DosWrite(target, buffer, static_cast<USHORT>(buffered), written);
  on_disk += *written;
  const bool whole = rc == NO_ERROR && *written == buffered;
  buffered = 0;
  if (whole) return NO_ERROR;
  return rc != NO_ERROR ? rc : ERROR_WRITE_FAULT;
}

USHORT write_behind_block(const UCHAR* data, USHORT n, USHORT* written) {
  *written = 0;
  // Counts bytes of earlier blocks, kept apart from *written: a failed flush returns with 0 bytes
  // of this block.
  USHORT flushed = 0;
  if (buffered + n > WRITE_BEHIND_SIZE) {
    const USHORT rc = write_behind_flush(&flushed);
    if (rc != NO_ERROR) return rc;
  }
  if (reserved_up_to(on_disk + buffered + n)) {
    std::memcpy(buffer + buffered, data, n);
    buffered += n;
    *written = n;
    return NO_ERROR;
  }
  // No room can be promised: write now, so the failure, if any, is this block's.
  const USHORT rc = write_behind_flush(&flushed);
  if (rc != NO_ERROR) return rc;
  const USHORT write_rc = DosWrite(target, data, n, written);
  on_disk += *written;
  if (write_rc != NO_ERROR) return write_rc;
  return *written == n ? NO_ERROR : ERROR_WRITE_FAULT;
}

unsigned long long write_behind_on_disk() {
  return on_disk;
}

void write_behind_end() {
  if (reserved_end > on_disk) release_file_space(target, on_disk, reserved_end - on_disk);
  // A second call then finds nothing to release.
  reserved_end = on_disk;
}
