// A received file is written under a temporary name beside its target, the part
// file, and put in place only once it has arrived whole: a failed receive leaves
// an existing file as it was. The part file is made new, under the first free
// name of NAME.part, NAME.part.1, ... NAME.part.999: what stands under such a name
// already (a file, a symbolic link, what an earlier receive left) is never
// opened, followed or replaced. A character device named as the target
// (/dev/null) is written directly. Keyboard thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <system_error>

#include "platform/file.hpp"

inline constexpr std::size_t PART_PATH_SIZE = 4096;
inline constexpr char PART_SUFFIX[] = ".part";
// NAME.part, then NAME.part.1 to NAME.part.PART_NUMBER_MAX.
inline constexpr int PART_NUMBER_MAX = 999;
inline constexpr std::size_t PART_NUMBER_ROOM = 5;  // ".999"

// The file being received: its directory, its name below it, and the name it is
// written under meanwhile. A receive keeps one in its state for the file in hand
// and passes it to each call.
struct PartFile {
  char directory[PART_PATH_SIZE] = {};
  char name[PART_PATH_SIZE] = {};
  char part[PART_PATH_SIZE + sizeof PART_SUFFIX + PART_NUMBER_ROOM] = {};
  char shown_target[2 * PART_PATH_SIZE] = {};
  char shown_part[2 * PART_PATH_SIZE + sizeof PART_SUFFIX + PART_NUMBER_ROOM] = {};
  char resolved[PART_PATH_SIZE] = {};  // the target the user named, its links followed
  bool direct = false;                 // a device, written as it is
  bool existed = false;                // a file stood under the name, and stays until the rename
};

// Opens the file to write for the target name the user gave (relative to the
// current directory; a symbolic link is followed, so the file it names is the one
// replaced). A directory, a FIFO, a terminal, a file the user may not write
// (mode 0444 too), and a part file that cannot be made (file_exists when every
// part name is taken) are refused; an existing file beside which no part file
// can be made (a directory the user may not write) is written in place.
// Returns no error with *file open and empty, or the error.
[[nodiscard]] std::error_code part_file_open(PartFile& p, const char* name, File* file);

// The same for name below directory, as File::open_beneath takes them: no link
// is followed, and a link or a device standing under the name is refused.
[[nodiscard]] std::error_code part_file_open_beneath(PartFile& p, const char* directory,
                                                     const char* name, File* file);

// Ends the file p opened, after the caller has closed it. whole: the receive
// succeeded, and the part file is renamed over NAME (the new file keeps the
// permissions of the one it replaces). Otherwise NAME stays as it was, and what
// arrived (wrote bytes) stays in the part file (PART below: NAME.part or the free
// name taken), said on one line: "\r\nWhat arrived is in PART\r\n", or when NAME
// exists "\r\nNAME is as it was; what arrived is in PART\r\n"; a part file with
// nothing in it is removed. Returns no error, or the rename's error, said on a
// line ("\r\nCannot put NAME in place: <reason>; what arrived is in PART\r\n").
std::error_code part_file_finish(const PartFile& p, bool whole, std::uint64_t wrote);
