// A file about to be replaced as a whole (a received file, the parameter file):
// what stands under its name now, and putting the new content in its place.
#pragma once
#include <cstddef>
#include <system_error>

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
// as File::open_beneath takes it, and a symbolic link as its final component is
// neither regular nor a device. Returns no error with *target filled (exists
// false for a missing name), or the error of a path that cannot be looked up
// (ENOTDIR, EACCES, a file_errc of platform/file.hpp below a directory, ...).
// Any thread.
[[nodiscard]] std::error_code file_target(const char* directory, const char* name,
                                          FileTarget* target);

// Renames from over to (names in one directory; directory as for file_target,
// and below a directory no link is followed and a link named to is replaced, not
// followed), so to changes from its old content to the new one in one step. The
// moved file takes the permission bits of the file it replaces, and the rename is
// flushed to the disk. Returns no error, or the error with both files left as
// they were. Any thread.
[[nodiscard]] std::error_code file_put_in_place(const char* directory, const char* from,
                                                const char* to);

// Renames from to to (names in one directory, directory as for file_target; no
// link is followed below it) only while nothing stands under to: an existing
// file, link or directory there is never replaced (EEXIST, both left as they
// were). The rename is flushed to the disk. Returns no error or the error. Any
// thread.
[[nodiscard]] std::error_code file_rename_new(const char* directory, const char* from,
                                              const char* to);

// The name with every symbolic link that its final component is (a link to a
// link, ...) followed, written to out (size bytes with the terminator); a name
// that is not a link is copied as it is. Returns no error, filename_too_long
// (out too small) or too_many_symbolic_link_levels (a loop). Any thread.
[[nodiscard]] std::error_code resolve_links(const char* name, char* out, std::size_t size);

// Removes the file name (directory as for file_target; a link is removed, not
// followed). Returns no error or the error. Any thread.
std::error_code file_remove(const char* directory, const char* name);
