/*
 * Keeps a batch's progress in a ZProgress and draws it as a line that overwrites itself. Each file
 * goes through zm_progress_file, then zm_progress_start, which sets the base for the rate, then
 * zm_progress_show as bytes move.
 */
#include "transfer/zmodem/zmodem_progress.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/console_print.hpp"
#include "transfer/shown_name.hpp"
#include "transfer/zmodem/zmodem_line.hpp"

void zm_progress_file(ZProgress& p, const char* path, unsigned long long size,
                      long long files_left) {
  const char* slash = std::strrchr(path, '/');
  const ShownName shown = shown_name(slash ? slash + 1 : path);
  const std::size_t n = std::min(std::strlen(shown.text), sizeof p.name - 1);
  std::memcpy(p.name, shown.text, n);
  p.name[n] = '\0';
  p.size = size;
  ++p.files;
  // The count includes this file: at the second file with 3 left, total is 2 + 3 - 1 = 4.
  if (files_left > 0 && files_left <= ZM_MAX_FILES_LEFT)
    p.total = static_cast<int>(p.files + files_left - 1);
  if (p.total < p.files) p.total = 0;
}

void zm_progress_start(ZProgress& p, unsigned long long offset) {
  p.start_offset = offset;
  p.start_ms = zm_now_ms();
  p.shown = false;
}

void zm_progress_show(ZProgress& p, unsigned long long bytes, bool now) {
  const ULONG t = zm_now_ms();
  if (!now && p.shown && t - p.shown_ms < ZM_PROGRESS_MS) return;
  p.shown = true;
  p.shown_ms = t;
  const ULONG elapsed = t - p.start_ms;
  // A position behind the start counts as 0 instead of wrapping to a huge number.
  const unsigned long long moved = bytes > p.start_offset ? bytes - p.start_offset : 0;
  // Divided first so that moved * 1000 cannot overflow: 5000 bytes in 1500 ms give 3000 + 333.
  const unsigned long long rate =
      elapsed > 0 ? moved / elapsed * 1000ULL + moved % elapsed * 1000ULL / elapsed : 0;
  char count[32] = "";
  if (p.total > 1)
    std::snprintf(count, sizeof count, ", file %d of %d", p.files, p.total);
  else if (p.files > 1)
    std::snprintf(count, sizeof count, ", file %d", p.files);
  out_printf("\r%s: %llu of %llu bytes, %llu bytes/s%s    \r", p.name, bytes, p.size, rate, count);
}
