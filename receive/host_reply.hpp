// Answers to the host's requests (cursor position report, device attributes):
// sent on the port, whole and in order, and never through the keyboard, so no
// prompt, form, transfer or upload can take them for typed keys.
//
// Every request gets its own answer, in the order asked, with the cursor as it
// stood at the request. While a command owns the keyboard (an upload, a transfer,
// a prompt, the form) the answers are held and go out when the terminal has the
// keys again, so they never land inside an upload's data or a protocol exchange;
// there at most one answer of each kind is held (a newer one replaces the older).
// At most 16 answers wait at any time (past that a newer one replaces the older
// of its kind), so a far end that floods requests and reads nothing costs no
// memory and never queues anything in front of the user's keys.
#pragma once
#include <cstddef>
#include <system_error>

#include "platform/seam/os2_types.hpp"

// Routes the screen's answers here (set_reply_sink). Main thread, at start-up.
void host_reply_install();

// The sink: keeps the answer (text, n bytes) for sending and wakes the sender.
// Called with the screen lock held, from whichever thread applies received text;
// never blocks. An answer longer than 15 bytes is dropped.
void keep_host_reply(const char* text, std::size_t n);

// Marks the start and the end of a command on the keyboard thread. begin_command
// with port_writes waits for an answer being written to finish first, so the
// command's own port traffic never mixes with one; an answer that a far end not
// reading holds back gives way within a twentieth of a second, its rest unsent. end_command wakes
// the sender. The typed keys still waiting for the line are held alike, and dropped for a command
// with port_writes (typed_keys_hold, line/key_sender).
void begin_command(bool port_writes);
void end_command();

// Writes the held answers to com_handle, oldest first, unless a command owns
// the keyboard. Returns the number of answers written. The sender's thread (tests
// call it directly).
int send_host_replies();

// Bytes of the answers held now (for tests).
std::size_t host_replies_held();

// The sender's thread body: waits for an answer, sends it, forever.
[[noreturn]] void host_reply_loop();

// Starts the sender's thread; stops it for good (before the port closes). Main
// thread. host_reply_start returns no error, or why no thread could be made.
[[nodiscard]] std::error_code host_reply_start();
void host_reply_stop();
