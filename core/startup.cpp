#include "core/startup.hpp"

#include <new>

#include "core/command_line.hpp"
#include "core/host_reply.hpp"
#include "core/keyboard_loop.hpp"
#include "core/line_setup.hpp"
#include "core/receive_loop.hpp"
#include "core/shared_state.hpp"
#include "platform/console_print.hpp"
#include "platform/dos_kernel.hpp"
#include "platform/dos_port.hpp"

const char* const USAGE_TEXT =
    "\nLarkpin - usage is:\r\n\n\tLarkpin COMx:baudrate,parity,databits,stopbits\n\twhere:\n\t\t "
    "COMx     = COM1, COM2, or COM3\n\t\t baudrate = 300,1200,2400,4800,9600, or 19200\n\t\t "
    "parity   = N,O,E,M, or S\n\t\t databits = 5,6,7, or 8\n\t\t stopbits = 1 or 2\r\n";

namespace {

PortSpec port_spec;

int usage() {
  out_printf("%s\n", USAGE_TEXT);
  return 1;
}

}  // namespace

int start_up(int argc, char** argv, int (*open_console)()) {
  out_printf("Larkpin version 1.5beta\n");
  out_printf("A serial terminal with XModem and YModem file receive\n");
  if (argc != 2 && argc != 3) return usage();
  if (parse_port_spec(argv[1], port_spec.device_name, &port_spec.bit_rate, &port_spec.parity,
                      &port_spec.data_bits, &port_spec.stop_bits) != 0)
    return usage();

  USHORT action = 0;
  if (DosOpen(port_spec.device_name, &com_handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
              OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, 0) != 0) {
    err_printf("\nError opening port");
    return 1;
  }
  if (setup_line(port_spec.bit_rate, port_spec.parity, port_spec.data_bits, port_spec.stop_bits) !=
      0) {
    err_printf("\nPort setup error");
    return 1;
  }

  if (argc == 3) {
    if (DosOpen(argv[2], &capture_handle, &action, 0, 0,
                OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE, 0) != 0) {
      err_printf("\nErr: %s\n", argv[2]);
      return 1;
    }
    capture_on = 1;
    USHORT type = 0xFFFF, attr = 0;
    DosQHandType(capture_handle, &type, &attr);
    if (type == HANDTYPE_FILE && action == FILE_EXISTED) {
      ULONG at = 0;
      DosChgFilePtr(capture_handle, 0, FILE_END, &at);
    }
  } else {
    capture_on = 0;
  }

  switch (open_console ? open_console() : 0) {
    case 0:
      break;
    case 1:
      err_printf("\nLarkpin needs a terminal: standard input and output must both be one\n");
      return 1;
    default:
      err_printf("\nLarkpin cannot use this terminal (is TERM set to a known type?)\n");
      return 1;
  }

  // DosCreateThread gives each thread a stack of the system's size; the blocks
  // are still taken and handed over, so a start-up short of memory fails here.
  static unsigned char* stacks[2];
  stacks[0] = new (std::nothrow) unsigned char[THREAD_STACK_SIZE];
  stacks[1] = new (std::nothrow) unsigned char[THREAD_STACK_SIZE];
  if (stacks[0] == nullptr || stacks[1] == nullptr) {
    out_printf("Unable to allocate stacks\n");
    return 2;
  }
  host_reply_install();
  if (DosCreateThread(com_receive_loop, &receive_tid, stacks[0] + THREAD_STACK_SIZE) != 0) {
    out_printf("Can't create COM receive thread\n");
    return 1;
  }
  if (host_reply_start() != 0) {
    out_printf("Can't create COM reply thread\n");
    return 1;
  }
  DosSemSet(exit_sem);
  if (DosCreateThread(keyboard_loop, &transmit_tid, stacks[1] + THREAD_STACK_SIZE) != 0) {
    out_printf("Can't create COM transmit thread\n");
    return 1;
  }
  out_printf("Alt-X will end this program\n");
  DosSetPrty(PRTYS_THREAD, PRTYC_TIMECRITICAL, 1, receive_tid);
  DosSetPrty(PRTYS_THREAD, PRTYC_TIMECRITICAL, 2, transmit_tid);
  return 0;
}

void shut_down() {
  DosSuspendThread(transmit_tid);
  DosSuspendThread(receive_tid);
  host_reply_stop();
  DosClose(com_handle);
  if (capture_on == 1) DosClose(capture_handle);
  DosSleep(100);
}

void run_until_exit() {
  DosSemWait(exit_sem, -1);
  shut_down();
  DosExit(EXIT_PROCESS, 0);
}
