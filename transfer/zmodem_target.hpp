// Where a file offered by a ZModem sender goes: the name checked (no absolute
// name, no "..", no control characters, nothing through a link below the
// directory), an existing file kept (the new one gets a free name, name.1,
// name.2, ...) unless the sender asks to resume a shorter one.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

inline constexpr std::size_t ZM_PATH_SIZE = 512;
inline constexpr int ZM_MAX_FREE_NAME = 999;

enum class ZTargetKind {
  fresh,     // a new file, from its start
  renamed,   // the name was taken: a new file under a free name
  resumed,   // an existing shorter file, written on from its end
  complete,  // resume asked and the file there is already as long: skip it
  refused,   // the name breaks the rules
  failed,    // the file could not be opened or created
};

struct ZTarget {
  HFILE file = 0;
  char path[ZM_PATH_SIZE] = {};  // directory and the name used
  ULONG offset = 0;              // where writing starts
};

// True when name may be used below a directory: not empty, not absolute, no ".."
// component, no control character, and short enough.
bool zm_name_usable(const char* name);

// Opens the target for name below directory (which ends in '/') and a file of
// length bytes; resume asks to go on with a shorter existing file. target->file
// is open for fresh, renamed and resumed. Keyboard thread.
ZTargetKind zm_open_target(const char* directory, const char* name, ULONG length, bool resume,
                           ZTarget* target);
