// Alt-A and Alt-F: sending a text or a binary file to the port, no protocol.
#pragma once
#include <cstddef>

#include "platform/clock.hpp"
#include "platform/dir_entries.hpp"
#include "platform/seam/os2_types.hpp"
#include "platform/sync.hpp"

inline constexpr std::size_t UPLOAD_CHUNK_SIZE = 64;
// Unpaced, into a port whose transmit queue carries writes of any size, the
// chunks are read and queued this many bytes at a time (one lock, one look at Esc
// and at the clock for each), the bytes and their order the same.
inline constexpr std::size_t UPLOAD_GATHER_SIZE = 64 * UPLOAD_CHUNK_SIZE;
inline constexpr std::size_t UPLOAD_NAME_LEN = PATH_NAME_MAX;  // the field scrolls over it
inline constexpr unsigned UPLOAD_FIELD_WIDTH = 48;
// Milliseconds between two updates of the progress line.
inline constexpr Millis UPLOAD_PROGRESS{200};

// Set while the upload's asynchronous port write is pending.
extern Event upload_sem;

// Asks for a file name under port_owner (the field scrolls over UPLOAD_NAME_LEN
// characters, Tab completes the name; a field filled to its end is refused with
// name_field_full's line and the result 1), opens it (mode 'a': text, line ends sent
// as CR and Ctrl-Z ending it; 'f': binary), releases the lock so the remote echo
// shows, and sends the file in chunks of 64 bytes through asynchronous writes,
// reading the next chunk while the last one goes out; polls Esc once per chunk
// (per UPLOAD_GATHER_SIZE where the port's queue takes them gathered).
// A chunk the device does not take in full within the write time-out is written
// again from where it stopped until it is taken (polling Esc between tries).
// While the file goes out, "Upload: N of SIZE bytes" (bytes handed to the port,
// every UPLOAD_PROGRESS and at the end) is shown on the status line, or on the
// screen where the terminal has none; the status line gets its usual text back
// at the end.
// Returns 0 at the end of the file or for an empty name, 1 when the file cannot
// be opened ("\nOpen error: NAME\r\n" and a line with the reason) or read, on Esc ("Text upload
// aborted." in both modes), or when a port write fails: "\r\nPort lost: upload stopped\r\n" on
// standard error when the port's device has gone. Keyboard thread.
USHORT upload_file(char mode);
