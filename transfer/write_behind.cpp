#include "transfer/write_behind.hpp"

#include <algorithm>
#include <cstring>

namespace {

unsigned char buffer[WRITE_BEHIND_SIZE];
std::size_t buffered = 0;
File* target = nullptr;
std::uint64_t on_disk = 0;
std::uint64_t reserved_end = 0;
bool reserving = false;

// Makes sure the space up to end is reserved. A file system that cannot reserve
// is not asked again.
bool reserved_up_to(std::uint64_t end) {
  if (end <= reserved_end) return true;
  if (!reserving) return false;
  const std::uint64_t step_end = std::max<std::uint64_t>(end, reserved_end + RESERVE_STEP);
  for (const std::uint64_t want : {step_end, end}) {
    const std::error_code ec = target->reserve(reserved_end, want - reserved_end);
    if (!ec) {
      reserved_end = want;
      return true;
    }
    if (!is_no_room(ec)) {
      reserving = false;
      return false;
    }
  }
  return false;
}

}  // namespace

void write_behind_begin(File& file) {
  target = &file;
  buffered = 0;
  on_disk = 0;
  reserved_end = 0;
  reserving = true;
}

std::error_code write_behind_flush(std::size_t* written) {
  *written = 0;
  if (buffered == 0) return {};
  const std::error_code ec = target->write({buffer, buffered}, written);
  on_disk += *written;
  buffered = 0;
  return ec;
}

std::error_code write_behind_block(std::span<const unsigned char> data, std::size_t* written) {
  *written = 0;
  std::size_t flushed = 0;
  if (buffered + data.size() > WRITE_BEHIND_SIZE) {
    if (const std::error_code ec = write_behind_flush(&flushed)) return ec;
  }
  if (data.size() <= WRITE_BEHIND_SIZE && reserved_up_to(on_disk + buffered + data.size())) {
    std::memcpy(buffer + buffered, data.data(), data.size());
    buffered += data.size();
    *written = data.size();
    return {};
  }
  // No room can be promised: write now, so the failure, if any, is this block's.
  if (const std::error_code ec = write_behind_flush(&flushed)) return ec;
  const std::error_code ec = target->write(data, written);
  on_disk += *written;
  return ec;
}

std::uint64_t write_behind_on_disk() {
  return on_disk;
}

void write_behind_end() {
  if (reserved_end > on_disk) (void)target->release(on_disk, reserved_end - on_disk);
  reserved_end = on_disk;
}
