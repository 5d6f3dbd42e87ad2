#include "receive/line_ends.hpp"

#include "options/session_options.hpp"
#include "platform/console.hpp"
#include "platform/console_print.hpp"

std::size_t typed_bytes(UCHAR ch, UCHAR* out) {
  if (ch != '\r') {
    out[0] = ch;
    return 1;
  }
  switch (session_options.enter) {
    case EnterSends::LF:
      out[0] = '\n';
      return 1;
    case EnterSends::CR_LF:
      out[0] = '\r';
      out[1] = '\n';
      return 2;
    case EnterSends::CR:
      break;
  }
  out[0] = '\r';
  return 1;
}

void echo_typed(const UCHAR* bytes, std::size_t n) {
  if (!session_options.echo || n == 0) return;
  // A cursor or function key's sequence, or DEL, would act on the local screen.
  if (bytes[0] == 0x1B || bytes[0] == 0x7F) return;
  char shown[8];
  std::size_t k = 0;
  for (std::size_t i = 0; i < n && k + 2 <= sizeof shown; ++i) {
    shown[k++] = static_cast<char>(bytes[i]);
    const bool lone_cr = bytes[i] == '\r' && (i + 1 >= n || bytes[i + 1] != '\n');
    if (lone_cr) shown[k++] = '\n';
    // A lone LF starts the next line at its left, as the user expects of Enter.
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
      shown[k - 1] = '\r', shown[k++] = '\n';
  }
  console_tty(std::string_view(shown, k));
}

void echo_command() {
  session_options.echo = !session_options.echo;
  out_printf("\r\nLocal echo %s\r\n", session_options.echo ? "on" : "off");
}
