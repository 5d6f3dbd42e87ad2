// The modem parameter block and its file, "larkpin.prm" in the current directory.
#pragma once
#include <cstddef>

inline constexpr std::size_t MODEM_PARAM_LEN = 41;
inline constexpr std::size_t MODEM_PARAM_COUNT = 12;

enum : std::size_t {
  PARAM_INIT = 0,
  PARAM_DIAL_PREFIX,
  PARAM_DIAL_SUFFIX,
  PARAM_CONNECT_1,
  PARAM_CONNECT_2,
  PARAM_FAILED_1,
  PARAM_FAILED_2,
  PARAM_FAILED_3,
  PARAM_FAILED_4,
  PARAM_FAILED_5,
  PARAM_FAILED_6,
  PARAM_TIMEOUT_TEXT,
};

inline constexpr const char* PARAM_FILE_NAME = "larkpin.prm";

// Twelve zero-terminated strings of at most 40 characters, slot after slot; it
// starts with the built-in defaults. Only the keyboard thread touches it.
extern char modem_params[MODEM_PARAM_COUNT][MODEM_PARAM_LEN];

// Replaces the start of the block with up to 492 bytes of the parameter file; a
// missing file leaves the defaults, a short one replaces only its length. Every
// slot is then cut at 40 characters, so each is terminated. Shows nothing.
void load_params();

// Writes the 492 bytes of the block as the parameter file's new content, through
// a temporary file renamed over it, so a failure leaves the old file whole (a link
// is saved through, a hard-linked file or one in a directory the user may not
// write is written in place, and a read-only file is not written). Shows
// nothing on success; a failure shows "Cannot save larkpin.prm: <reason>" on one
// line. The block stays as it is either way. Keyboard thread.
void save_params();

// Puts the built-in defaults back (for tests).
void reset_params();
