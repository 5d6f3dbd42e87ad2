// Where the tests find the programs of the build tree, and the tools on the PATH.
#pragma once
#include <string>

// The build tree, absolute: LARKPIN_BUILD when set, else the tree the running test
// binary belongs to, else the tree it was built in. Works from any directory.
std::string build_dir();
// The source tree, absolute: where the tests find the tools and data checked in.
std::string source_dir();
// Whether a tool is on the PATH.
bool have(const char* tool);
// What a shell command writes on its standard output ("" when it cannot run).
std::string command_output(const std::string& cmd);
