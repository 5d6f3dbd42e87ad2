// RS-485 mode of a Linux serial driver (TIOCSRS485).
#pragma once

#include <string>

#include "platform/seam/backend.hpp"

// Sets mode on the terminal fd (path names it in messages). No error, or ENOTSUP
// when the driver has no RS-485 mode (ENOTTY, as a pseudo-terminal) and EINVAL
// when it refuses these settings
// (EINVAL, ERANGE), each after note_port_failure has said why ("the driver has
// no RS-485 mode (Inappropriate ioctl for device)"). Any thread.
std::error_code set_rs485_mode(int fd, const std::string& path, const Rs485Mode& mode);
