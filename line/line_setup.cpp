#include "line/line_setup.hpp"

#include "line/shared_state.hpp"
#include "options/session_options.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_port.hpp"

const DCBINFO terminal_dcb = {100, 100, 0x01, 0x40, 0x04, 0x00, 0x00, 0x11, 0x13};
LineSettings line_settings = {9600, 'N', 8, 1};

namespace {
LINECONTROL line_control;
MODEMSTATUS modem_control = {0x03, 0xFF};
USHORT modem_error;
USHORT rate_parameter;
ULONG wide_rate_parameter;

// The rates of the classic bit-rate request; any other goes as a 32-bit rate.
constexpr USHORT CLASSIC_RATES[] = {300, 1200, 2400, 4800, 9600, 19200};

USHORT request_bit_rate(ULONG bit_rate) {
  for (USHORT r : CLASSIC_RATES) {
    if (r == bit_rate) {
      rate_parameter = r;
      return DosDevIOCtl(nullptr, &rate_parameter, ASYNC_SETBAUDRATE, IOCTL_ASYNC, com_handle);
    }
  }
  wide_rate_parameter = bit_rate;
  return DosDevIOCtl(nullptr, &wide_rate_parameter, ASYNC_EXTSETBAUDRATE, IOCTL_ASYNC, com_handle);
}

PORTFAILURE failure;

// The line after "Bitrate error": the device and why it did not take the rate.
void print_rate_reason(ULONG bit_rate) {
  if (DosQPortFailure(&failure) != 0) return;
  const unsigned long rate = bit_rate;
  // A network port that failed for another cause than the rate (no answer, the
  // option refused, the connection lost) says that cause.
  if (failure.usKind != PORT_FAILURE_RATE && failure.szReason[0] != '\0')
    err_printf("\n%s: %s", failure.szPath, failure.szReason);
  else if (failure.ulActualRate != 0)
    err_printf("\n%s: the device does not take %lu bit/s (it kept %lu)", failure.szPath, rate,
               static_cast<unsigned long>(failure.ulActualRate));
  else if (failure.szReason[0] != '\0')
    err_printf("\n%s: the device does not take %lu bit/s (%s)", failure.szPath, rate,
               failure.szReason);
  else
    err_printf("\n%s: the device does not take %lu bit/s", failure.szPath, rate);
}
DCBINFO dcb_parameter;

// The line after "Line characteristics error": what the device refused.
void print_line_reason() {
  if (DosQPortFailure(&failure) != 0 || failure.szReason[0] == '\0') return;
  out_printf("%s: %s\n", failure.szPath, failure.szReason);
}
}  // namespace

USHORT setup_line(ULONG bit_rate, char parity, SHORT data_bits, SHORT stop_bits) {
  if (request_bit_rate(bit_rate) != 0) {
    err_printf("\nBitrate error");
    print_rate_reason(bit_rate);
    return 1;
  }
  line_control.bDataBits = static_cast<UCHAR>(data_bits & 0xFF);
  switch (parity) {
    case 'O':
      line_control.bParity = 1;
      break;
    case 'E':
      line_control.bParity = 2;
      break;
    case 'M':
      line_control.bParity = 3;
      break;
    case 'S':
      line_control.bParity = 4;
      break;
    default:
      line_control.bParity = 0;
      break;
  }
  line_control.bStopBits = stop_bits == 2 ? 2 : 0;
  if (DosDevIOCtl(nullptr, &line_control, ASYNC_SETLINECTRL, IOCTL_ASYNC, com_handle) != 0) {
    out_printf("Line characteristics error\n");
    print_line_reason();
    return 1;
  }
  if (DosDevIOCtl(&modem_error, &modem_control, ASYNC_SETMODEMCTRL, IOCTL_ASYNC, com_handle) != 0) {
    out_printf("Modem control error\n");
    return 1;
  }
  dcb_parameter = terminal_dcb;
  apply_flow(&dcb_parameter, session_options.flow);
  if (DosDevIOCtl(nullptr, &dcb_parameter, ASYNC_SETDCBINFO, IOCTL_ASYNC, com_handle) != 0) {
    out_printf("Device control block error\n");
    return 1;
  }
  line_settings = {bit_rate, parity, data_bits, stop_bits};
  return 0;
}
