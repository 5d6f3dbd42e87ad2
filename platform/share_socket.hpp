// The listening socket of a shared session and its clients: every byte the
// terminal receives is queued for each client, and what a client sends comes
// back as input. A UNIX socket is made mode 0600 in a directory the user owns; a
// TCP one listens on 127.0.0.1 unless a host is named.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr int SHARE_CLIENTS_MAX = 16;
// What waits for one client; a client that reads nothing while more arrives is
// dropped past it, so it never holds the session up.
inline constexpr std::size_t SHARE_QUEUE_MAX = 256 * 1024;

struct ShareEvent {
  enum class Kind { JOINED, LEFT, DROPPED, FULL, INPUT };
  Kind kind;
  int client;         // a number for messages, counted from 1 in the order they came
  std::string bytes;  // INPUT: what the client sent
};

class ShareSocket {
 public:
  // Listens as spec says: "unix:PATH" or "tcp:[HOST:]PORT" (HOST a name, an
  // IPv4 address or an IPv6 one in brackets). Returns null with *why set
  // ("/run/x: the directory is not yours", "Address already in use"). A UNIX
  // socket left by a session that ended is replaced; one in use is not.
  static std::unique_ptr<ShareSocket> open(const std::string& spec, std::string* why);
  ~ShareSocket();  // closes every client and the listener, and removes a UNIX socket
  ShareSocket(const ShareSocket&) = delete;
  ShareSocket& operator=(const ShareSocket&) = delete;

  // Queues bytes for every client and sends what each takes now; never waits.
  // A client whose queue would pass SHARE_QUEUE_MAX is dropped (a DROPPED event
  // follows). Any thread (the receive thread).
  void broadcast(const unsigned char* bytes, std::size_t n);
  // Sends text to one client, queued as broadcast is. Any thread.
  void reply(int client, const std::string& text);
  // Waits at most timeout_ms for a client to join, send, leave or take what
  // waits for it, acts on it and returns what happened. One thread only.
  std::vector<ShareEvent> poll(long timeout_ms);
  int clients();
  // Removes a UNIX socket's path (new clients can no longer reach it). Any
  // thread, at the program's end.
  void remove_path();

 private:
  struct Client {
    int fd;
    int number;
    std::string queue;
    bool dropped = false;
  };
  ShareSocket() = default;
  void queue_locked(Client& c, const unsigned char* bytes, std::size_t n);
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::string unix_path_;
  std::mutex mu_;
  std::vector<Client> clients_;
  std::vector<ShareEvent> pending_;  // drops seen by broadcast, told by the next poll
  int joined_ = 0;
};
