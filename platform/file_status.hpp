// What the senders need to know of a file before they open it.
#pragma once

struct FileStatus {
  bool regular;             // an ordinary file (not a directory, device or pipe)
  unsigned long long size;  // bytes
  long long mtime;          // last modification, seconds since 1970-01-01 UTC
};

// Looks name up (following links) and fills *status. Returns 0, or 1 when the name
// cannot be looked up (*status is then untouched). Any thread.
int file_status(const char* name, FileStatus* status);

// True when name names a directory (following links). Any thread.
bool is_directory(const char* name);

// True when name names the user's home directory ($HOME; the same directory,
// whatever the path). Any thread.
bool is_home_directory(const char* name);
