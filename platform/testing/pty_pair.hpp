// A pseudo-terminal pair for tests, benchmarks and test peers: the program opens
// the slave by its name (PTS/n); the test plays the far end on the master.
#pragma once

#include <string>

class PtyPair {
 public:
  // Opens a pair with both sides raw. ok() is false when none can be had.
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0; }
  int master() const { return master_; }
  // The slave's path (/dev/pts/n) and the port name that resolves to it (PTS/N).
  const std::string& slave_path() const { return path_; }
  std::string port_name() const;
  // Writes all of text to the master, or reads what arrives within ms (returns it).
  bool send(const std::string& text);
  std::string receive(int ms, std::size_t at_least = 1);
  // The slave side, open until the pair ends (for running a console on it).
  int slave_fd() const { return slave_keep_; }
  // True while the slave is in exclusive mode (TIOCEXCL), as seen through the
  // slave side this pair keeps open.
  bool slave_exclusive() const;
  // Sets the window size the slave reports.
  void set_size(int rows, int cols);
  // Lets go of the slave side once the program has it open: its closing is then
  // seen as a hang-up (hung_up()).
  void close_slave();
  // True when another program holds the slave open with its lock (flock, or an
  // exclusive open that refuses this one), as a terminal program does while it
  // has the port. Opens and closes the slave once; the caller's hold stays.
  bool slave_held_by_other() const;
  // True once a read found the slave side closed by everyone.
  bool hung_up() const { return hung_up_; }
  // Closes the master side: the slave sees the device gone.
  void close_master();

 private:
  int master_ = -1;
  int slave_keep_ = -1;
  bool hung_up_ = false;  // keeps the slave alive until the program opens it
  std::string path_;
};
