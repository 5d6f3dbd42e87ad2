// Files: open, read, write, seek, size, close.
//
// Any thread may call these; a handle may be read on one thread while another
// writes it.
#pragma once

#include <cstddef>

#include "platform/seam/os2_types.hpp"

// Opens the file name (relative to the current directory) into *handle and
// reports in *action FILE_EXISTED, FILE_CREATED or FILE_TRUNCATED. Ports open
// with port_open (platform/serial_port.hpp).
// A regular file opens, and so does a character device that is not a terminal
// (/dev/null): it is opened non-blocking and never locked, so a write it cannot
// take at once fails with ERROR_NOT_READY. A FIFO, a socket, a terminal or a
// directory fails at once with ERROR_ACCESS_DENIED (the open never waits for a
// FIFO's other end). Sharing modes that deny writing take an exclusive advisory
// lock on a regular file, so a second such open of the same file fails with
// ERROR_SHARING_VIOLATION until the first is closed.
// With OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS only a new file is
// made (O_EXCL): anything under the name, a dangling link too, is left unopened
// and the open fails with ERROR_OPEN_FAILED.
// Returns 0, ERROR_OPEN_FAILED (exists/new action says fail), ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT (a read-only file
// system), ERROR_SHARING_VIOLATION or ERROR_TOO_MANY_OPEN_FILES.
USHORT DosOpen(const char* name, HFILE* handle, USHORT* action, ULONG size, USHORT attribute,
               USHORT flags, USHORT mode, ULONG reserved);

// Reads up to count bytes of a file; 0 bytes means its end. Returns 0 or an
// error, with *bytes_read set either way.
USHORT DosRead(HFILE handle, void* buffer, USHORT count, USHORT* bytes_read);

// Writes count bytes to a file. A write that cannot be completed returns ERROR_DISK_FULL (no space
// left), ERROR_HANDLE_DISK_FULL (the file has reached the process's size limit),
// ERROR_WRITE_PROTECT, ERROR_NOT_READY (a device that would block) or
// ERROR_WRITE_FAULT, with what was written counted. Returns 0 or an error, with
// *bytes_written set either way.
USHORT DosWrite(HFILE handle, const void* buffer, USHORT count, USHORT* bytes_written);

// Closes the file. Returns 0 or ERROR_INVALID_HANDLE.
USHORT DosClose(HFILE handle);

// *type: HANDTYPE_FILE, HANDTYPE_DEVICE (character devices) or HANDTYPE_PIPE;
// *device_attr 0. Returns 0 or ERROR_INVALID_HANDLE.
USHORT DosQHandType(HFILE handle, USHORT* type, USHORT* device_attr);

// Moves a file's pointer (FILE_BEGIN, FILE_CURRENT, FILE_END) and stores the new
// position. Returns 0, ERROR_INVALID_HANDLE or ERROR_INVALID_PARAMETER.
USHORT DosChgFilePtr(HFILE handle, LONG distance, USHORT method, ULONG* new_position);
// The same for any position a file can have: distance and the new position in
// 64 bits (a file of 4 GiB or more).
USHORT DosChgFilePtrL(HFILE handle, long long distance, USHORT method,
                      unsigned long long* new_position);

// Sets a file's size, cutting or extending it. Returns 0 or an error.
USHORT DosNewSize(HFILE handle, ULONG size);
// The same for any size a file can have (up to 2^63 - 1 bytes).
USHORT DosSetFileSizeL(HFILE handle, unsigned long long size);

// Every later write to the file goes to its end as the end is at that moment
// (O_APPEND): a file that another program cuts meanwhile (": > cap.log") goes on
// from its new end, with no hole. Returns 0, ERROR_INVALID_HANDLE or
// ERROR_GEN_FAILURE. Any thread.
USHORT file_append(HFILE handle);

// The C library's text for the Linux error behind a platform error code: for
// instance "No space left on device" for ERROR_DISK_FULL, "File too large" for
// ERROR_HANDLE_DISK_FULL, "Input/output error" for ERROR_WRITE_FAULT and any code
// without a closer match. The text is static; any thread.
const char* error_text(USHORT error);

// Opens name (a relative path, '/' between components) below directory, as
// DosOpen opens a file, but follows no symbolic link below directory: a
// component that is a link, whether to a directory or to a file and dangling or
// not, and a ".." component are refused with ERROR_ACCESS_DENIED. directory
// itself is taken as the user gave it. Only a regular file opens (no device).
// Returns as DosOpen. Any thread.
USHORT open_file_beneath(const char* directory, const char* name, HFILE* handle, USHORT* action,
                         USHORT flags, USHORT mode);

// Reserves the disk space of bytes offset to offset + length of a file without
// changing its size, so that writing those bytes later cannot fail for want of
// space or for the process's file-size limit. Returns 0, ERROR_DISK_FULL (no
// room, quota or limit), ERROR_INVALID_FUNCTION (the file system cannot reserve),
// ERROR_INVALID_HANDLE (not a file) or another error. Any thread.
USHORT reserve_file_space(HFILE handle, unsigned long long offset, unsigned long long length);

// Gives back a reservation of bytes offset to offset + length that lies past the
// file's end; the file's size and data do not change. Returns 0 or an error.
USHORT release_file_space(HFILE handle, unsigned long long offset, unsigned long long length);

// Sets an open file's modification time (seconds since 1970-01-01 UTC); its access
// time becomes now. Returns 0, ERROR_INVALID_HANDLE (not a file) or another error.
// Any thread.
USHORT set_file_mtime(HFILE handle, long long mtime);
