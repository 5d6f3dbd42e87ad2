// libFuzzer target: the Kermit receiver on the fake platform against a sender
// made of the input. Each answer of the receiver releases the next piece; the
// byte that starts a piece picks its kind: raw bytes, or a packet framed well
// (S with its init data, F with a name, A with attributes, D, Z with or without
// discard, B, E, or any other type) under a block check of the input's choosing,
// with a sequence number from the input, so every state of the receiver is
// reached and damaged input still arrives where it matters. The target
// directory sits below a tree with a planted link out; after each run nothing
// outside it may have changed.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/line_setup.hpp"
#include "core/shared_state.hpp"
#include "platform/dos_port.hpp"
#include "platform/fake/fake_backend.hpp"
#include "transfer/kermit_packet.hpp"
#include "transfer/kermit_receive.hpp"

namespace fs = std::filesystem;

namespace {

struct Tree {
  fs::path root, inner, outside;
};

const Tree& tree() {
  static const Tree t = [] {
    Tree made;
    made.root = fs::temp_directory_path() / ("larkpin-kfuzz-" + std::to_string(::getpid()));
    made.inner = made.root / "in";
    made.outside = made.root / "out";
    fs::create_directories(made.inner);
    fs::create_directories(made.outside);
    std::ofstream(made.outside / "v", std::ios::binary) << "untouched";
    std::error_code ec;
    fs::create_symlink(made.outside, made.inner / "d", ec);
    fs::create_symlink(made.outside / "v", made.inner / "l", ec);
    return made;
  }();
  return t;
}

void check_and_clean(const Tree& t) {
  for (const auto& e : fs::directory_iterator(t.outside))
    if (e.path() != t.outside / "v") std::abort();
  std::ifstream in(t.outside / "v", std::ios::binary);
  if (std::string(std::istreambuf_iterator<char>(in), {}) != "untouched") std::abort();
  for (const auto& e : fs::directory_iterator(t.root))
    if (e.path() != t.inner && e.path() != t.outside) std::abort();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(t.inner, ec))
    if (e.path() != t.inner / "d" && e.path() != t.inner / "l") fs::remove_all(e.path(), ec);
}

class Script {
 public:
  explicit Script(const std::string& in) : in_(in) {}
  bool done() const { return at_ >= in_.size(); }
  // The next piece of the sender's talk.
  std::string next() {
    const UCHAR kind = byte();
    static constexpr UCHAR TYPES[] = {'S', 'F', 'A', 'D', 'Z', 'B', 'E', 'X'};
    if ((kind & 0x0F) == 0x0F) return take(1 + byte() * 4);
    UCHAR type = TYPES[kind & 0x07];
    if (type == 'X') type = byte();
    const int check = 1 + (kind >> 4) % 3;
    const int seq = byte() & 63;
    std::string data = take((kind & 0x08) ? byte() * 40 : byte() % 40);
    static UCHAR frame[KERMIT_FRAME_SIZE];
    const std::size_t n = kermit_frame(
        frame, seq, type, reinterpret_cast<const UCHAR*>(data.data()), data.size(), check, 13);
    std::string s(reinterpret_cast<const char*>(frame), n);
    // A damaged byte now and then.
    if ((kind & 0x80) && !s.empty()) s[byte() % s.size()] ^= static_cast<char>(byte() | 1);
    return s;
  }

 private:
  UCHAR byte() { return at_ < in_.size() ? static_cast<UCHAR>(in_[at_++]) : 0; }
  std::string take(std::size_t n) {
    const std::string s = in_.substr(std::min(at_, in_.size()), n);
    at_ += s.size();
    return s;
  }
  const std::string& in_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const Tree& t = tree();
  Script script(input);
  FakePlatform p;
  FakePort& port = p.fake.add_port("COM1");
  port.peer = [&](std::string_view) {
    for (int i = 0; i < 3 && !script.done(); ++i) port.send(script.next());
  };
  USHORT action;
  if (DosOpen("COM1", &com_handle, &action, 0, 0, 1, 0x12, 0) != 0) return 0;
  setup_line(9600, 'N', 8, 1);
  kermit_receive(t.inner.string().c_str());
  DosClose(com_handle);
  check_and_clean(t);
  return 0;
}
