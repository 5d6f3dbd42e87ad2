// The open terminal device behind a Linux port (linux_port.cpp), made by the
// open (linux_port_open.cpp) once the device is judged, locked and set raw.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "platform/seam/backend.hpp"

// The Port over fd (non-blocking, raw, held exclusively: given back when the
// port goes); shut_fd an eventfd that wakes its waits; path the device, may_return
// and way_in as the Port reports them; found (null: none) the settings the device
// had before the open, put back as the port closes.
std::unique_ptr<Port> make_linux_port(int fd, int shut_fd, std::string path, bool may_return,
                                      std::string way_in, const termios* found = nullptr);
