#include "script/match_window.hpp"

#include <algorithm>

void MatchWindow::append(std::string_view bytes) {
  // The read part is dropped once it is most of the buffer: a copy now and then
  // instead of one per read.
  if (head_ > 4096 && head_ * 2 > buf_.size()) {
    buf_.erase(0, head_);
    base_ += head_;
    head_ = 0;
  }
  buf_.append(bytes);
  const std::size_t unread_n = buf_.size() - head_;
  if (unread_n > MATCH_WINDOW_MAX) head_ += unread_n - MATCH_WINDOW_MAX;
}

std::string_view MatchWindow::from(std::size_t at) const {
  const std::size_t kept_start = base_;
  const std::size_t i = at < kept_start ? 0 : std::min(at - kept_start, buf_.size());
  return std::string_view(buf_).substr(i);
}

void MatchWindow::consume(std::size_t n) {
  head_ = std::min(head_ + n, buf_.size());
}

void MatchWindow::clear() {
  base_ += buf_.size();
  buf_.clear();
  head_ = 0;
}

std::size_t find_plain(const MatchWindow& w, std::string_view text, std::size_t from) {
  const std::size_t begin = std::max(from, w.start());
  const std::string_view hay = w.from(begin);
  const std::size_t at = hay.find(text);
  return at == std::string_view::npos ? at : begin + at;
}
