// Replacing a small file whole, so that a failure never leaves it damaged.
#pragma once
#include <cstddef>
#include <system_error>

// Writes size bytes of data as the new content of the file name: they go to a new
// temporary file beside it, which is flushed to the disk and then renamed over
// name, so name holds either its old content or the new one, never a part. On
// failure the temporary file is removed and name is left as it was. A symbolic
// link is followed (the file it names is replaced, the link stays); a file with
// other hard links, and one beside which no temporary file can be made (a
// directory the user may not write), is written over in place instead. A file
// whose own permission forbids writing it (mode 0444, even for root:
// permission_denied), a directory (is_a_directory) and a device, FIFO or socket
// (their file_errc of platform/file.hpp) are refused and left alone. Returns no
// error or the error, whose message() names it: ENOSPC, EFBIG, EROFS, EACCES,
// ENOENT, ENOTDIR, ELOOP, EIO, ... Any thread.
[[nodiscard]] std::error_code file_replace(const char* name, const void* data, std::size_t size);
