// Ports that are a UNIX stream socket: unix:PATH or unix:///PATH, as QEMU and
// other emulators give a guest's serial console (-serial unix:PATH,server). The
// bytes pass as they are, as over tcp://.
#pragma once

#include <string>

// True when name has the form unix:PATH or unix:///PATH (the scheme matched
// ignoring case); *path is then PATH as given (absolute or relative). Any thread.
bool parse_unix_name(const char* name, std::string* path);

// Connects a non-blocking UNIX stream socket to path. Returns the socket, or -1
// with *err the connect's errno (ENAMETOOLONG for a path the address cannot
// hold) and *why the reason in words: "No such file or directory" while no
// server has made the socket, "Connection refused" for a socket nobody listens
// on any more. A connect to a local socket does not wait. Any thread.
int connect_unix(const std::string& path, int* err, std::string* why);
