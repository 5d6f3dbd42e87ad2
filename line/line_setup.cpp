#include "line/line_setup.hpp"

#include "line/shared_state.hpp"
#include "options/session_options.hpp"
#include "platform/console_print.hpp"

LineSettings line_settings = {9600, FORMAT_8N1, Flow::NONE};

namespace {

// The line after "Bitrate error": the device and why it did not take the rate.
void print_rate_reason(ULONG bit_rate) {
  const PortFailure& failure = port_failure();
  if (failure.kind == PortFailureKind::NONE) return;
  const unsigned long rate = bit_rate;
  const std::string reason = failure.reason_text();
  const char* path = failure.path.c_str();
  // A network port that failed for another cause than the rate (no answer, the
  // option refused, the connection lost) says that cause.
  if (failure.kind != PortFailureKind::RATE && !reason.empty())
    err_printf("\n%s: %s", path, reason.c_str());
  else if (failure.actual_rate != 0)
    err_printf("\n%s: the device does not take %lu bit/s (it kept %lu)", path, rate,
               static_cast<unsigned long>(failure.actual_rate));
  else if (!reason.empty())
    err_printf("\n%s: the device does not take %lu bit/s (%s)", path, rate, reason.c_str());
  else
    err_printf("\n%s: the device does not take %lu bit/s", path, rate);
}

// The line after "Line characteristics error": what the device refused.
void print_line_reason() {
  const PortFailure& failure = port_failure();
  const std::string reason = failure.reason_text();
  if (failure.kind == PortFailureKind::NONE || reason.empty()) return;
  out_printf("%s: %s\n", failure.path.c_str(), reason.c_str());
}

}  // namespace

USHORT setup_line(ULONG bit_rate, char parity, SHORT data_bits, SHORT stop_bits) {
  if (port_set_rate(com_handle, bit_rate)) {
    err_printf("\nBitrate error");
    print_rate_reason(bit_rate);
    return 1;
  }
  const LineFormat format = {data_bits, parity_of_letter(parity),
                             stop_bits == 2 ? StopBits::TWO : StopBits::ONE};
  if (port_set_format(com_handle, format)) {
    out_printf("Line characteristics error\n");
    print_line_reason();
    return 1;
  }
  if (port_set_outputs(com_handle, DTR_AND_RTS)) {
    out_printf("Modem control error\n");
    return 1;
  }
  if (port_set_flow(com_handle, session_options.flow) ||
      port_set_timing(com_handle, TERMINAL_TIMING)) {
    out_printf("Device control block error\n");
    return 1;
  }
  line_settings = {bit_rate, format, session_options.flow};
  return 0;
}
