// Running a helper program with its standard input and output on a descriptor,
// for test peers (the virtual modem hands its line to lrzsz this way).
#pragma once
#include <functional>
#include <string>
#include <vector>

// Runs argv[0] (looked up on the PATH) in directory dir with standard input and
// output on fd, with extra "NAME=value" entries added to its environment, and
// waits for it. Returns its exit status, or -1 when it could not be started.
int run_on_descriptor(const std::vector<std::string>& argv, int fd, const std::string& dir,
                      const std::vector<std::string>& extra_env = {});

// Runs body in a forked child in which no file may grow beyond file_size_limit
// bytes: SIGXFSZ is ignored there, so a write past the limit fails (EFBIG) as on
// a full disk. Returns the text body returned, or "child failed: ..." when the
// child did not finish. For tests: body must not rely on other threads.
std::string run_with_file_size_limit(unsigned long file_size_limit,
                                     const std::function<std::string()>& body);

// Runs body in a forked child that permission checks apply to: a child of root
// becomes the user nobody (65534) first, so a test run as root sees what a user
// sees. Returns as run_with_file_size_limit.
std::string run_as_unprivileged(const std::function<std::string()>& body);
