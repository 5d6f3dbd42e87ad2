// Connecting to a serial server: name lookup, a connect with a time-out, and the
// socket options a serial line wants (no Nagle delay, keep-alive probes).
#pragma once

#include <string>

#include "platform/net/net_name.hpp"

// Connects to the first address of where that answers, waiting at most
// timeout_ms in all (less when the calling thread is being suspended); the
// lookup itself cannot be cut short. Returns a non-blocking socket, or -1 with
// *err the errno of the last failure (0 when the name did not resolve) and *why
// the reason in words ("Connection refused", "Name or service not known").
// Any thread.
int connect_to(const NetName& where, long timeout_ms, int* err, std::string* why);
