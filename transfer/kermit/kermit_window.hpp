// The receive side's sliding window: packets that came ahead of a missing one,
// kept by sequence number until it arrives, and which missing ones have been
// asked for again (each is asked for once; a time-out asks again).
#pragma once
#include "transfer/kermit/kermit_packet.hpp"

struct KWindow {
  struct Slot {
    bool full = false;
    bool asked = false;
    KPacket packet;
  };
  Slot slots[64];
};

// Empties the window. Keyboard thread, as every call here.
void kwindow_clear(KWindow& w);

// Keeps p, which came ahead of the one expected. False when a packet with its
// number is held already (p is then a repeat).
bool kwindow_hold(KWindow& w, const KPacket& p);

// Notes that seq has been asked for again.
void kwindow_asked(KWindow& w, int seq);

// The numbers from first up to (not including) end, modulo 64, that are neither
// held nor asked for yet: written to out (room for 64), each now counted as
// asked. Returns how many.
int kwindow_missing(KWindow& w, int first, int end, int* out);

// The packet held for seq, taken out of the window (seq no longer counts as
// asked); null when none is held. Valid until seq is held again.
const KPacket* kwindow_take(KWindow& w, int seq);
