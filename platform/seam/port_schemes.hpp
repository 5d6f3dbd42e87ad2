// Port names with a scheme ("rfc2217://host:port", "tcp://host:port",
// "unix:/path") name ports
// that no backend opens itself: the layer that serves them registers its opener
// here, and a backend's open_port hands such names on. The backends thus need not
// know that layer.
#pragma once

#include <memory>

#include "platform/seam/backend.hpp"

using SchemePortOpener = std::unique_ptr<Port> (*)(const char* name, std::error_code* error);

// True when name has the form SCHEME://... or unix:PATH.
bool has_port_scheme(const char* name);

// Registers the opener of names with a scheme. Call it at start-up, before any
// port is opened.
void set_scheme_port_opener(SchemePortOpener opener);

// Opens a name with a scheme through the registered opener; with none
// registered returns null with *error ENOENT. Any thread.
std::unique_ptr<Port> open_scheme_port(const char* name, std::error_code* error);
