// Ports: open, read, write, asynchronous write, device control, close (files:
// platform/file.hpp).
//
// Any thread may call these; a handle may be read on one thread while another
// writes it.
#pragma once

#include <cstddef>

#include "platform/seam/os2_types.hpp"
#include "platform/sync.hpp"

// Opens the port name into *handle and reports in *action FILE_EXISTED.
// - An open that may not create (the new-file nibble of flags is 0) names a device:
//   the backend resolves name to a serial device (on Linux: a name starting with
//   '/' or "./" is a path used as given, symlinks followed; COMn is /dev/ttyS(n-1);
//   any other name is looked up under /dev one component at a time, ignoring case;
//   only a terminal opens, judged by its device number before it is opened (and,
//   in a terminal program, not the terminal it runs in: console_claim_terminal); an
//   ambiguous or missing name fails). DosQPortFailure tells why an open failed. The device is taken
//   for this process alone (a second open, here or in another program that honours
//   locks, fails), opened without waiting for carrier and set raw: no echo, no line
//   editing, no signals, no translation, no flow control until the DCB asks for it.
//   Its DCB starts as {100, 100, 0x01, 0x40, 0x04, 0, 0, 0x11, 0x13}.
//   A name with a scheme (rfc2217://HOST:PORT, tcp://HOST:PORT) is a port on a
//   serial server, reached over TCP (see platform/net/net_port.hpp); when its
//   connect fails, port_open_detail() says why.
// - An open that may create names a file, which this does not open: it fails
//   with ERROR_INVALID_PARAMETER (files are File objects, platform/file.hpp).
// Returns 0, ERROR_OPEN_FAILED, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_TOO_MANY_OPEN_FILES or
// ERROR_INVALID_PARAMETER.
USHORT DosOpen(const char* name, HFILE* handle, USHORT* action, ULONG size, USHORT attribute,
               USHORT flags, USHORT mode, ULONG reserved);

// Why the calling thread's last port open or bit-rate request failed: the kind
// (PORT_FAILURE_*), the device path (the name as given when it did not resolve),
// the system's text for the error ("" when there is none) and, for a device held
// by another program, that program's process id where the system tells (0 when
// not). Returns 0, or ERROR_INVALID_FUNCTION when no failure was noted (*info then
// has kind PORT_FAILURE_NONE). Any thread.
USHORT DosQPortFailure(PORTFAILURE* info);

// Why the last DosOpen of a port on the calling thread failed, in the opener's own
// words, as "NAME: reason" (a network port: "rfc2217://host:2217: Connection
// refused"); empty when the open succeeded or the failure is told by its kind alone
// (DosQPortFailure). Valid until the thread's next DosOpen.
const char* port_open_detail();

// Reads up to count bytes. On a port the DCB in force decides how long it waits:
// read mode 0x04 (wait for something) returns as soon as anything has arrived, with
// all that has arrived up to count, or with 0 bytes after the read time-out; mode
// 0x02 (normal) waits for the whole count and returns what came once the line has
// been silent for the read time-out; mode 0x06 returns at once. The read time-out
// counts from the start of the read and starts again at every byte that arrives, so
// a long block at a low bit rate is not cut while its bytes keep coming. A port
// whose device has gone reports ERROR_READ_FAULT after the read time-out. Returns
// 0 or an error, with *bytes_read set either way.
USHORT DosRead(HFILE handle, void* buffer, USHORT count, USHORT* bytes_read);

// Reads from a port what has arrived, up to count, without waiting whatever the
// DCB says: for a thread that has waited for input (port_wait_input) without its
// lock and now holds it only while it reads. A port whose device has gone
// reports ERROR_READ_FAULT at once. Returns 0 or an error, with *bytes_read set
// either way; ERROR_INVALID_HANDLE, ERROR_BAD_COMMAND (not a port). Any thread.
USHORT port_read_arrived(HFILE handle, void* buffer, USHORT count, USHORT* bytes_read);

