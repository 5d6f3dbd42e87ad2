/*
 * Keeps early packets in 64 slots indexed by sequence number, so holding, finding or taking one
 * needs no search; full and asked are separate marks on a slot.
 */
#include "transfer/kermit/kermit_window.hpp"

#include <cstring>

void kwindow_clear(KWindow& w) {
  for (KWindow::Slot& s : w.slots) s.full = s.asked = false;
}

bool kwindow_hold(KWindow& w, const KPacket& p) {
  KWindow::Slot& s = w.slots[p.seq & 63];
  if (s.full) return false;
  s.full = true;
  s.packet.seq = p.seq;
  s.packet.type = p.type;
  s.packet.len = p.len;
  std::memcpy(s.packet.data, p.data, p.len);
  return true;
}

void kwindow_asked(KWindow& w, int seq) {
  w.slots[seq & 63].asked = true;
}

int kwindow_missing(KWindow& w, int first, int end, int* out) {
  int n = 0;
  // The walk wraps after 63: first 62 and end 1 visit 62, 63 and 0, and equal ends visit nothing.
  for (int s = first & 63; s != (end & 63); s = (s + 1) & 63) {
    KWindow::Slot& slot = w.slots[s];
    if (slot.full || slot.asked) continue;
    slot.asked = true;
    out[n++] = s;
  }
  return n;
}

const KPacket* kwindow_take(KWindow& w, int seq) {
  KWindow::Slot& s = w.slots[seq & 63];
  s.asked = false;
  if (!s.full) return nullptr;
  s.full = false;
  return &s.packet;
}
