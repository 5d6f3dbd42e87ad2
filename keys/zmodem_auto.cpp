#include "keys/zmodem_auto.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "keys/send_command.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "options/session_options.hpp"
#include "platform/console.hpp"
#include "platform/console_print.hpp"
#include "platform/file_status.hpp"
#include "platform/keyboard.hpp"
#include "receive/hex_view.hpp"
#include "transfer/kermit/kermit_auto.hpp"
#include "transfer/zmodem/zmodem_detect.hpp"
#include "transfer/zmodem/zmodem_line.hpp"
#include "transfer/zmodem/zmodem_receive.hpp"

char download_dir[ZM_PATH_SIZE] = "";

namespace {
constexpr char NOTICE[] = "The host's rz is waiting: PgUp sends with ZModem";

ZDetect detector;
// The start seen last and not yet taken, with the time it was seen: the receive
// thread writes, the keyboard thread takes, so both go in one word.
std::atomic<unsigned long long> pending{0};
// When a send window that the host's rz opened was closed: an rz left waiting
// asks again every few seconds, and the window does not come back for that.
std::atomic<bool> prompt_closed{false};
std::atomic<ULONG> prompt_closed_at{0};

// The keyboard thread's own state of a send start: waiting for a quiet keyboard
// since a time, and whether a key came meanwhile; then the notice, kept while
// the rz goes on asking.
struct SendStart {
  bool waiting = false;
  ULONG since = 0;
  bool key_read = false;
  bool notice = false;
  ULONG asked_at = 0;
};
SendStart send_start;

unsigned long long start_word(ZStart s, ULONG at) {
  return static_cast<unsigned long long>(at) << 8 | static_cast<unsigned long long>(s);
}
ZStart kind_of(unsigned long long word) {
  return static_cast<ZStart>(word & 0xFF);
}
ULONG time_of(unsigned long long word) {
  return static_cast<ULONG>(word >> 8);
}

long until(ULONG at, ULONG now) {
  return at > now ? static_cast<long>(at - now) : 0;
}

// The transfer's lines and windows are seen, not the hex rows.
void run_receive() {
  const bool hex = hex_view_pause();
  PortOwnership own(port_owner);
  out_printf("\r\nZModem download started by the host\r\n");
  if (zmodem_receive(download_dir, true) != 0) out_printf("Transfer failed\n");
  own.give_back();
  if (hex) hex_view_resume();
}

void run_send() {
  const bool hex = hex_view_pause();
  std::strcpy(send_choice, "Z");
  send_command();
  prompt_closed_at = zm_now_ms();
  prompt_closed = true;
  if (hex) hex_view_resume();
}

void clear_notice() {
  if (!send_start.notice) return;
  send_start.notice = false;
  status_line_progress(nullptr);
}

// The rz asked while keys were being typed: the window waits for PgUp.
void show_notice(ULONG asked_at) {
  std::strcpy(send_choice, "Z");
  if (!status_line_progress(NOTICE) && !send_start.notice) out_printf("\r\n%s\r\n", NOTICE);
  send_start.notice = true;
  send_start.asked_at = asked_at;
}

void send_start_step(ULONG asked_at, ULONG now) {
  if (send_start.notice) {
    pending.store(0);
    show_notice(asked_at);  // asked again: still waiting, still said
    return;
  }
  if (!send_start.waiting) {
    send_start = SendStart{true, now, false, false, 0};
    return;
  }
  if (send_start.key_read) {
    pending.store(0);
    send_start.waiting = false;
    show_notice(asked_at);
    return;
  }
  if (now - send_start.since < ZM_QUIET_KEYS_MS) return;
  pending.store(0);
  send_start.waiting = false;
  run_send();
}

}  // namespace

bool take_download_dir_option(const char* arg) {
  if (arg == nullptr || arg[0] == '\0' || std::strlen(arg) >= sizeof download_dir - 1) return false;
  if (!is_directory(arg)) return false;
  std::snprintf(download_dir, sizeof download_dir, "%s", arg);
  return true;
}

bool take_no_zmodem_auto_option(const char*) {
  session_options.zmodem_auto_start = false;
  return true;
}

bool take_no_auto_start_option(const char*) {
  session_options.kermit_auto_start = false;
  session_options.zmodem_auto_start = false;
  return true;
}

void zmodem_watch(const UCHAR* bytes, std::size_t n) {
  ZStart s = session_options.zmodem_auto_start ? zm_detect(detector, bytes, n) : ZStart::none;
  if (s == ZStart::none && session_options.kermit_auto_start && kermit_start_seen(bytes, n))
    s = ZStart::kermit;
  if (s == ZStart::none) return;
  const ULONG now = zm_now_ms();
  if (s == ZStart::send && prompt_closed && now - prompt_closed_at < ZM_PROMPT_QUIET_MS) return;
  pending.store(start_word(s, now));
  post_keyboard_event(KeyboardEvent::zmodem_start);
}

long zmodem_start_wait_ms() {
  const ULONG now = zm_now_ms();
  long wait = send_start.notice ? until(send_start.asked_at + ZM_START_FRESH_MS, now) : -1;
  const unsigned long long word = pending.load();
  if (word == 0) return wait;
  if (kind_of(word) == ZStart::send && send_start.waiting && !send_start.key_read) {
    const long quiet = until(send_start.since + ZM_QUIET_KEYS_MS, now);
    return wait < 0 || quiet < wait ? quiet : wait;
  }
  return 0;
}

void zmodem_key_read() {
  if (send_start.waiting) send_start.key_read = true;
}

void zmodem_notice_end() {
  // The user's own send serves the rz that asked: neither its notice nor a
  // window waiting for a quiet keyboard outlives it.
  unsigned long long word = pending.load();
  if (word != 0 && kind_of(word) == ZStart::send) pending.compare_exchange_strong(word, 0);
  send_start.waiting = false;
  clear_notice();
}

void zmodem_start_command() {
  const ULONG now = zm_now_ms();
  if (send_start.notice && now - send_start.asked_at >= ZM_START_FRESH_MS) clear_notice();
  unsigned long long word = pending.load();
  if (word == 0) {
    send_start.waiting = false;
    return;
  }
  const ULONG seen = time_of(word);
  if (now - seen > ZM_START_FRESH_MS) {
    // The host has given up by now, or is not asking any more: a receive would
    // wait for a sender that is gone, a send window would open for nobody.
    if (pending.compare_exchange_strong(word, 0))
      out_printf(
          "\r\nThe host's ZModem start came %lu s ago, while a window was open: not started\r\n",
          static_cast<unsigned long>((now - seen) / 1000));
    send_start.waiting = false;
    return;
  }
  if (kind_of(word) == ZStart::receive) {
    pending.store(0);
    send_start.waiting = false;
    run_receive();
    return;
  }
  if (kind_of(word) == ZStart::kermit) {
    pending.store(0);
    send_start.waiting = false;
    const bool hex = hex_view_pause();
    kermit_start_receive(download_dir);
    if (hex) hex_view_resume();
    return;
  }
  send_start_step(seen, now);
}

void zmodem_home_note() {
  if (!session_options.zmodem_auto_start) return;
  const char* dir = download_dir[0] ? download_dir : ".";
  if (!is_home_directory(dir)) return;
  out_printf(
      "ZModem downloads the host starts go into your home directory (--download-dir=DIR "
      "for another)\n");
}
