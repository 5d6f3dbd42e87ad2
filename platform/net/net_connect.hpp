// Connecting to a serial server: name lookup, a connect with a time-out, and the
// socket options a serial line wants (no Nagle delay, keep-alive probes).
#pragma once

#include <netdb.h>

#include <string>

#include "ports/net_name.hpp"

// Connects to the first address of where that answers, waiting at most
// timeout_ms in all, the name lookup included (less when the calling thread is
// asked to stop). Returns a non-blocking socket, or -1 with *err the errno of
// the last failure (0 when the name did not resolve, ETIMEDOUT when the lookup
// or the connect took too long) and *why the reason in words ("Connection
// refused", "Name or service not known", "the name lookup took longer than 5 s").
// A lookup given up on goes on by itself and frees what it finds.
// Any thread.
int connect_to(const NetName& where, long timeout_ms, int* err, std::string* why);

// The name lookup connect_to uses, getaddrinfo's contract; null puts getaddrinfo
// back. For tests that need a lookup that hangs.
using NameLookup = int (*)(const char* host, const char* service, const addrinfo* hints,
                           addrinfo** found);
void set_name_lookup(NameLookup lookup);
