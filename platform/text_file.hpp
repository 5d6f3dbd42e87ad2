// Unbuffered reading of a file in the DOS C library's text or binary mode.
//
// Text mode delivers the file with every CR LF pair folded into one LF (also when
// the pair straddles two reads), a CR not followed by LF unchanged, and a Ctrl-Z
// (0x1A) ending the file: neither it nor anything after it is delivered. Binary
// mode delivers every byte unchanged. Any thread; one handle per thread at a time.
#pragma once

// Opens name read-only, without waiting. Only a regular file opens: a FIFO, a
// socket, a device or a directory gives -1 at once. Returns a handle (0 or more),
// or -1 when it cannot be opened.
int file_open_read(const char* name, bool text_mode);
// Reads up to count bytes (count >= 1). Returns the number delivered, 0 at the end
// of the file, or -1 when the file cannot be read.
int file_read(int handle, void* buffer, unsigned count);
// Closes the handle. Returns 0, or -1 for a handle that is not open.
int file_close(int handle);
// Moves a binary-mode handle to pos bytes from the file's start, for a send that
// starts or goes back in the middle. Returns 0, or -1 for a handle that is not open,
// a text-mode handle or a position that cannot be reached.
int file_seek(int handle, unsigned long long pos);
