// A session others can join: --share=unix:PATH|tcp:[HOST:]PORT. Each client
// gets every byte received from the moment it joins, and what it sends goes to
// the port as typed keys do (paced as they are; held while a transfer or a
// prompt has the port, then sent), unless --share-read-only. The status line
// shows the number of clients.
#pragma once

#include <cstddef>

// --share=SPEC and --share-read-only (also profile keys). SPEC is checked for
// its form here; the socket is made by open_share.
bool take_share_option(const char* value);
bool take_share_read_only_option(const char* value);

// Makes the listening socket. Returns 0 (also without --share), or 1 after
// printing "Share error" and why. Start-up, before the console opens.
int open_share();
// Starts the thread that serves the clients. Returns 0 or 1 (no thread).
int start_share_thread();
// Gives every client what the receive thread shows. The thread that shows it,
// under port_sem (see show_received).
void share_received(const unsigned char* bytes, std::size_t n);
// Closes the clients and removes a UNIX socket. At the program's end.
void close_share();
