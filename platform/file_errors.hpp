// The platform error code for a Linux error number, shared by the file
// operations of this layer (not for use above platform/).
#pragma once
#include <string>

#include "platform/seam/os2_types.hpp"

// ENOENT: ERROR_FILE_NOT_FOUND, ENOTDIR: ERROR_PATH_NOT_FOUND, EACCES, EPERM, EISDIR
// and ETXTBSY: ERROR_ACCESS_DENIED, EROFS: ERROR_WRITE_PROTECT, EMFILE and ENFILE:
// ERROR_TOO_MANY_OPEN_FILES, ENOSPC and EDQUOT: ERROR_DISK_FULL, EFBIG:
// ERROR_HANDLE_DISK_FULL, EAGAIN: ERROR_SHARING_VIOLATION, anything else:
// ERROR_GEN_FAILURE. Any thread.
USHORT error_from_errno(int e);

// Opens the directory that holds name (a relative path, '/' between components)
// below directory, following no symbolic link below directory, and returns its
// descriptor (O_PATH; the caller closes it) with the final component in *last.
// A link or a ".." among the components, and a final component that is empty,
// "." or "..", give -1 with *error ERROR_ACCESS_DENIED; other failures -1 with
// the error. Any thread.
int open_parent_beneath(const char* directory, const char* name, std::string* last, USHORT* error);
