// Replacing a small file whole, so that a failure never leaves it damaged.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

// Writes size bytes of data as the new content of the file name: they go to a new
// temporary file beside it, which is flushed to the disk and then renamed over
// name, so name holds either its old content or the new one, never a part. On
// failure the temporary file is removed and name is left as it was. A symbolic
// link is followed (the file it names is replaced, the link stays); a file with
// other hard links, and one beside which no temporary file can be made (a
// directory the user may not write), is written over in place instead. A file
// whose own permission forbids writing it (mode 0444, even for root), a
// directory and a device are refused with ERROR_ACCESS_DENIED and left alone.
// Returns 0 or the error (error_text in dos_port.hpp names it): ERROR_DISK_FULL,
// ERROR_HANDLE_DISK_FULL, ERROR_WRITE_PROTECT, ERROR_ACCESS_DENIED,
// ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND, ERROR_WRITE_FAULT. Any thread.
USHORT file_replace(const char* name, const void* data, std::size_t size);
