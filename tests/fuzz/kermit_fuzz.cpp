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

#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/fuzz/planted_tree.hpp"
#include "tests/support/fake_com.hpp"
#include "transfer/kermit/kermit_packet.hpp"
#include "transfer/kermit/kermit_receive.hpp"

namespace fs = std::filesystem;

namespace {

const PlantedTree& tree() {
  return planted_tree("kfuzz");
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
    if ((kind & 0x80) && !s.empty()) {
      const auto flip = static_cast<UCHAR>(byte() | 1);  // before the place, as ^= took it
      char& hit = s[byte() % s.size()];
      hit = static_cast<char>(hit ^ flip);
    }
    return s;
  }

 private:
  UCHAR byte() { return at_ < in_.size() ? static_cast<UCHAR>(in_[at_++]) : 0; }
  std::string take(std::size_t n) {
    std::string s = in_.substr(std::min(at_, in_.size()), n);
    at_ += s.size();
    return s;
  }
  const std::string& in_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const PlantedTree& t = tree();
  Script script(input);
  FakePlatform p;
  FakePort& port = p.fake.add_port("COM1");
  port.peer = [&](std::string_view) {
    for (int i = 0; i < 3 && !script.done(); ++i) port.send(script.next());
  };
  if (open_port_as("COM1", &com_handle)) return 0;
  setup_line(9600, 'N', 8, 1);
  kermit_receive(t.inner.string().c_str());
  (void)port_close(com_handle);
  check_and_clean(t);
  return 0;
}
