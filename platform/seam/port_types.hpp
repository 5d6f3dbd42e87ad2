// The serial port's records: line settings, timing, modem lines, state, failures,
// and the results of port operations. Shared by the port operations
// (platform/serial_port.hpp) and the devices that carry them out (backend.hpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <system_error>

#include "platform/seam/millis.hpp"

enum class Parity : std::uint8_t { NONE, ODD, EVEN, MARK, SPACE };
enum class StopBits : std::uint8_t { ONE, TWO };
// none; RTS/CTS hardware handshake; XON/XOFF (DC1/DC3) both ways.
enum class Flow : std::uint8_t { NONE, RTS_CTS, XON_XOFF };

// The character format on the line.
struct LineFormat {
  int data_bits = 8;  // 5 to 8
  Parity parity = Parity::NONE;
  StopBits stop_bits = StopBits::ONE;
  bool operator==(const LineFormat&) const = default;
};
inline constexpr LineFormat FORMAT_8N1{};

// What the line is set to.
struct LineSettings {
  std::uint32_t rate = 9600;  // bit/s
  LineFormat format;
  Flow flow = Flow::NONE;
  bool operator==(const LineSettings&) const = default;
};

// 'N', 'O', 'E', 'M', 'S'.
char parity_letter(Parity parity);
// The parity of such a letter; Parity::NONE for any other.
Parity parity_of_letter(char letter);

// How a read waits:
// - ANY: returns as soon as anything has arrived (all that has, up to the count),
//   or with nothing after the time-out;
// - ALL_UNTIL_QUIET: waits for the whole count and returns what came once the
//   line has been silent for the time-out;
// - NO_WAIT: returns at once with what has arrived.
// The time-out counts from the start of the read and starts again at every byte
// that arrives, so a long block at a low rate is not cut while its bytes come.
enum class ReadMode : std::uint8_t { ANY, ALL_UNTIL_QUIET, NO_WAIT };

// How the port's plain reads and writes wait (port_read and port_write without
// their own mode and time-out).
struct PortTiming {
  Millis write_timeout{1000};  // a write gives up once the far end took nothing this long
  Millis read_timeout{1000};
  ReadMode read_mode = ReadMode::ANY;
  bool operator==(const PortTiming&) const = default;
};
// A freshly opened port's and the terminal's: one second each way, reads that
// return as soon as anything arrived.
inline constexpr PortTiming TERMINAL_TIMING{};

// The modem control lines by name: DTR and RTS out, CTS, DSR, RI and DCD in.
enum class ModemLine : std::uint8_t {
  DTR = 0x01,
  RTS = 0x02,
  CTS = 0x10,
  DSR = 0x20,
  RI = 0x40,
  DCD = 0x80
};

// A set of modem lines: those that are on.
class ModemLines {
 public:
  constexpr ModemLines() = default;
  constexpr ModemLines(std::initializer_list<ModemLine> on) {
    for (ModemLine l : on) bits_ |= static_cast<std::uint8_t>(l);
  }
  [[nodiscard]] constexpr bool has(ModemLine l) const {
    return (bits_ & static_cast<std::uint8_t>(l)) != 0;
  }
  [[nodiscard]] constexpr ModemLines with(ModemLine l, bool on) const {
    ModemLines m = *this;
    m.bits_ = on ? static_cast<std::uint8_t>(bits_ | static_cast<std::uint8_t>(l))
                 : static_cast<std::uint8_t>(bits_ & ~static_cast<std::uint8_t>(l));
    return m;
  }
  // DTR and RTS alone.
  [[nodiscard]] constexpr ModemLines outputs() const {
    ModemLines m;
    m.bits_ = bits_ & 0x03;
    return m;
  }
  [[nodiscard]] constexpr bool empty() const { return bits_ == 0; }
  bool operator==(const ModemLines&) const = default;

 private:
  std::uint8_t bits_ = 0;
};
inline constexpr ModemLines DTR_AND_RTS{ModemLine::DTR, ModemLine::RTS};

// The port's state as the driver tells it.
struct PortStatus {
  bool waiting_for_cts = false;  // CTS handshake on and CTS low
  bool queue_full = false;       // the last write found the far end taking nothing for its time-out
  bool gone = false;             // the device has hung up or vanished
  bool operator==(const PortStatus&) const = default;
};
// The COM status byte the user is shown for a write that failed: 0x01 waiting
// for CTS, 0x10 transmit queue full, 0x80 device gone.
unsigned com_status_byte(PortStatus status);

// RS-485 half duplex: the driver raises RTS (or lowers it, rts_on_send false)
// around each transmission to switch the bus driver, with the delays before and
// after; rx_during_tx keeps the receiver on while sending.
struct Rs485Mode {
  bool rts_on_send = true;
  Millis delay_before{0};
  Millis delay_after{0};
  bool rx_during_tx = false;
};

// The longest device path a port may have.
inline constexpr int PORT_PATH_MAX = 4095;

// Why a port open or a port request failed, beyond its error code.
enum class PortFailureKind : std::uint8_t {
  NONE,
  NO_DEVICE,     // nothing by that name
  AMBIGUOUS,     // names that differ only in case
  NOT_TERMINAL,  // exists, but is no terminal device
  PERMISSION,    // the user may not open it
  IN_USE,        // another program holds it
  RATE,          // the device does not take the bit rate
  OTHER,         // any other error of the system
  OWN_TERMINAL,  // the terminal Larkpin runs in
  NO_SERVER,     // a network port whose server is not there yet (not listening, no socket)
  // A reopen only: the device that went cannot come back by this name (a
  // pseudo-terminal named by its own node, whose number the system gives to the
  // next terminal made).
  GONE_FOR_GOOD,
};

struct PortFailure {
  PortFailureKind kind = PortFailureKind::NONE;
  int os_error = 0;               // errno of the failing call; 0 when there is none
  unsigned long holder_pid = 0;   // the process holding the device; 0 when unknown
  std::uint32_t actual_rate = 0;  // with RATE: the rate the device set in place of the one asked
  std::string path;               // the device as resolved (the name when unresolved)
  std::string reason;             // the opener's own words when there is no errno
  // The system's text for os_error, else reason ("" when neither).
  [[nodiscard]] std::string reason_text() const;
};

// The result of a read or a write: the count moved, and why it stopped short
// (an empty error: it did not fail; a time-out is no error).
struct [[nodiscard]] IoResult {
  std::size_t count = 0;
  std::error_code error;
};

// A value, or the error that kept it from being had.
template <class T>
struct [[nodiscard]] PortResult {
  T value{};
  std::error_code error;
};

// An error of the system: errno e in the generic category.
[[nodiscard]] inline std::error_code os_error(int e) {
  return {e, std::generic_category()};
}
[[nodiscard]] inline std::error_code port_error(std::errc e) {
  return std::make_error_code(e);
}
