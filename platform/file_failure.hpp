// Why a file cannot be opened, in words for the user.
#pragma once

// Looks at name as it is now and says why it cannot be opened for reading
// (writing false) or for writing, creating it when it is missing: "No such file or
// directory", "The folder no/such does not exist", "Permission denied", "Is a
// directory", "Not a regular file (a FIFO)", "In use by another program", or the
// system's text for what it finds. Where nothing stands in the way it says "Cannot
// be opened". A regular file without any write permission bit is "Permission
// denied" for writing, also for root. The text is kept in a buffer of the calling thread until its
// next call. Any thread.
const char* file_failure_reason(const char* name, bool writing);

// Whether something already stands in the way of that open, so that it would
// surely fail with the reason file_failure_reason gives: a missing or shut folder,
// a directory, a FIFO, a file without write permission, another program's lock. A
// character device may be written where it is no terminal, so for a write it is
// left to the open itself. Looks only; creates nothing. Any thread.
bool file_open_refused(const char* name, bool writing);
