#include "modem/modem_params.hpp"

#include <cstdio>
#include <cstring>

#include "platform/console_print.hpp"
#include "platform/file_replace.hpp"

namespace {
constexpr char DEFAULTS[MODEM_PARAM_COUNT][MODEM_PARAM_LEN] = {
    "",
    "ATDT",
    "|",
    "CONNECT",
    "",
    "BUSY",
    "NO ANSWER",
    "NO DIAL TONE",
    "UNSUCCESSFUL",
    "VOICE",
    "ABORT",
    "Time Out",
};
}  // namespace

char modem_params[MODEM_PARAM_COUNT][MODEM_PARAM_LEN];

void reset_params() {
  std::memcpy(modem_params, DEFAULTS, sizeof modem_params);
}

namespace {
// The block holds the defaults from the start of the program.
const bool defaults_in_place = (reset_params(), true);
}  // namespace

void load_params() {
  std::FILE* f = std::fopen(PARAM_FILE_NAME, "r");
  if (f == nullptr) return;
  (void)!std::fread(modem_params, 1, sizeof modem_params, f);
  std::fclose(f);
  // A slot with no terminator in its 41 bytes would run into the next one.
  for (auto& slot : modem_params) slot[MODEM_PARAM_LEN - 1] = '\0';
}

void save_params() {
  // Written beside the old file and renamed over it: a full or read-only disk
  // leaves the old parameters in place, never an empty or partial file.
  const std::error_code ec = file_replace(PARAM_FILE_NAME, modem_params, sizeof modem_params);
  if (ec) out_printf("\r\nCannot save %s: %s\r\n", PARAM_FILE_NAME, ec.message().c_str());
}
