// Sending files with Kermit: the Send-Init exchange, then for each file F, A, D
// packets (a window of them when both sides have windows) and Z, and B at the end.
#pragma once
#include "line/shared_state.hpp"
#include "platform/seam/os2_types.hpp"

// Sends count files (paths; each goes under its last component, as it is) to a
// Kermit receiver: length, date and binary type in A packets, the data as the
// receiver's packet length and window allow. Esc sends an E packet and ends; the
// receiver's E packet shows its text. Shows progress and one result line per
// file. Takes the port over and gives it back. Returns 0 when every file went
// whole, 1 otherwise. Keyboard thread, port_owner held.
USHORT kermit_send(const char* const* paths, int count) REQUIRES(port_owner);

// The --kermit-resend option's handler: sets session_options.kermit_resend, so
// each file is sent as a resend (recovery): when the receiver already has part
// of it, the send goes on from the length the receiver's answer to the A packet
// gives. Main thread, before start-up.
bool take_kermit_resend_option(const char* arg);
