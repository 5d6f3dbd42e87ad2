// What a script has received and not yet read: the bytes since the script
// started, kept until an expect, read or read_line takes them, with the place
// each plain pattern has been looked for up to, so a pattern split over two
// reads matches and a long stream is not searched again from its start.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The most a window keeps unread; older bytes are dropped first.
inline constexpr std::size_t MATCH_WINDOW_MAX = 1 << 20;

class MatchWindow {
 public:
  // New bytes at the end. Past MATCH_WINDOW_MAX unread, the oldest are dropped.
  void append(std::string_view bytes);
  // The unread bytes.
  std::string_view unread() const { return std::string_view(buf_).substr(head_); }
  // Position of the unread bytes' start, and of their end, counted from the first
  // byte ever appended.
  std::size_t start() const { return base_ + head_; }
  std::size_t end() const { return base_ + buf_.size(); }
  // The bytes from absolute position at (clamped to what is kept) to the end.
  std::string_view from(std::size_t at) const;
  // Marks the first n unread bytes read.
  void consume(std::size_t n);
  // Drops everything.
  void clear();

 private:
  std::string buf_;
  std::size_t head_ = 0;  // first unread byte in buf_
  std::size_t base_ = 0;  // absolute position of buf_[0]
};

// Where text occurs in w's unread bytes at or after absolute position from
// (a plain pattern): its absolute start, or std::string_view::npos.
std::size_t find_plain(const MatchWindow& w, std::string_view text, std::size_t from);
