// Replacing a small file whole, so that a failure never leaves it damaged.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

// Writes size bytes of data as the new content of the file name: they go to a new
// temporary file beside it, which is flushed to the disk and then renamed over
// name, so name holds either its old content or the new one, never a part. On
// failure the temporary file is removed and name is left as it was. Returns 0 or
// the error (error_text in dos_port.hpp names it): ERROR_DISK_FULL,
// ERROR_HANDLE_DISK_FULL, ERROR_WRITE_PROTECT, ERROR_ACCESS_DENIED (also when name
// is a directory), ERROR_PATH_NOT_FOUND, ERROR_WRITE_FAULT. Any thread.
USHORT file_replace(const char* name, const void* data, std::size_t size);
