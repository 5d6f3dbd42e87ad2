// The platform error code for a Linux error number, shared by the file
// operations of this layer (not for use above platform/).
#pragma once
#include "platform/seam/os2_types.hpp"

// ENOENT: ERROR_FILE_NOT_FOUND, ENOTDIR: ERROR_PATH_NOT_FOUND, EACCES, EPERM, EISDIR
// and ETXTBSY: ERROR_ACCESS_DENIED, EROFS: ERROR_WRITE_PROTECT, EMFILE and ENFILE:
// ERROR_TOO_MANY_OPEN_FILES, ENOSPC and EDQUOT: ERROR_DISK_FULL, EFBIG:
// ERROR_HANDLE_DISK_FULL, EAGAIN: ERROR_SHARING_VIOLATION, anything else:
// ERROR_GEN_FAILURE. Any thread.
USHORT error_from_errno(int e);
