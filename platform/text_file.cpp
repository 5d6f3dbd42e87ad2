#include "platform/text_file.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Files are read ahead in blocks of this size: an upload or a send asks for 64
// bytes or 1 KiB at a time, and one system call each would cost more than the
// rest of their work.
constexpr std::size_t READ_AHEAD = 65536;

// Read-only, shared: an upload source may be written by others meanwhile.
constexpr FileMode READING = {FileAccess::read, IfExists::open, IfMissing::fail,
                              FileSharing::shared};

}  // namespace

std::error_code TextFile::open(const char* name, bool text_mode) {
  close();
  if (const std::error_code ec = file_.open(name, READING)) return ec;
  text_ = text_mode;
  return {};
}

void TextFile::close() {
  file_.close();
  text_ = cr_pending_ = ended_ = false;
  ahead_pos_ = ahead_len_ = 0;
}

// Up to n of the file's next bytes, left where they are in the block read ahead
// (*at points to them); a new block is read when it is used up.
std::error_code TextFile::take_ahead(std::size_t n, const unsigned char** at, std::size_t* taken) {
  *taken = 0;
  if (ahead_pos_ == ahead_len_) {
    if (ahead_.empty()) ahead_.resize(READ_AHEAD);
    std::size_t got = 0;
    if (const std::error_code ec = file_.read(ahead_, &got)) return ec;
    if (got == 0) return {};
    ahead_pos_ = 0;
    ahead_len_ = got;
  }
  *taken = std::min(n, ahead_len_ - ahead_pos_);
  *at = ahead_.data() + ahead_pos_;
  ahead_pos_ += *taken;
  return {};
}

std::error_code TextFile::raw_read(unsigned char* out, std::size_t n, std::size_t* got) {
  const unsigned char* at = nullptr;
  const std::error_code ec = take_ahead(n, &at, got);
  if (!ec && *got > 0) std::memcpy(out, at, *got);
  return ec;
}

std::error_code TextFile::read(std::span<unsigned char> into, std::size_t* got) {
  *got = 0;
  if (!file_.is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
  if (into.empty()) return std::make_error_code(std::errc::invalid_argument);
  if (!text_) return raw_read(into.data(), into.size(), got);
  return text_read(into.data(), into.size(), got);
}

std::error_code TextFile::text_read(unsigned char* out, std::size_t count, std::size_t* got) {
  if (ended_) return {};
  std::size_t produced = 0;
  while (produced == 0) {
    // A CR carried from the last read may come out as two bytes (CR and the next
    // one), so leave room for it.
    const std::size_t want = cr_pending_ ? count - 1 : count;
    if (want == 0) {
      // count is 1 and a CR waits: look at one byte to decide.
      unsigned char b;
      std::size_t r = 0;
      if (const std::error_code ec = raw_read(&b, 1, &r)) return ec;
      cr_pending_ = false;
      if (r == 1 && b == '\n') {
        out[0] = '\n';
      } else {
        out[0] = '\r';
        if (r == 1) {
          if (b == 0x1A)
            ended_ = true;
          else if (b == '\r')
            cr_pending_ = true;
          else
            --ahead_pos_;  // b is read again next time: it came from the block
        }
      }
      *got = 1;
      return {};
    }
    const unsigned char* raw = nullptr;
    std::size_t r = 0;
    if (const std::error_code ec = take_ahead(want, &raw, &r)) return ec;
    if (r == 0) {
      if (cr_pending_) {
        cr_pending_ = false;
        out[produced++] = '\r';
      }
      break;
    }
    for (std::size_t i = 0; i < r; ++i) {
      const unsigned char b = raw[i];
      if (cr_pending_) {
        cr_pending_ = false;
        if (b == '\n') {
          out[produced++] = '\n';
          continue;
        }
        out[produced++] = '\r';
      }
      if (b == 0x1A) {
        ended_ = true;
        break;
      }
      if (b == '\r')
        cr_pending_ = true;
      else
        out[produced++] = b;
    }
    if (ended_) break;
  }
  *got = produced;
  return {};
}

std::error_code TextFile::seek(std::uint64_t pos) {
  if (!file_.is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
  if (text_) return std::make_error_code(std::errc::operation_not_permitted);
  // What was read ahead belongs to the old position.
  ahead_pos_ = ahead_len_ = 0;
  return file_.seek(static_cast<std::int64_t>(pos), SeekFrom::begin);
}
