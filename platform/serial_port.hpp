// The serial port: open, read and write with a read mode and a time-out, the
// line's settings, the modem lines, BREAK, the transmit queue, the port's state
// and its reopen after the device went.
//
// A port is named by its PortHandle; any thread may call these, and a port may be
// read on one thread while another writes it. Every result keeps the system's
// errno (std::generic_category) where the failure has one; the calls that fail
// for a reason beyond their error (an open, a bit rate, a format, RS-485) note it
// for port_failure(). A handle that is not open fails with EBADF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/seam/port_types.hpp"

// An open port; NONE is never one.
enum class PortHandle : std::uint16_t { NONE = 0 };

// The bytes of text, as the port's writes take them.
[[nodiscard]] inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Opens the serial device that name denotes: on Linux a name starting with '/'
// or "./" is a path used as given, symlinks followed; COMn is /dev/ttyS(n-1); any
// other name is looked up under /dev one component at a time, ignoring case; only
// a terminal opens, judged by its device number before it is opened (and, in a
// terminal program, not the terminal it runs in: console_claim_terminal). A name
// with a scheme (rfc2217://HOST:PORT, tcp://HOST:PORT, unix:PATH) is a port on a
// serial server (platform/net/net_port.hpp). The device is taken for this process
// alone (a second open, here or in another program that honours locks, fails),
// opened without waiting for carrier and set raw: no echo, no line editing, no
// signals, no translation, no flow control until port_set_flow asks for it. Its
// timing starts as TERMINAL_TIMING, its lines as DTR and RTS untouched.
// Fails with ENOENT (no such device or host), ENOTTY (not a terminal), EACCES
// (the own terminal, no permission), EBUSY (held by another program), ENOTUNIQ
// (a name that matches more than one device), a network port's connect error
// (ECONNREFUSED, ETIMEDOUT: the failure's kind NO_SERVER when the server may yet
// come), EMFILE (too many ports); port_failure() says why.
[[nodiscard]] PortResult<PortHandle> port_open(const char* name);

// Closes the port. Calls blocked on it are woken and fail; what the transmit
// queue holds is dropped. Fails only with EBADF.
[[nodiscard]] std::error_code port_close(PortHandle port);

// Why the calling thread's last port open or port request failed: its kind, the
// device path (the name as given when it did not resolve), the errno or the
// opener's words, the holder's process id (0 when not known) and, for a refused
// bit rate, the rate the device kept. Kind NONE when none was noted since the
// thread's last port_open. Any thread.
[[nodiscard]] const PortFailure& port_failure();

// The last port_open's failure in the opener's own words, as "NAME: reason" (a
// network port: "rfc2217://host:2217: Connection refused"); empty when the open
// succeeded or the failure is told by its kind alone. Calling thread.
[[nodiscard]] std::string port_open_detail();

// --- reading and writing ---

// Reads up to into's size as the port's timing says (port_set_timing). A port
// whose device has gone fails with EIO after the read time-out. Any thread.
[[nodiscard]] IoResult port_read(PortHandle port, std::span<std::uint8_t> into);
// The same with a mode and a time-out of its own; ReadMode::NO_WAIT takes what
// has arrived at once (a device that has gone fails at once), for a thread that
// waited with port_wait_input and holds its lock only while it reads.
[[nodiscard]] IoResult port_read(PortHandle port, std::span<std::uint8_t> into, ReadMode mode,
                                 Millis timeout);

// Waits at most timeout (0: do not wait) until something has arrived, taking
// nothing. No error when a read would find something, and also when only a read
// can tell (a device that has gone: the read reports it); ETIMEDOUT when nothing
// came in the time (or the thread is being stopped). Any thread.
[[nodiscard]] std::error_code port_wait_input(PortHandle port, Millis timeout);

// As port_wait_input, but a key typed meanwhile (or the keyboard's wake-up) ends
// the wait too, and is left for the keyboard's next read: the keyboard thread
// looks for a typed key's echo without holding up the next key. No error when a
// read would find something, EINTR when a key or the wake-up is waiting,
// ETIMEDOUT when neither came in the time (or the thread is being stopped),
// ENOTSUP at once where the port and the keyboard cannot be waited on together
// (a network port, a key half read, a device that has gone). The thread that
// reads keys.
[[nodiscard]] std::error_code port_wait_input_or_key(PortHandle port, Millis timeout);

// Writes from; gives up once the far end has taken nothing for the timing's
// write time-out, with the count taken so far (0: flow held). What the transmit
// queue holds goes first (giving up, with nothing written, once the queue has not
// moved for the write time-out), so bytes leave in the order they were written.
// A device that has gone fails with EIO (or the system's errno) at once. Any thread.
[[nodiscard]] IoResult port_write(PortHandle port, std::span<const std::uint8_t> from);
// The same within timeout of its own (0: takes only what goes at once, never
// waiting); the queue goes first within the same time (nothing is taken when it
// has not gone by then).
[[nodiscard]] IoResult port_write(PortHandle port, std::span<const std::uint8_t> from,
                                  Millis timeout);

