// The console's keys: the terminal's input decoded into keys by the thread that
// asks for one, which reads the terminal itself.
#pragma once

#include <array>
#include <vector>

#include "platform/linux/console_state.hpp"
#include "platform/linux/linux_backend.hpp"

namespace console_parts {

// Teaches the decoder the terminal's own key sequences (terminfo's cursor, editing
// and function keys) that begin with ESC. Main thread, while the console opens.
void define_terminfo_keys(KeyDecoder& d);

// Feeds what the terminal has sent to the decoder; the keys it completes go to
// out. A terminal that has gone (end of file, a read error) is a hang-up
// (hang_up). The thread that holds c.key_mu.
void read_terminal(Console& c, std::vector<KBDKEYINFO>& out);

// LinuxBackend::read_terminal_keys for console c: reads the terminal (waiting
// for it with KeyRead::WAIT) and pushes the keys it completes to the keyboard
// queue. True when keys were pushed or another thread woke it (the caller looks
// again); false when there were none, the console is closed, the thread is asked
// to stop, or another thread is reading the keys (a look without waiting). The
// keyboard thread, or any thread that wants a key.
bool read_keys(Console& c, KeyRead how);

// Wakes a thread waiting in read_keys (a key pushed by another thread, or the
// console closing). Any thread.
void wake_key_reader(Console& c);

// LinuxBackend::key_wait_fds for console c: what a wait for a key polls (the
// terminal and the key wake-up), for a thread that waits on the port as well.
// False, with fds untouched, while a key is half read or another thread reads
// the keys, and when the console is closed or its terminal gone. Any thread.
bool key_wait_fds(Console& c, std::array<int, 2>& fds);

}  // namespace console_parts
