/*
 * Types an stty command with the current screen size to the host through the typed-key path, then
 * Enter.
 */
#include "keys/size_command.hpp"

#include <algorithm>
#include <cstdio>

#include "keys/host_keys.hpp"
#include "line/key_sender.hpp"
#include "platform/console.hpp"
#include "receive/line_ends.hpp"

void tell_size_command() {
  char text[48];
  const int n =
      std::snprintf(text, sizeof text, "stty rows %d cols %d", screen_rows(), screen_cols());
  const auto* bytes = reinterpret_cast<const UCHAR*>(text);
  // Sent in pieces because send_typed_key cuts off whatever exceeds one key's limit.
  for (int at = 0; at < n; at += static_cast<int>(HOST_KEY_MAX))
    send_typed_key(bytes + at,
                   std::min<std::size_t>(HOST_KEY_MAX, static_cast<std::size_t>(n - at)));
  UCHAR enter[2];
  send_typed_key(enter, typed_bytes('\r', enter));
}