// --- the transmit queue ---
//
// As with a serial driver, a queued write is done once its bytes are in the port's
// transmit queue (64 KiB), which a writer thread hands to the device in large
// writes for as long as the device takes them. A write that finds the queue full
// writes the device itself meanwhile and is done once all of it is in, or with the
// count that went in once the device has taken nothing for 100 ms (the caller
// polls its Esc and writes the rest again). A failure of the device while it
// sends the queue drops the queue and is the result of the next queued write. On
// the fake device and a device that has gone the write goes out at once, as
// port_write. Any thread; one thread at a time queues.
[[nodiscard]] IoResult port_write_queued(PortHandle port, std::span<const std::uint8_t> from);
// The bytes the queue holds that the device has not taken yet.
[[nodiscard]] PortResult<std::size_t> port_queued(PortHandle port);
// Whether queued writes go into the transmit queue (a device that is there), where
// the queue's large writes carry them whatever their size; false on the fake device,
// a device that has gone and a handle that is not open. Any thread.
[[nodiscard]] bool port_queues_writes(PortHandle port);
// Drops what the queue holds that the device has not yet been given (an upload
// stopped with Esc sends nothing more). Any thread.
[[nodiscard]] std::error_code port_discard_output(PortHandle port);

// --- settings ---
//
// While the device is gone a setting is only kept (and succeeds), and put on by
// port_reopen. Each setter fails with the device's error, EINVAL for a value it
// refuses (noted for port_failure()).

// Any positive rate the device takes (EINVAL for 0; a refused rate noted with the
// rate the device kept if it kept another).
[[nodiscard]] std::error_code port_set_rate(PortHandle port, std::uint32_t bps);
// 5-8 data bits, any parity, 1 or 2 stop bits.
[[nodiscard]] std::error_code port_set_format(PortHandle port, const LineFormat& format);
[[nodiscard]] std::error_code port_set_flow(PortHandle port, Flow flow);
// The rate, the format and the flow control as last set (the rate 0 until one was).
[[nodiscard]] PortResult<LineSettings> port_line(PortHandle port);
// How plain reads and writes wait. Kept for the handle; nothing reaches the device.
[[nodiscard]] std::error_code port_set_timing(PortHandle port, const PortTiming& timing);
[[nodiscard]] PortResult<PortTiming> port_timing(PortHandle port);

// --- modem lines and BREAK ---

// DTR and RTS as in lines (the input lines in it are ignored). A device without
// modem lines (a pseudo-terminal) succeeds and changes nothing; ENOTSUP on a
// port without control lines (raw TCP).
[[nodiscard]] std::error_code port_set_outputs(PortHandle port, ModemLines lines);
// DTR and RTS as last set; ENOTSUP on a port without control lines.
[[nodiscard]] PortResult<ModemLines> port_outputs(PortHandle port);
// CTS, DSR, RI and DCD now; ENOTSUP where the port cannot tell (a
// pseudo-terminal, raw TCP); none while the device is gone.
[[nodiscard]] PortResult<ModemLines> port_inputs(PortHandle port);
// Sends BREAK (on) or ends it. ENOTSUP on a port without control lines (raw
// TCP); EIO while the device is gone.
[[nodiscard]] std::error_code port_set_break(PortHandle port, bool on);
// True while a BREAK is being sent.
[[nodiscard]] PortResult<bool> port_break_on(PortHandle port);

// Waits at most timeout (NO_TIME_LIMIT: none) until the modem input lines may
// have changed, for a thread that shows them: a change the port tells (an RFC
// 2217 server's notice; a serial driver's, through TIOCMIWAIT on a thread of the
// port's own), the device going or coming back. On a port whose lines
// cannot be read at all (a pseudo-terminal, raw TCP) only the device's going or
// coming back ends the wait. No error (read them again); ETIMEDOUT (nothing in
// the time, or the thread is being stopped); ENOTSUP at once where the lines can
// be read but no change is told (a driver that refuses TIOCMIWAIT with EINVAL or
// ENOTTY, as many USB adapters do: the caller reads them on its own time).
[[nodiscard]] std::error_code port_wait_lines(PortHandle port, Millis timeout);

// Puts the port's driver in RS-485 mode. ENOTSUP where the driver has none (a
// pseudo-terminal, a network port), EINVAL where it refuses the settings, both
// noted for port_failure(); EIO while the device is lost. Any thread.
[[nodiscard]] std::error_code port_set_rs485(PortHandle port, const Rs485Mode& mode);

// --- state, a device that goes and comes back ---
//
// When a port's device goes (a USB adapter pulled out, a pseudo-terminal whose
// other side closed, a network port's connection dropped), the handle lets go of
// the device at once, so its name is free for the device's return, and stays
// valid: reads fail with EIO after their time-out, writes at once with nothing
// written, the state says gone, and settings are kept and succeed. Nothing
// reopens the device but port_reopen.

// The port's state now: waiting for CTS, queue full, gone.
[[nodiscard]] PortResult<PortStatus> port_status(PortHandle port);

// Opens the device again by the name the port was opened with and puts on it the
// bit rate, format, DTR and RTS, flow control and RS-485 mode last set, in that
// order (again, when a setting was made while they were put on: the caller need
// hold no lock). Only the same line coming back is opened: a pseudo-terminal
// named by its own node (/dev/pts/N) never is, since its number goes to the next
// terminal made (EACCES, kind GONE_FOR_GOOD), nor one that has become a session's
// controlling terminal (EBUSY, IN_USE with its PID); nothing is set on a refused
// device. No error (also when the device had not gone), the open's error while
// the device is still away, or a setting's error (the device is let go again).
// Any thread.
[[nodiscard]] std::error_code port_reopen(PortHandle port);

// The port's device as its user knows it (its path on Linux; the name it was
// opened by where nothing says it better).
[[nodiscard]] PortResult<std::string> port_device_name(PortHandle port);
