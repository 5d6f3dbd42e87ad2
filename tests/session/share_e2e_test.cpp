// A shared session, end to end: Larkpin in tmux on a pty pair with --share,
// socat clients on its UNIX socket and its loopback TCP port. Both clients see
// what the device sends and both type to it; the socket is 0600; a read-only
// share refuses input with a line; a client that reads nothing is dropped past
// its queue with a line while the others go on. nc (on TCP and UNIX) and a
// second Larkpin on the socket join like socat.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/testing/pty_pair.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/socat_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

// A TCP port free on loopback just now, or -1.
int free_tcp_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  const bool named = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(s);
  return named ? ntohs(a.sin_port) : -1;
}

class Share : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(pty_.ok());
  }
  std::unique_ptr<TmuxSession> start(const std::string& options) {
    auto t = std::make_unique<TmuxSession>(
        "cd " + dir_.path() + " && " + build_dir() + "/larkpin --size=80x25 " + options + " " +
            pty_.port_name() + ":115200,N,8,1; echo ENDED; sleep 600",
        80, 26);
    EXPECT_TRUE(t->wait_for_text("Alt-X will end this program")) << t->screen();
    return t;
  }
  // A client that types text, then writes what it gets into out_name.
  std::unique_ptr<SocatProcess> client(const std::string& address, const std::string& text,
                                       const std::string& out_name) {
    return std::make_unique<SocatProcess>(std::vector<std::string>{
        "SYSTEM:printf %s '" + text + "'; exec cat > " + dir_.path(out_name), address});
  }
  // Waits up to 15 s for the file to hold want.
  bool file_has(const std::string& name, const std::string& want) {
    for (int i = 0; i < 300; ++i) {
      if (dir_.read(name).find(want) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::cerr << name << " holds: " << dir_.read(name) << "\n";
    return false;
  }
  PtyPair pty_;
  TempDir dir_;
};

TEST_F(Share, TwoClientsSeeTheSameBytesAndBothType) {
  const std::string sock = dir_.path("session.sock");
  auto t = start("--share=unix:" + sock);
  struct stat st {};
  ASSERT_EQ(0, ::stat(sock.c_str(), &st));
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  auto a = client("UNIX-CONNECT:" + sock, "from-a", "a.out");
  auto b = client("UNIX-CONNECT:" + sock, "from-b", "b.out");
  ASSERT_TRUE(t->wait_for_text("Shared: 2 clients")) << t->screen();
  std::string typed;
  for (int i = 0; i < 50 && (typed.find("from-a") == std::string::npos ||
                             typed.find("from-b") == std::string::npos);
       ++i)
    typed += pty_.receive(200, 1);
  EXPECT_NE(typed.find("from-a"), std::string::npos) << typed;
  EXPECT_NE(typed.find("from-b"), std::string::npos) << typed;

  ASSERT_TRUE(pty_.send("hello to both\r\n"));
  ASSERT_TRUE(t->wait_for_text("hello to both")) << t->screen();
  EXPECT_TRUE(file_has("a.out", "hello to both"));
  EXPECT_TRUE(file_has("b.out", "hello to both"));
  // A client that joins later gets what comes from then on, not what came before.
  auto c = client("UNIX-CONNECT:" + sock, "", "c.out");
  ASSERT_TRUE(t->wait_for_text("Shared: 3 clients")) << t->screen();
  ASSERT_TRUE(pty_.send("for the late one\r\n"));
  EXPECT_TRUE(file_has("c.out", "for the late one"));
  EXPECT_EQ(dir_.read("c.out").find("hello to both"), std::string::npos);
  b->stop();
  ASSERT_TRUE(t->wait_for_text("Shared: 2 clients")) << t->screen();
}

TEST_F(Share, ATcpShareOnLoopbackAndAReadOnlyOneRefusesInput) {
  const int port = free_tcp_port();
  ASSERT_GT(port, 0);
  auto t = start("--share=tcp:" + std::to_string(port) + " --share-read-only");
  auto a = client("TCP:127.0.0.1:" + std::to_string(port), "not sent", "a.out");
  ASSERT_TRUE(t->wait_for_text("Shared: 1 client ")) << t->screen();
  EXPECT_TRUE(
      file_has("a.out", "Larkpin: this session is shared read-only; what you type is not sent"));
  EXPECT_EQ(pty_.receive(500, 1), "");
  ASSERT_TRUE(pty_.send("still seen\r\n"));
  EXPECT_TRUE(file_has("a.out", "still seen"));
}

TEST_F(Share, AClientThatReadsNothingIsDroppedAndTheOthersGoOn) {
  const std::string sock = dir_.path("s.sock");
  auto t = start("--share=unix:" + sock);
  // A client that never reads, its receive buffer as small as the kernel allows.
  const int stuck = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const int small = 1024;
  ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(0, ::connect(stuck, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  auto reader = client("UNIX-CONNECT:" + sock, "", "r.out");
  ASSERT_TRUE(t->wait_for_text("Shared: 2 clients")) << t->screen();
  // The device floods until Larkpin lets the stuck client go (its end sees the
  // connection closed), at most 4 MiB.
  const std::string line = "flood " + std::string(190, '.') + "\r\n";
  bool closed = false;
  for (int i = 0; i < 20000 && !closed; ++i) {
    ASSERT_TRUE(pty_.send(line));
    pollfd p = {stuck, POLLRDHUP, 0};
    closed = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP));
  }
  ASSERT_TRUE(closed) << "the client that reads nothing was never dropped";
  ASSERT_TRUE(pty_.send("the end of the flood\r\n"));
  ASSERT_TRUE(t->wait_for_text("Shared: 1 client ")) << t->screen();
  EXPECT_TRUE(file_has("r.out", "the end of the flood"));
  // The line went by with the flood: the scrollback's search finds it.
  ASSERT_TRUE(t->wait_for_text("the end of the flood")) << t->screen();
  t->keys("M-b");
  t->text("/");
  t->text("client 1 dropped");
  t->keys("Enter");
  EXPECT_TRUE(t->wait_for_text("Share: client 1 dropped: it took nothing of 256 KiB sent to it"))
      << t->screen();
  ::close(stuck);
}

// Peers other than socat join: each runs in its own tmux, sees what the device
// sends and what is typed in it reaches the device.
TEST_F(Share, NcAndASecondLarkpinJoin) {
  if (std::system("command -v nc >/dev/null 2>&1") != 0) GTEST_SKIP() << "nc is not installed";
  const std::string nc_sock = dir_.path("nc.sock"), lp_sock = dir_.path("lp.sock");
  const int tcp_port = free_tcp_port();
  ASSERT_GT(tcp_port, 0);
  const std::string port = std::to_string(tcp_port);
  struct Case {
    const char* name;
    std::string share;
    std::string peer;   // shell command line of the joining peer
    const char* ready;  // on the peer's screen once it runs, or "" for none
  };
  const Case cases[] = {
      {"nc on TCP", "tcp:" + port, "nc 127.0.0.1 " + port, ""},
      {"nc on UNIX", "unix:" + nc_sock, "nc -U " + nc_sock, ""},
      {"a second Larkpin", "unix:" + lp_sock, build_dir() + "/larkpin unix:" + lp_sock,
       "Alt-X will end this program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = start("--share=" + c.share);
    TmuxSession peer(c.peer + "; echo ENDED; sleep 600", 80, 26);
    if (*c.ready) {
      ASSERT_TRUE(peer.wait_for_text(c.ready)) << peer.screen();
    }
    ASSERT_TRUE(host->wait_for_text("Shared: 1 client ")) << host->screen();

    peer.text("typed-by-peer");
    peer.keys("Enter");
    std::string typed;
    for (int i = 0; i < 75 && typed.find("typed-by-peer") == std::string::npos; ++i)
      typed += pty_.receive(200, 1);
    EXPECT_NE(typed.find("typed-by-peer"), std::string::npos)
        << "the device got: " << typed << "\nthe peer shows:\n"
        << peer.screen();

    ASSERT_TRUE(pty_.send("sent-by-device\r\n"));
    EXPECT_TRUE(host->wait_for_text("sent-by-device")) << host->screen();
    EXPECT_TRUE(peer.wait_for_text("sent-by-device")) << peer.screen();
  }
}

}  // namespace
