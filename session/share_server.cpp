#include "session/share_server.hpp"

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "line/paced_output.hpp"
#include "line/shared_state.hpp"
#include "line/status_line.hpp"
#include "platform/console_print.hpp"
#include "platform/share_socket.hpp"
#include "platform/thread.hpp"

namespace {

std::string spec;
bool read_only = false;
std::unique_ptr<ShareSocket> share;
Thread share_thread;  // ends with the process: its socket is left to the end
constexpr long POLL_MS = 1000;

constexpr const char* READ_ONLY_TEXT =
    "Larkpin: this session is shared read-only; what you type is not sent\r\n";

void show_clients() {
  status_line_set_share(share ? share->clients() : 0);
}

// A client's input, as typed keys: under port_owner, so it waits while a transfer
// or a prompt has the port and goes out after.
void send_input(const std::string& bytes) {
  PortOwnership own(port_owner);
  (void)paced_write(com_handle, bytes_of(bytes));
}

void share_loop() {
  std::set<int> told_read_only;
  // Its poll is no platform wait: the loop itself looks for a stop request.
  while (!stop_requested_here()) {
    for (const ShareEvent& e : share->poll(POLL_MS)) {
      switch (e.kind) {
        case ShareEvent::Kind::JOINED:
        case ShareEvent::Kind::LEFT:
          show_clients();
          break;
        case ShareEvent::Kind::DROPPED:
          out_printf("\r\nShare: client %d dropped: it took nothing of %zu KiB sent to it\r\n",
                     e.client, SHARE_QUEUE_MAX / 1024);
          show_clients();
          break;
        case ShareEvent::Kind::FULL:
          out_printf("\r\nShare: a client refused: %d are joined already\r\n", SHARE_CLIENTS_MAX);
          break;
        case ShareEvent::Kind::INPUT:
          if (!read_only) {
            send_input(e.bytes);
          } else if (told_read_only.insert(e.client).second) {
            share->reply(e.client, READ_ONLY_TEXT);
          }
          break;
      }
    }
  }
}

}  // namespace

bool take_share_option(const char* value) {
  if (value == nullptr) return false;
  const std::string v = value;
  const bool unix_form = v.rfind("unix:", 0) == 0 && v.size() > 5;
  const bool tcp_form = v.rfind("tcp:", 0) == 0 && v.size() > 4;
  if (!unix_form && !tcp_form) return false;
  spec = v;
  return true;
}

bool take_share_read_only_option(const char*) {
  read_only = true;
  return true;
}

int open_share() {
  if (spec.empty()) return 0;
  std::string why;
  share = ShareSocket::open(spec, &why);
  if (share) return 0;
  err_printf("\nShare error\n%s\n", why.c_str());
  return 1;
}

int start_share_thread() {
  if (!share) return 0;
  show_clients();
  return share_thread.start(share_loop) ? 1 : 0;
}

void share_received(const unsigned char* bytes, std::size_t n) {
  if (share) share->broadcast(bytes, n);
}

void close_share() {
  // The thread may be in its poll: the socket's path is removed, the socket left
  // to the process's end.
  if (share) share->remove_path();
}
