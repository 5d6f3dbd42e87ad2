// Ports and files: open, read, write, asynchronous write, device control, close.
//
// One handle table serves the serial port and ordinary files. Any thread may call
// these; a handle may be read on one thread while another writes it.
#pragma once

#include "platform/seam/os2_types.hpp"

// Opens name into *handle and reports in *action FILE_EXISTED, FILE_CREATED or
// FILE_TRUNCATED.
// - An open that may not create (the new-file nibble of flags is 0) names a device:
//   the backend resolves name to a serial device (on Linux: COMn is /dev/ttyS(n-1);
//   any other name is looked up under /dev one component at a time, ignoring case;
//   only a terminal opens; an ambiguous or missing name fails). The device is taken
//   for this process alone (a second open, here or in another program that honours
//   locks, fails), opened without waiting for carrier and set raw: no echo, no line
//   editing, no signals, no translation, no flow control until the DCB asks for it.
//   Its DCB starts as {100, 100, 0x01, 0x40, 0x04, 0, 0, 0x11, 0x13}.
// - Any other open names a file relative to the current directory. Sharing modes
//   that deny writing take an exclusive advisory lock, so a second such open of the
//   same file fails with ERROR_SHARING_VIOLATION until the first is closed.
// Returns 0, ERROR_OPEN_FAILED (exists/new action says fail), ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION or
// ERROR_TOO_MANY_OPEN_FILES.
USHORT DosOpen(const char* name, HFILE* handle, USHORT* action, ULONG size, USHORT attribute,
               USHORT flags, USHORT mode, ULONG reserved);

// Reads up to count bytes. On a port the DCB in force decides how long it waits:
// read mode 0x04 (wait for something) returns as soon as anything has arrived, with
// all that has arrived up to count, or with 0 bytes after the read time-out; mode
// 0x02 (normal) waits for the whole count and returns what came once the line has
// been silent for the read time-out; mode 0x06 returns at once. The read time-out
// counts from the start of the read and starts again at every byte that arrives, so
// a long block at a low bit rate is not cut while its bytes keep coming. A port
// whose device has gone reports ERROR_READ_FAULT after the read time-out. On a file
// 0 bytes means its end. Returns 0 or an error, with *bytes_read set either way.
USHORT DosRead(HFILE handle, void* buffer, USHORT count, USHORT* bytes_read);

// Writes count bytes. On a port it gives up once the far end has taken nothing for
// the DCB's write time-out and returns 0 with the count taken so far (0 when it took
// nothing). Returns 0 or an error, with *bytes_written set either way.
USHORT DosWrite(HFILE handle, const void* buffer, USHORT count, USHORT* bytes_written);

// Starts writing count bytes of buffer in the background and returns at once. When
// the write is done (as DosWrite would have ended it), *rc and *bytes_written are
// filled in and sem is cleared. The caller sets sem before the call and must leave
// buffer, rc and bytes_written alone until sem is clear. One write may be pending
// per handle. Returns 0, or ERROR_INVALID_HANDLE (sem is then cleared at once).
USHORT DosWriteAsync(HFILE handle, HSEM sem, USHORT* rc, const void* buffer, USHORT count,
                     USHORT* bytes_written);

// Category 1 requests on a port:
//   0x41 parms USHORT bit rate (300, 1200, 2400, 4800, 9600, 19200; others fail)
//   0x42 parms LINECONTROL (first three bytes: data bits 5-8, parity 0-4, stop 0 or 2)
//   0x46 parms MODEMSTATUS, data USHORT COM error word (0). DTR and RTS; a device
//        without modem lines (a pseudo-terminal) succeeds and changes nothing.
//   0x53 parms DCBINFO: kept for the handle and obeyed by DosRead and DosWrite; the
//        handshake and XON/XOFF bits switch the device's flow control.
//   0x62 data LINECONTROL: as last set, with the break flag.
//   0x64 data UCHAR: the COM status byte (COMSTATUS_* in os2_types.hpp).
//   0x73 data DCBINFO: the block in force.
// Returns 0, ERROR_INVALID_HANDLE, ERROR_BAD_COMMAND (unknown request, or not a
// port), ERROR_INVALID_PARAMETER (a value the device refuses) or ERROR_GEN_FAILURE.
USHORT DosDevIOCtl(void* data, void* parms, USHORT function, USHORT category, HFILE handle);

// Closes the handle. Calls blocked on it are woken and fail; a pending asynchronous
// write is ended first (its semaphore cleared). Returns 0 or ERROR_INVALID_HANDLE.
USHORT DosClose(HFILE handle);

// *type: HANDTYPE_FILE, HANDTYPE_DEVICE (ports, character devices) or HANDTYPE_PIPE;
// *device_attr 0. Returns 0 or ERROR_INVALID_HANDLE.
USHORT DosQHandType(HFILE handle, USHORT* type, USHORT* device_attr);

// Moves a file's pointer (FILE_BEGIN, FILE_CURRENT, FILE_END) and stores the new
// position. Returns 0, ERROR_INVALID_HANDLE or ERROR_INVALID_PARAMETER.
USHORT DosChgFilePtr(HFILE handle, LONG distance, USHORT method, ULONG* new_position);

// Sets a file's size, cutting or extending it. Returns 0 or an error.
USHORT DosNewSize(HFILE handle, ULONG size);

// Opens name (a relative path, '/' between components) below directory, as
// DosOpen opens a file, but follows no symbolic link below directory: a
// component that is a link, whether to a directory or to a file and dangling or
// not, and a ".." component are refused with ERROR_ACCESS_DENIED. directory
// itself is taken as the user gave it. Returns as DosOpen. Any thread.
USHORT open_file_beneath(const char* directory, const char* name, HFILE* handle, USHORT* action,
                         USHORT flags, USHORT mode);

// Reserves the disk space of bytes offset to offset + length of a file without
// changing its size, so that writing those bytes later cannot fail for want of
// space or for the process's file-size limit. Returns 0, ERROR_DISK_FULL (no
// room, quota or limit), ERROR_INVALID_FUNCTION (the file system cannot reserve),
// ERROR_INVALID_HANDLE (not a file) or another error. Any thread.
USHORT reserve_file_space(HFILE handle, ULONG offset, ULONG length);

// Gives back a reservation of bytes offset to offset + length that lies past the
// file's end; the file's size and data do not change. Returns 0 or an error.
USHORT release_file_space(HFILE handle, ULONG offset, ULONG length);
