/*
 * Turns the comma-separated option text into a mode, keeps it until the port is open, and then
 * sets it there. Parsing fills a local mode that replaces the kept one only once the last word is
 * accepted, so a refused value leaves an earlier request as it was. apply_rs485 does nothing when
 * no mode was asked.
 */
#include "session/rs485_option.hpp"

#include <cstring>
#include <string>

#include "line/shared_state.hpp"
#include "platform/console_print.hpp"

namespace {

bool asked = false;
Rs485Mode asked_mode;

// "delay-before=MS": *ms from the digits after the '='.
bool take_delay(const std::string& word, const char* name, Millis* ms, bool* matched) {
  const std::string prefix = std::string(name) + "=";
  *matched = word.compare(0, prefix.size(), prefix) == 0;
  // A word of another name is no error: true with *matched false lets take_word try the next name,
  // while false means a bad delay.
  if (!*matched) return true;
  const std::string digits = word.substr(prefix.size());
  // At most four digits, so stoul cannot overflow and throw: "0250" gives 250, "00250" is refused.
  if (digits.empty() || digits.size() > 4 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned v = static_cast<unsigned>(std::stoul(digits));
  if (v > RS485_DELAY_MAX_MS) return false;
  *ms = Millis{v};
  return true;
}

bool take_word(const std::string& word, Rs485Mode* m) {
  if (word == "rts-on-send") {
    m->rts_on_send = true;
    return true;
  }
  if (word == "rts-after-send") {
    m->rts_on_send = false;
    return true;
  }
  if (word == "rx-during-tx") {
    m->rx_during_tx = true;
    return true;
  }
  bool matched = false;
  if (!take_delay(word, "delay-before", &m->delay_before, &matched)) return false;
  if (matched) return true;
  if (!take_delay(word, "delay-after", &m->delay_after, &matched)) return false;
  return matched;
}

}  // namespace

bool take_rs485_option(const char* value) {
  Rs485Mode m;
  const std::string text = value ? value : "";
  std::size_t at = 0;
  // An empty text skips the loop and takes the mode's defaults. A trailing comma leaves an empty
  // last word, which take_word refuses, so "rx-during-tx," fails.
  while (!text.empty()) {
    const std::size_t comma = text.find(',', at);
    const std::string word =
        text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!take_word(word, &m)) return false;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  asked = true;
  asked_mode = m;
  return true;
}

bool rs485_asked(Rs485Mode* mode) {
  if (asked) *mode = asked_mode;
  return asked;
}

void reset_rs485_option() {
  asked = false;
  asked_mode = Rs485Mode{};
}

int apply_rs485() {
  if (!asked) return 0;
  if (!port_set_rs485(com_handle, asked_mode)) return 0;
  err_printf("\nRS-485 error\n");
  const PortFailure& failure = port_failure();
  const std::string reason = failure.reason_text();
  if (failure.kind == PortFailureKind::NONE || reason.empty()) return 1;
  // A network port has no device path: its name says it.
  const std::string path =
      !failure.path.empty() ? failure.path : port_device_name(com_handle).value;
  err_printf("%s: %s\n", path.c_str(), reason.c_str());
  return 1;
}
