// Where a file offered by a ZModem sender goes. The name is checked (no absolute
// name, no "..", no control characters, nothing through a link below the
// directory); a file the host started by itself keeps only its last component,
// without leading dots. The data is written to NAME.part, made new, and NAME is
// the first of NAME, NAME.1, NAME.2, ... under which nothing stands: nothing the
// sender says ever writes into, or replaces, a file that is there. A resume
// goes on only with a NAME.part this program left, in this run, from a failed
// receive of the same offer.
#pragma once
#include <cstddef>
#include <system_error>

#include "platform/file.hpp"

inline constexpr std::size_t ZM_PATH_SIZE = 4096;  // PATH_MAX
inline constexpr int ZM_MAX_FREE_NAME = 999;
inline constexpr char ZM_PART_SUFFIX[] = ".part";
// A position on the wire has 32 bits: no resume starts at or past this.
inline constexpr unsigned long long ZM_POSITION_LIMIT = 1ULL << 32;

enum class ZTargetKind {
  fresh,    // a new file, from its start
  renamed,  // the name was taken: a new file under a free name
  resumed,  // a part left by an earlier failed receive, written on from its end
  refused,  // the name breaks the rules
  failed,   // no file could be made (error says why)
};

struct ZTarget {
  File file;
  char name[ZM_PATH_SIZE] = {};   // below the directory, as the file will be called
  char part[ZM_PATH_SIZE] = {};   // name.part, where the data goes meanwhile
  char path[ZM_PATH_SIZE] = {};   // directory and name, for the lines on the screen
  unsigned long long offset = 0;  // where writing starts
  std::error_code error;          // with failed: the reason
  bool too_far = false;           // a part was there, but too long to resume
  bool part_taken = false;        // renamed: only name.part was in the way, not name
};

// True when name may be used below a directory: not empty, not absolute, no ".."
// component, no control character, and short enough.
bool zm_name_usable(const char* name);

// The name a file the host started by itself is stored under: offered's last
// component with its leading dots dropped, into out (size bytes). Returns false
// when nothing is left (the name ends in '/', or is only dots).
bool zm_host_name(const char* offered, char* out, std::size_t size);

// Opens the target for name below directory (which ends in '/') and a file of
// length bytes; resume asks to go on with a part left by a failed receive of
// name and length (see zm_end_target). target->file is open for fresh, renamed
// and resumed. Keyboard thread, as all here.
ZTargetKind zm_open_target(const char* directory, const char* name, unsigned long long length,
                           bool resume, ZTarget* target);

// Ends the target opened last, after the caller has closed its file. whole: the
// part is renamed to the target's name (or, when something took that name
// meanwhile, to the next free one, kept in target->name and path); returns 0 or
// the error, the part then kept. Otherwise a part holding bytes (wrote) is kept
// and remembered for a resume of the same name and length; an empty one is
// removed. Returns no error then.
std::error_code zm_end_target(ZTarget* target, bool whole, unsigned long long wrote,
                              unsigned long long length);

// Forgets every part remembered for a resume (tests; a new run starts empty).
void zm_forget_parts();
