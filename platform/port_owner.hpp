// The ownership of the port: one thread at a time owns the port's input and what
// it feeds (the receive path's buffer and the capture file) and, when it is a
// command, the screen's windows and the keys. The receive thread owns it around
// each round's read and its writing out; a command (the exit prompt, the dialler,
// a transfer from its menu to its last file, an upload's prompt and open) for its
// whole run. Writes to the port need no ownership. The data it guards is
// declared GUARDED_BY the owner beside its declaration, and Clang checks every
// use (platform/thread_safety.hpp).
#pragma once

#include "platform/sync.hpp"
#include "platform/thread_safety.hpp"

class CAPABILITY("the port") PortOwner {
 public:
  PortOwner() = default;
  PortOwner(const PortOwner&) = delete;
  PortOwner& operator=(const PortOwner&) = delete;

  // Waits without a limit until no other thread owns the port, then owns it.
  // Fair: owners come in the order they asked. Any thread.
  void take() ACQUIRE() { m_.lock(); }
  // Owns the port when no other thread does; false (not owned) when one does.
  [[nodiscard]] bool try_take() TRY_ACQUIRE(true) { return m_.try_lock(); }
  // Lets the port go; the thread that took it calls this.
  void give_back() RELEASE() { m_.unlock(); }
  // True while some thread owns the port (for tests and assertions).
  [[nodiscard]] bool is_owned() const { return m_.is_locked(); }

  // The same under the names of a Lockable, for tests that hold the port as a
  // command would (std::lock_guard, std::unique_lock).
  void lock() ACQUIRE() { take(); }
  [[nodiscard]] bool try_lock() TRY_ACQUIRE(true) { return try_take(); }
  void unlock() RELEASE() { give_back(); }
  [[nodiscard]] bool is_locked() const { return is_owned(); }

 private:
  FairMutex m_;
};

// Owns the port for the life of the object (or until give_back()): what every
// command that owns the port holds, so each way out lets it go in one order.
class SCOPED_CAPABILITY PortOwnership {
 public:
  explicit PortOwnership(PortOwner& owner) ACQUIRE(owner) : owner_(owner) { owner_.take(); }
  ~PortOwnership() RELEASE() {
    if (held_) owner_.give_back();
  }
  PortOwnership(const PortOwnership&) = delete;
  PortOwnership& operator=(const PortOwnership&) = delete;
  // Lets the port go before the end of the scope.
  void give_back() RELEASE() {
    owner_.give_back();
    held_ = false;
  }

 private:
  PortOwner& owner_;
  bool held_ = true;
};