// Waits at most timeout_ms (0: do not wait) until something has arrived on the
// port, and takes nothing: a thread that takes a lock only to read (the receive
// thread and port_sem) then holds it only while there is something to read.
// Returns 0 when a read would find something, and also when only a read can tell
// (a port whose device has gone: the read reports it; a port that cannot wait
// without reading); ERROR_SEM_TIMEOUT when nothing came in the time (or the thread
// is asked to stop); ERROR_INVALID_HANDLE, ERROR_BAD_COMMAND for a file. Any
// thread.
USHORT port_wait_input(HFILE handle, long timeout_ms);

// Writes count bytes. It gives up once the far end has taken nothing for the
// DCB's write time-out and returns 0 with the count taken so far (0 when it took
// nothing). Returns 0 or an error (ERROR_WRITE_FAULT: the device has gone), with
// *bytes_written set either way.
USHORT DosWrite(HFILE handle, const void* buffer, USHORT count, USHORT* bytes_written);

// Puts the port's driver in RS-485 mode (see Rs485Mode in the seam). Returns
// NO_ERROR; ERROR_NOT_SUPPORTED where the driver has none (a pseudo-terminal, a
// network port) or ERROR_INVALID_PARAMETER where it refuses the settings, with
// the reason for DosQPortFailure; ERROR_GEN_FAILURE while the device is lost.
// Any thread.
USHORT port_set_rs485(HFILE handle, const Rs485Mode& mode);

// Writes count bytes to a port as DosWrite does, but gives up once the far end
// has taken nothing for timeout_ms (0: takes only what goes at once, never
// waiting) rather than for the DCB's write time-out; asynchronous writes still
// queued go first, within the same time (the write takes nothing when they have
// not gone by then), so bytes leave in the order they were written. Returns 0 with *bytes_written
// the count taken (0 when the far end takes nothing: flow held), ERROR_WRITE_FAULT when the device
// has gone, ERROR_INVALID_HANDLE or ERROR_BAD_COMMAND (not a port). Any thread.
USHORT port_write_timed(HFILE handle, const void* buffer, USHORT count, long timeout_ms,
                        USHORT* bytes_written);

// Starts writing count bytes of buffer in the background and returns at once. When
// the write is done (as DosWrite would have ended it), *rc and *bytes_written are
// filled in and done is cleared. The caller sets done before the call and must leave
// buffer, rc and bytes_written alone until done is clear. One write may be pending
// per handle. Returns 0, or ERROR_INVALID_HANDLE (done is then cleared at once).
// On a device port, as with a serial driver, a write is done once it is in the
// port's transmit queue (16 KiB), which a writer thread hands to the device in
// large writes for as long as the device takes them; a write that finds the queue
// full is done once all of it is in, or with the count that went in once the
// queue has had no room for the write time-out. A failure of the device while it
// sends the queue (the device has gone) drops the queue and is the result of the
// next write. DosWrite on the port first waits for the queue to be sent (giving
// up, with nothing written, once it has not moved for the write time-out), so
// bytes leave in the order they were written.
USHORT DosWriteAsync(HFILE handle, Event& done, USHORT* rc, const void* buffer, USHORT count,
                     USHORT* bytes_written);

// Drops what the port's transmit queue holds that the device has not yet been
// given (an upload stopped with Esc sends nothing more). Returns 0,
// ERROR_INVALID_HANDLE or ERROR_BAD_COMMAND (not a port). Any thread.
USHORT port_discard_output(HFILE handle);

