// Work another thread hands to the keyboard thread: what must run where the
// commands run (a transfer, the line's set-up, the capture), one at a time
// with them, as a command does.
#pragma once
#include <functional>

// Runs job on the keyboard thread as a command that writes to the port
// (begin_command(true) ... end_command) and returns once it has run. On the
// keyboard thread itself, and where a pump stands in for the other threads
// (received_tap_pumped), runs it at once. Another thread's job waits while a
// command runs. Any thread.
void run_on_keyboard_thread(const std::function<void()>& job);

// Runs the jobs handed over and not yet run. Keyboard thread, between keys.
void run_keyboard_jobs();

// True while a job is waiting to run. Any thread.
bool keyboard_job_waiting();

// Marks the calling thread as the keyboard thread. The keyboard thread, as it
// starts.
void mark_keyboard_thread();
