// The bytes that keys send to a VT100-family host: cursor, editing and function
// keys as xterm sends them, Backspace as BS or DEL, typed characters as UTF-8.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

struct HostKeyModes {
  bool application = false;    // the host set cursor-key application mode
  bool backspace_del = false;  // Backspace sends DEL
  bool utf8 = false;           // characters above 0x7F go out as UTF-8
};

inline constexpr std::size_t HOST_KEY_MAX = 8;

// Stores in out the bytes key sends under modes and returns their count; 0 when
// the key has no bytes of its own here (the key table then treats it as the PC
// does: an extended key sends nothing, any other sends chChar). PgUp and PgDn,
// the command keys and every other extended key give 0. Any thread.
std::size_t host_key_bytes(const KBDKEYINFO& key, const HostKeyModes& modes, UCHAR* out);

// The modes in force for key: the screen's cursor-key mode (looked up for
// extended keys only) and the host options. Any thread.
HostKeyModes current_host_key_modes(const KBDKEYINFO& key);