// Category 1 requests on a port:
//   0x41 parms USHORT bit rate (300, 1200, 2400, 4800, 9600, 19200 and any other the
//        device takes)
//   0x43 parms ULONG bit rate: any positive rate the device takes; rates termios
//        names are set as such, others as an arbitrary rate (termios2)
//   0x42 parms LINECONTROL (first three bytes: data bits 5-8, parity 0-4, stop 0 or 2)
//   0x46 parms MODEMSTATUS, data USHORT COM error word (0). DTR and RTS; a device
//        without modem lines (a pseudo-terminal) succeeds and changes nothing.
//   0x53 parms DCBINFO: kept for the handle and obeyed by DosRead and DosWrite; the
//        handshake and XON/XOFF bits switch the device's flow control.
//   0x62 data LINECONTROL: as last set, with the break flag.
//   0x64 data UCHAR: the COM status byte (COMSTATUS_* in os2_types.hpp).
//        COMSTATUS_DEVICE_GONE: the device has gone (see port_reopen).
//   0x73 data DCBINFO: the block in force.
//   0x4B / 0x45 data USHORT COM error word (0): the break on / off. A port
//        without control lines (raw TCP) refuses with ERROR_NOT_SUPPORTED; a
//        port whose device has gone fails with ERROR_GEN_FAILURE.
//   0x66 data UCHAR: DTR (0x01) and RTS (0x02) as last set; ERROR_NOT_SUPPORTED
//        on a port without control lines.
//   0x67 data UCHAR: the modem input lines (MODEM_INPUT_CTS, _DSR, _RI, _DCD);
//        ERROR_NOT_SUPPORTED where the port cannot tell (a pseudo-terminal, raw
//        TCP); 0 while the device is gone.
// Returns 0, ERROR_INVALID_HANDLE, ERROR_BAD_COMMAND (unknown request, or not a
// port), ERROR_NOT_SUPPORTED (see above), ERROR_INVALID_PARAMETER (a value the device refuses; a
// refused bit rate is described by DosQPortFailure, with the rate the device kept if it kept
// another) or ERROR_GEN_FAILURE.
USHORT DosDevIOCtl(void* data, void* parms, USHORT function, USHORT category, HFILE handle);

// Closes the handle. Calls blocked on it are woken and fail; a pending asynchronous
// write is ended first (its semaphore cleared). Returns 0 or ERROR_INVALID_HANDLE.
USHORT DosClose(HFILE handle);

// The C library's text for the Linux error behind a port's error code: for
// instance "Input/output error" for ERROR_WRITE_FAULT and any code without a
// closer match. The text is static; any thread.
const char* error_text(USHORT error);

// --- a port whose device goes and comes back ---
//
// When a port's device goes (a USB adapter pulled out, a pseudo-terminal whose
// other side closed, a network port's connection dropped), the handle lets go of
// the device at once, so its name is free for the device's return, and stays
// valid: reads report ERROR_READ_FAULT after their time-out, writes
// ERROR_WRITE_FAULT at once with nothing written, the status byte (0x64) is
// COMSTATUS_DEVICE_GONE, and settings (0x41, 0x42, 0x46, 0x53) are kept and
// succeed. Nothing reopens the device but port_reopen.

// Opens the device again by the name the port was opened with and puts on it the
// bit rate, line characteristics, DTR and RTS and device control block last set,
// in that order (again, when a setting was made while they were put on: the
// caller need hold no lock). Only the same line coming back is opened: a
// pseudo-terminal named by its own node (/dev/pts/N) never is, since its number
// goes to the next terminal made (ERROR_ACCESS_DENIED, and DosQPortFailure says
// PORT_FAILURE_GONE_FOR_GOOD), nor one that has become a session's controlling
// terminal (ERROR_SHARING_VIOLATION, PORT_FAILURE_IN_USE with its PID); nothing is
// set on a refused device. Returns 0 (also when the device had not gone), the
// open's error while the device is still away (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_SHARING_VIOLATION), a setting's error (the device is let go again),
// ERROR_INVALID_HANDLE or ERROR_BAD_COMMAND (not a port). Any thread.
USHORT port_reopen(HFILE handle);

// Waits at most timeout_ms (negative: no limit) until the port's modem input
// lines (0x67) may have changed, for a thread that shows them: a change that the
// port tells (an RFC 2217 server's notice), the device going or coming back.
// On a port whose lines cannot be read at all (a pseudo-terminal, raw TCP) only
// the device's going or coming back ends the wait. Returns 0 (read them again),
// ERROR_SEM_TIMEOUT (nothing in the time, or the thread is asked to stop),
// ERROR_NOT_SUPPORTED at once where the lines can be read but no change is told
// (the caller reads them on its own time), ERROR_INVALID_HANDLE or
// ERROR_BAD_COMMAND. Any thread.
USHORT port_wait_lines(HFILE handle, long timeout_ms);

// The port's device as its user knows it (its path on Linux), cut to size - 1
// characters and terminated. Returns 0, ERROR_INVALID_HANDLE or ERROR_BAD_COMMAND.
USHORT port_device_name(HFILE handle, char* name, std::size_t size);
