// Unbuffered reading of a file in the DOS C library's text or binary mode.
//
// Text mode delivers the file with every CR LF pair folded into one LF (also when
// the pair straddles two reads), a CR not followed by LF unchanged, and a Ctrl-Z
// (0x1A) ending the file: neither it nor anything after it is delivered. Binary
// mode delivers every byte unchanged. A TextFile is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

#include "platform/file.hpp"

class TextFile {
 public:
  // Opens name read-only, without waiting, closing what this one held. Only a
  // regular file opens: a FIFO, a socket, a device or a directory is refused at
  // once with its reason (platform/file.hpp). Returns no error or the reason.
  [[nodiscard]] std::error_code open(const char* name, bool text_mode);
  [[nodiscard]] bool is_open() const { return file_.is_open(); }
  void close();

  // Reads up to into.size() bytes (at least 1); *got 0 at the end of the file.
  // Returns no error, or the system's with *got 0.
  [[nodiscard]] std::error_code read(std::span<unsigned char> into, std::size_t* got);

  // Moves a binary-mode file to pos bytes from its start, for a send that starts
  // or goes back in the middle. Returns no error, operation_not_permitted for a
  // text-mode file, or the system's error.
  [[nodiscard]] std::error_code seek(std::uint64_t pos);

 private:
  std::error_code take_ahead(std::size_t n, const unsigned char** at, std::size_t* taken);
  std::error_code raw_read(unsigned char* out, std::size_t n, std::size_t* got);
  std::error_code text_read(unsigned char* out, std::size_t n, std::size_t* got);

  File file_;
  bool text_ = false;
  bool cr_pending_ = false;           // the last raw byte was a CR whose follower is not yet read
  bool ended_ = false;                // a Ctrl-Z was met
  std::vector<unsigned char> ahead_;  // bytes read from the file and not yet delivered
  std::size_t ahead_pos_ = 0, ahead_len_ = 0;
};
