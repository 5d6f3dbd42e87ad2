// Default settings and named profiles: the configuration file, read with the
// inih library, and the choice of port, settings, options and capture file that
// the command line's port argument makes with it.
//
// The file is INI: "[default]" (or lines before any section) holds the defaults,
// every other "[NAME]" a profile. A section's keys are "port" (a path, a device
// name or a network port's name), "settings" (as after the ':' of the port
// argument: 115200,N,8,1), "capture" (a capture file name, where %Y %m %d %H %M %S
// become the date and time of the start and %% a '%'), and any long option
// without its "--" ("flow = rts", "lf-crlf = yes"). Lines starting with '#' or ';'
// are comments.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/seam/os2_types.hpp"

// The section of the defaults.
inline constexpr const char* DEFAULT_SECTION = "default";

// The settings a port argument without any gets.
inline constexpr const char* DEFAULT_SETTINGS = "115200,N,8,1";

struct ProfileEntry {
  std::string key;
  std::string value;
  int line;  // in the file, from 1
};

struct ProfileSection {
  std::string name;  // "default" for the defaults
  std::vector<ProfileEntry> entries;
};

struct ProfileFile {
  std::string path;                      // as read; empty when there was no file
  std::vector<ProfileSection> sections;  // in the file's order; a name may repeat
};

// The configuration file's path: $XDG_CONFIG_HOME/larkpin/config, else
// $HOME/.config/larkpin/config; empty when neither variable is set. Main thread.
std::string config_file_path();

// Reads and checks the file at path into *file. A file that does not exist is an
// empty one. Returns 0; 1 for a malformed line, with reason set to
// "PATH:LINE: why" (a line that is neither a setting nor a section, an unknown
// setting, an empty port or capture, settings that do not parse, a section
// without a name); 2 when the file exists but cannot be read ("PATH: cannot be
// read"). Main thread.
USHORT read_profile_file(const std::string& path, ProfileFile* file, char* reason, std::size_t n);

// True when the port argument names its settings (COM1:9600,N,8,1): after a
// plain name any ':'; after a path the last ':' followed by digits or a text with
// ','; after a network name a second ':' past the host's.
bool port_has_settings(const char* port_arg);

struct SessionChoice {
  std::string port_arg;    // NAME:settings, for the command line's parser
  std::string capture;     // the profile's capture file, expanded; empty for none
  bool bare_name = false;  // the operand, a plain word without settings, named no profile
  bool auto_port = false;  // no port named: --auto (or the profile's auto) chooses it
};

// The session the operand asks for with file: a profile's name opens its port,
// else the operand is the port. Settings: the operand's own, else the profile's,
// else the defaults', else DEFAULT_SETTINGS. The defaults' and then the profile's
// options are taken through the option table (take_setting), except those the
// command line gave. Returns 0; 1 with reason "PATH:LINE: why" for a value an
// option does not take or a profile without a port (one whose options ask for
// --auto needs none: its port is AUTO_PORT_NAME, auto_port set; so is the port
// of operand DEFAULT_SECTION, the defaults alone). Main thread, after the
// command line's options.
USHORT choose_session(const ProfileFile& file, const char* operand, SessionChoice* choice,
                      char* reason, std::size_t n);

// Reads the configuration file (config_file_path) and makes the choice for
// operand, as the two above. Returns 0, or 1 with reason set. Main thread.
USHORT load_session_choice(const char* operand, SessionChoice* choice, char* reason, std::size_t n);
