// The process's one 25 x 80 screen model, under its lock, and the queue of
// teletype bytes that the console thread applies.
//
// While the terminal console runs, a teletype write only queues its bytes under a
// lock of its own that nobody holds for long, and the console thread applies them;
// every other access applies the queue first, so nobody can tell. Any thread may
// call these. Nothing here draws or calls a backend: the bell and the answers to a
// host's requests leave through the hooks that the layer above installs.
#pragma once

#include <cstddef>
#include <functional>

#include "term/screen_model.hpp"

// Runs fn with the screen model under the screen lock, after applying the queue (no
// other screen call may be made from fn).
void with_screen(const std::function<void(ScreenModel&)>& fn);

// Queues n teletype bytes for the console thread. Returns false, queueing nothing,
// when the queue is full; the caller then writes through with_screen.
bool screen_queue_tty(const UCHAR* text, std::size_t n);

// Applies up to max_bytes of the queued teletype bytes; true while more remain.
// Console thread.
bool screen_apply_queued(std::size_t max_bytes);

// Moves whenever the screen changes or teletype bytes are queued.
unsigned long long screen_activity();

// What the model does with a received BEL and with its answers to the host's
// requests (device status report). Null hooks do nothing. Set once at start.
void set_screen_hooks(void (*bell)(), void (*reply)(const char* text, std::size_t n));
