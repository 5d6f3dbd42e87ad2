// A copy of the received bytes for a reader on another thread (a running
// script): what the receive thread shows, as it comes, before the line-end
// mappings and the stamps. A transfer's bytes never pass through it, as they
// never reach the receive thread.
#pragma once
#include <cstddef>
#include <string>

#include "platform/seam/os2_types.hpp"

// Opens the tap: from now on received bytes are kept for the reader, and a stop
// asked before is forgotten. Reader's thread.
void received_tap_open();
// Closes it and drops what it kept. Reader's thread.
void received_tap_close();
// True while open. Any thread.
bool received_tap_is_open();

// The receive thread's bytes (kept only while the tap is open; one atomic look
// otherwise). The reader is woken by received_tap_notify, once for a round's
// pieces. Any thread.
void received_tap_put(const UCHAR* bytes, std::size_t n);
// Wakes the reader when something was put since the last notify. Any thread.
void received_tap_notify();

// Appends what has come since the last take to out; returns the count. Reader.
std::size_t received_tap_take(std::string& out);

enum class TapWait { DATA, TIMEOUT, STOPPED, LOST };

// Waits at most timeout_ms on the platform's clock (negative: without a limit)
// until bytes are there to take (DATA), a stop was asked (STOPPED, and at once
// for every wait after it until the next open), the port is lost (LOST) or the
// time passed (TIMEOUT). Reader's thread.
TapWait received_tap_wait(long timeout_ms);

// Asks the reader to stop; its wait ends with STOPPED. Any thread.
void received_tap_stop();
// True once a stop was asked since the open. Any thread.
bool received_tap_stop_asked();
// Ends the reader's wait so it looks again (the port lost or back, a job of
// its done). Any thread.
void received_tap_wake();
// True while the reader is inside received_tap_wait (Esc then stops it). Any
// thread.
bool received_tap_reader_waiting();

// Where no receive thread runs (tests on the fake platform, one thread), a wait
// calls pump(timeout_ms) on the reader's own thread instead of sleeping: a round
// of the receive loop, which puts what came. Null (the default) waits for the
// receive thread. Set before the open.
void received_tap_set_pump(void (*pump)(long timeout_ms));
// True when a pump is set: the reader's thread is also the keyboard's.
bool received_tap_pumped();
