// Files that are not regular files, for tests of what the program refuses.
#pragma once
#include <string>

// Makes a FIFO at path. Returns false when it cannot.
bool make_fifo(const std::string& path);

// Opens the FIFO at path for writing without waiting and closes it again: a
// reader blocked in opening it is let go. Returns false when nobody was reading.
bool release_fifo_reader(const std::string& path);
