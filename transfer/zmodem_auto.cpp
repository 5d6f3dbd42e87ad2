#include "transfer/zmodem_auto.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/hex_view.hpp"
#include "core/shared_state.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_kernel.hpp"
#include "platform/file_status.hpp"
#include "platform/vio.hpp"
#include "transfer/kermit_auto.hpp"
#include "transfer/send_command.hpp"
#include "transfer/zmodem_detect.hpp"
#include "transfer/zmodem_receive.hpp"

bool zmodem_auto_start = true;
char download_dir[ZM_PATH_SIZE] = "";

namespace {
ZDetect detector;
// The start seen and not yet taken by the keyboard thread.
std::atomic<int> pending{static_cast<int>(ZStart::none)};
// When a send window that the host's rz opened was closed: an rz left waiting
// asks again every few seconds, and the window does not come back for that.
std::atomic<bool> prompt_closed{false};
std::atomic<ULONG> prompt_closed_at{0};
}  // namespace

bool take_download_dir_option(const char* arg) {
  if (arg == nullptr || arg[0] == '\0' || std::strlen(arg) >= sizeof download_dir - 1) return false;
  if (!is_directory(arg)) return false;
  std::snprintf(download_dir, sizeof download_dir, "%s", arg);
  return true;
}

bool take_no_zmodem_auto_option(const char*) {
  zmodem_auto_start = false;
  return true;
}

void zmodem_watch(const UCHAR* bytes, std::size_t n) {
  ZStart s = zmodem_auto_start ? zm_detect(detector, bytes, n) : ZStart::none;
  if (s == ZStart::none && kermit_auto_start && kermit_start_seen(bytes, n)) s = ZStart::kermit;
  if (s == ZStart::none) return;
  if (s == ZStart::send && prompt_closed && clock_ms() - prompt_closed_at < ZM_PROMPT_QUIET_MS)
    return;
  int none = static_cast<int>(ZStart::none);
  if (pending.compare_exchange_strong(none, static_cast<int>(s))) KbdStuffKey(0, SCAN_ZMODEM_START);
}

void zmodem_start_command() {
  const auto s = static_cast<ZStart>(pending.exchange(static_cast<int>(ZStart::none)));
  if (s == ZStart::none) return;
  // The transfer's lines and windows are seen, not the hex rows.
  const bool hex = hex_view_pause();
  if (s == ZStart::receive) {
    DosSemRequest(port_sem, -1);
    out_printf("\r\nZModem download started by the host\r\n");
    if (zmodem_receive(download_dir, true) != 0) out_printf("Transfer failed\n");
    DosSemClear(port_sem);
  } else if (s == ZStart::kermit) {
    kermit_start_receive(download_dir);
  } else if (s == ZStart::send) {
    std::strcpy(send_choice, "Z");
    send_command();
    prompt_closed_at = clock_ms();
    prompt_closed = true;
  }
  if (hex) hex_view_resume();
}

void zmodem_home_note() {
  if (!zmodem_auto_start) return;
  const char* dir = download_dir[0] ? download_dir : ".";
  if (!is_home_directory(dir)) return;
  out_printf(
      "ZModem downloads the host starts go into your home directory (--download-dir=DIR "
      "for another)\n");
}
