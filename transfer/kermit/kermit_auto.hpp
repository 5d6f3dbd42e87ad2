// Kermit started by the host: the Send-Init packet of its `kermit -s` or
// `gkermit -s`, seen in what the terminal shows, starts a receive into the
// download directory, as the host's sz does for ZModem (see zmodem_auto).
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

// Option handler: --reliable says the line loses nothing, so Kermit may stream
// (sets session_options.kermit_reliable). Main thread, before start-up.
bool take_reliable_option(const char* arg);

// A port that cannot lose a byte (a network port, a pseudo-terminal) lets Kermit
// stream: sets session_options.kermit_reliable for such a name (as the user gave it). Main
// thread, at start-up.
void note_reliable_port(const char* name);

// Looks at n bytes the receive thread has just shown; true when a whole Send-Init
// packet (sequence 0, a right check) has just ended among them. Receive thread.
bool kermit_start_seen(const UCHAR* bytes, std::size_t n);

// The receive the host started: under port_owner into directory, with a line
// first and "Transfer failed" when it did not end whole. Keyboard thread.
void kermit_start_receive(const char* directory);
