// Where the tests find the programs of the build tree, and the tools on the PATH.
#pragma once
#include <string>

// The build tree, absolute: LARKPIN_BUILD (set by ctest) or ./build.
std::string build_dir();
// Whether a tool is on the PATH.
bool have(const char* tool);
