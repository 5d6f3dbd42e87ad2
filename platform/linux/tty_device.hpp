// What the system says about a device node without opening it: whether it is a
// terminal, and which process holds it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// True when the text of /proc/tty/drivers (one driver a line: name, node, major,
// minor or minor range, type) names a terminal driver covering major:minor.
bool tty_drivers_cover(const std::string& drivers_text, unsigned major, unsigned minor);

// Whether the character device number rdev belongs to a terminal driver, from
// /proc/tty/drivers or else /sys/dev/char/M:m/subsystem. Returns 1 yes, 0 no, and
// -1 when neither source can be read (no /proc, no /sys). Opens no device. Any
// thread.
int is_tty_device(dev_t rdev);

// True when node (a device node's stat) is the terminal this process runs in:
// /dev/tty (the controlling terminal by another name) or the terminal of
// standard input, output or error (the same device number on the same file
// system). Opens no device. Any thread.
bool is_own_terminal(const struct stat& node);

// True for the device number of a pseudo-terminal's slave side (/dev/pts/N).
bool is_pty_slave(dev_t rdev);

// True when path names the pseudo-terminal node (node: its stat) by the node
// itself (/dev/pts/N) rather than through a link: its number goes to the next
// terminal made, so once it has gone the name leads to another program's. A
// link that its far side makes again (socat's link=) names the same line. Any
// thread.
bool pty_by_own_node(const std::string& path, const struct stat& node);

// The identity of the link at path to a pseudo-terminal (node: the terminal's
// stat): the link's own file system, inode and change time, which a far side
// that makes the link again changes. Empty when path is no link or the node no
// pseudo-terminal. Any thread.
std::string pty_link_identity(const std::string& path, const struct stat& node);

// A process whose controlling terminal is the terminal node (a device node's
// stat) is: one whose terminal number (/proc/PID/stat) is the node's and that
// has the node itself open, or whose descriptors cannot be looked at (another
// user's, when not root), since a private /dev/pts numbers its terminals as the
// host's does. 0 when there is none, or without /proc. Never this process. Any
// thread.
unsigned long controlling_process(const struct stat& node);

// The process that holds the device node at path, or 0 when none is found or the
// system does not tell: first the flock lock on the node (/proc/locks), then any
// other process with it open (/proc/<pid>/fd) when open_counts. Never this
// process. Any thread.
unsigned long device_holder(const std::string& path, bool open_counts);
