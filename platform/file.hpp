// Ordinary files: open, read, write, position, size and disk space, with 64-bit
// sizes and positions and results that keep the system's reason.
//
// A File owns its descriptor and closes it when it goes. Results are
// std::error_code: the system's errno (std::system_category) where the system
// refused, or a file_errc of our own where we did; message() names the true
// reason in the user's words. Any thread may use a File; one File is not used
// by two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>

// Reasons of our own for refusing a file.
enum class file_errc {
  fifo = 1,          // "Not a regular file (a FIFO)"
  socket,            // "Not a regular file (a socket)"
  terminal,          // "Not a regular file (a terminal)"
  not_a_file,        // "Not a regular file"
  in_use,            // "In use by another program": another opener's lock
  link_refused,      // "A symbolic link": a link below a directory that is not followed
  leaves_directory,  // "Leads out of the folder": a ".." below a directory
};
const std::error_category& file_category();
std::error_code make_error_code(file_errc e);
template <>
struct std::is_error_code_enum<file_errc> : std::true_type {};

// True for the errors that mean "no room": the disk or the quota is full
// (ENOSPC, EDQUOT) or the file has reached the process's size limit (EFBIG).
[[nodiscard]] bool is_no_room(const std::error_code& ec);

// How a file is opened.
enum class FileAccess { read, write, read_write };
enum class IfExists { fail, open, replace };  // replace: cut to nothing once locked
enum class IfMissing { fail, create };
// deny_write takes an exclusive advisory lock on a regular file, so a second
// such open of the same file (here or in another program) is refused with
// file_errc::in_use until the first is closed.
enum class FileSharing { shared, deny_write };
struct FileMode {
  FileAccess access = FileAccess::read;
  IfExists if_exists = IfExists::open;
  IfMissing if_missing = IfMissing::fail;
  FileSharing sharing = FileSharing::shared;
};
// What an open found.
enum class FileOpened { existed, created, truncated };
enum class FileKind { file, device, pipe };
enum class SeekFrom { begin, current, end };

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens name (relative to the current directory; links followed), closing
  // what this File held. A regular file opens, and for writing a character
  // device that is not a terminal (/dev/null: non-blocking and never locked,
  // so a write it cannot take at once fails with EAGAIN). A directory fails
  // with EISDIR, a FIFO, socket or terminal with their file_errc at once (the
  // open never waits for a FIFO's other end). IfExists::fail with
  // IfMissing::create makes only a new file (O_EXCL): anything under the name,
  // a dangling link too, is left unopened (EEXIST). An existing name with
  // IfExists::fail gives EEXIST, a missing one with IfMissing::fail ENOENT.
  // Returns no error with *opened (when given) saying what it found.
  [[nodiscard]] std::error_code open(const char* name, const FileMode& mode,
                                     FileOpened* opened = nullptr);
  // The same for name (a relative path, '/' between components) below
  // directory, following no symbolic link below directory: a component that is
  // a link (file_errc::link_refused) or ".." (file_errc::leaves_directory) is
  // refused; directory itself is taken as the user gave it. Only a regular file
  // opens.
  [[nodiscard]] std::error_code open_beneath(const char* directory, const char* name,
                                             const FileMode& mode, FileOpened* opened = nullptr);

  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  // Closes the file (nothing when it is not open).
  void close();

  // Reads up to data.size() bytes into data; *got 0 at the end of the file.
  [[nodiscard]] std::error_code read(std::span<unsigned char> data, std::size_t* got);
  // Writes all of data; *written counts what reached the file, also on failure
  // (ENOSPC, EDQUOT, EFBIG, EROFS, EIO, EAGAIN for a device that takes nothing
  // now).
  [[nodiscard]] std::error_code write(std::span<const unsigned char> data, std::size_t* written);
  // Moves the position; *position (when given) is the new one.
  [[nodiscard]] std::error_code seek(std::int64_t offset, SeekFrom from,
                                     std::uint64_t* position = nullptr);
  // The file's size now.
  [[nodiscard]] std::error_code size(std::uint64_t* bytes) const;
  // Cuts or extends the file to bytes.
  [[nodiscard]] std::error_code resize(std::uint64_t bytes);
  // Every later write goes to the end as the end is then (O_APPEND): a file that
  // another program cuts meanwhile (": > cap.log") goes on from its new end.
  [[nodiscard]] std::error_code append_always();
  // What the open file is.
  [[nodiscard]] FileKind kind() const;

  // Reserves the disk space of bytes offset to offset + length without changing
  // the size, so that writing them later cannot fail for want of space or for
  // the process's file-size limit. EFBIG past that limit, ENOSPC or EDQUOT
  // without room, operation_not_supported where the file system cannot reserve.
  [[nodiscard]] std::error_code reserve(std::uint64_t offset, std::uint64_t length);
  // Gives back a reservation that lies past the file's end; size and data stay.
  [[nodiscard]] std::error_code release(std::uint64_t offset, std::uint64_t length);
  // Sets the modification time (seconds since 1970-01-01 UTC); the access time
  // becomes now.
  [[nodiscard]] std::error_code set_mtime(std::int64_t seconds);

 private:
  std::error_code open_at(int dir, const char* name, bool beneath, const FileMode& mode,
                          FileOpened* opened);
  int fd_ = -1;
};

// Opens the directory that holds name (a relative path, '/' between
// components) below directory, following no symbolic link below it, into *fd
// (O_PATH; the caller closes it) with the final component in *last. A link
// among the components is file_errc::link_refused, a ".." and a final component
// that is empty, "." or ".." file_errc::leaves_directory. Any thread.
[[nodiscard]] std::error_code open_parent_beneath(const char* directory, const char* name, int* fd,
                                                  std::string* last);
