/*
 * Keeps the figures of a transfer in the caller's ZProgress and draws them over one console line.
 * Each file needs zm_progress_file, then zm_progress_start before its data, then zm_progress_show
 * as bytes move, since the rate and the redraw limit rest on what the earlier calls stored.
 */
#include "transfer/zmodem_progress.hpp"

#include <cstdio>
#include <cstring>

#include "platform/console_print.hpp"
#include "transfer/zmodem_line.hpp"

void zm_progress_file(ZProgress& p, const char* path, ULONG size, int files_left) {
  const char* slash = std::strrchr(path, '/');
  std::snprintf(p.name, sizeof p.name, "%s", slash ? slash + 1 : path);
  p.size = size;
  ++p.files;
  // The third file with 3 left, itself among them, gives 3 + 3 - 1 = 5.
  if (files_left > 0) p.total = p.files + files_left - 1;
  if (p.total < p.files) p.total = 0;
}

void zm_progress_start(ZProgress& p, ULONG offset) {
  p.start_offset = offset;
  p.start_ms = zm_now_ms();
  p.shown = false;
}

void zm_progress_show(ZProgress& p, ULONG bytes, bool now) {
  const ULONG t = zm_now_ms();
  if (!now && p.shown && t - p.shown_ms < ZM_PROGRESS_MS) return;
  p.shown = true;
  p.shown_ms = t;
  const ULONG elapsed = t - p.start_ms;
  // Only bytes moved since the start offset count, so a resume does not inflate the rate: 50000
  // bytes in 2500 ms give 20000 bytes/s.
  const unsigned long long moved = bytes > p.start_offset ? bytes - p.start_offset : 0;
  const unsigned long rate =
      elapsed > 0 ? static_cast<unsigned long>(moved * 1000ULL / elapsed) : 0;
  char count[32] = "";
  if (p.total > 1)
    std::snprintf(count, sizeof count, ", file %d of %d", p.files, p.total);
  else if (p.files > 1)
    std::snprintf(count, sizeof count, ", file %d", p.files);
  out_printf("\r%s: %lu of %lu bytes, %lu bytes/s%s    \r", p.name,
             static_cast<unsigned long>(bytes), static_cast<unsigned long>(p.size), rate, count);
}
