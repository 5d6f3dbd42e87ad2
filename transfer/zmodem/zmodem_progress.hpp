// The progress line of a ZModem transfer: the file, bytes of its size, the rate,
// and the file count of a batch.
#pragma once
#include "platform/seam/os2_types.hpp"

inline constexpr ULONG ZM_PROGRESS_MS = 250;  // the line is drawn at most this often
// More files left than a batch can hold is taken as "not said".
inline constexpr long long ZM_MAX_FILES_LEFT = 1000000;

struct ZProgress {
  char name[48] = {};
  unsigned long long size = 0;
  int files = 0;  // files begun, this one included
  int total = 0;  // files in the batch, 0 when the sender did not say
  unsigned long long start_offset = 0;
  ULONG start_ms = 0;
  ULONG shown_ms = 0;
  bool shown = false;
};

// A new file: path (its last component is shown, control characters made
// visible), its size, and the files the sender says are left with this one (0 or
// anything past ZM_MAX_FILES_LEFT: not said). Keyboard thread, as all here.
void zm_progress_file(ZProgress& p, const char* path, unsigned long long size,
                      long long files_left);
// The data starts at offset; the rate counts from here.
void zm_progress_start(ZProgress& p, unsigned long long offset);
// Draws "\r<name>: <bytes> of <size> bytes, <rate> bytes/s, file <n> of <total>\r"
// when ZM_PROGRESS_MS have passed since it was drawn last, or at once with now.
void zm_progress_show(ZProgress& p, unsigned long long bytes, bool now = false);
