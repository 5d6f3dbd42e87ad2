// A file about to be replaced as a whole (a received file, the parameter file):
// what stands under its name now, and putting the new content in its place.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

struct FileTarget {
  bool exists = false;      // something stands under the name
  bool regular = false;     // an ordinary file
  bool device = false;      // a character device that is not a terminal (/dev/null)
  bool writable = false;    // the user may write it: its own write permission is
                            // honoured, even for a user whom the system would let
  unsigned long links = 0;  // hard links of a regular file
};

// Looks at name. With directory null, name is taken as given (relative to the
// current directory) and links are followed; otherwise name lies below directory
// as open_file_beneath takes it, and a symbolic link as its final component is
// neither regular nor a device. Returns 0 with *target filled (exists false for a
// missing name), or the error of a path that cannot be looked up
// (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ...). Any thread.
USHORT file_target(const char* directory, const char* name, FileTarget* target);

// Renames from over to (names in one directory; directory as for file_target,
// and below a directory no link is followed and a link named to is replaced, not
// followed), so to changes from its old content to the new one in one step. The
// moved file takes the permission bits of the file it replaces, and the rename is
// flushed to the disk. Returns 0, or the error with both files left as they were.
// Any thread.
USHORT file_put_in_place(const char* directory, const char* from, const char* to);

// Renames from to to (names in one directory, directory as for file_target; no
// link is followed below it) only while nothing stands under to: an existing
// file, link or directory there is never replaced (ERROR_OPEN_FAILED, both left
// as they were). The rename is flushed to the disk. Returns 0 or the error. Any
// thread.
USHORT file_rename_new(const char* directory, const char* from, const char* to);

// The name with every symbolic link that its final component is (a link to a
// link, ...) followed, written to out (size bytes with the terminator); a name
// that is not a link is copied as it is. Returns 0, ERROR_FILENAME_EXCED_RANGE
// (out too small) or ERROR_ACCESS_DENIED (too many links, or a loop). Any thread.
USHORT resolve_links(const char* name, char* out, std::size_t size);

// Removes the file name (directory as for file_target; a link is removed, not
// followed). Returns 0 or the error. Any thread.
USHORT file_remove(const char* directory, const char* name);
