// libFuzzer target: the ZModem receiver on the fake platform against a sender
// made of the input. Each answer of the receiver releases the next piece; the
// byte that starts a piece picks its kind: raw bytes, or a frame made well by
// the encoder (ZFILE with a name and length from the input, ZDATA at a position
// with a subpacket of any end, ZEOF, ZFIN, ZSINIT, any other header), hex or
// binary, so the run reaches every state of the receiver and damaged input
// still arrives where it matters. ZFILE's info fields (length, time, mode,
// serial, files and bytes left) come from the input too, edges of every integer
// type among them. The first byte picks the road: a receive from the menu, or
// the host's own start (the detector, the woken key's command, the download
// directory). The target directory sits below a tree with a planted link out;
// after each run nothing outside it may have changed, and a host-started run
// leaves only plain files directly in it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "keys/zmodem_auto.hpp"
#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/keyboard.hpp"
#include "tests/fuzz/planted_tree.hpp"
#include "tests/support/fake_com.hpp"
#include "transfer/zmodem/zmodem_receive.hpp"
#include "transfer/zmodem/zmodem_target.hpp"
#include "transfer/zmodem/zmodem_wire.hpp"

namespace fs = std::filesystem;

namespace {

const PlantedTree& tree() {
  return planted_tree("zfuzz");
}

// Nothing outside the directory changed; with the host's own start, nothing but
// plain files directly in it, none hidden.
void check_and_clean(const PlantedTree& t, bool by_host) {
  if (by_host)
    for (const auto& e : fs::directory_iterator(t.inner)) {
      if (e.path() == t.inner / "d" || e.path() == t.inner / "l") continue;
      if (!e.is_regular_file() || e.path().filename().string()[0] == '.') std::abort();
    }
  check_and_clean(t);
}

class Script {
 public:
  explicit Script(const std::string& in) : in_(in) {}
  bool done() const { return at_ >= in_.size(); }
  // The next piece of the sender's talk.
  std::string next() {
    const UCHAR kind = byte();
    ZOut out;
    UCHAR hdr[4] = {byte(), byte(), byte(), byte()};
    const bool crc32 = kind & 0x10;
    const bool hex = kind & 0x20;
    auto header = [&](UCHAR type) {
      if (hex)
        zm_hex_header(out, type, hdr);
      else
        zm_bin_header(out, type, hdr, crc32);
    };
    auto subpacket = [&](std::size_t n, UCHAR end) {
      const std::string data = take(n);
      zm_subpacket(out, reinterpret_cast<const UCHAR*>(data.data()), data.size(), end, crc32);
    };
    static constexpr UCHAR ENDS[] = {ZCRCE, ZCRCG, ZCRCQ, ZCRCW};
    switch (kind & 0x07) {
      case 0:
        return take(1 + byte() * 4);
      case 1: {
        header(ZFILE);
        const std::string info = take(byte()) + '\0' + info_fields();
        zm_subpacket(out, reinterpret_cast<const UCHAR*>(info.data()), info.size() + 1, ZCRCW,
                     crc32);
        break;
      }
      case 2:
        header(ZDATA);
        for (int k = byte() & 3; k >= 0; --k) subpacket(byte() * 8, ENDS[byte() & 3]);
        break;
      case 3:
        header(ZEOF);
        break;
      case 4:
        header(ZFIN);
        out.bytes[out.len++] = 'O';
        out.bytes[out.len++] = 'O';
        break;
      case 5:
        header(ZSINIT);
        subpacket(byte() & 31, ZCRCW);
        break;
      default:
        header(static_cast<UCHAR>(byte() % 20));
        break;
    }
    std::string s(reinterpret_cast<const char*>(out.bytes), out.len);
    // A damaged byte now and then.
    if ((kind & 0x40) && !s.empty()) {
      const auto flip = static_cast<UCHAR>(byte() | 1);  // before the place, as ^= took it
      char& hit = s[byte() % s.size()];
      hit = static_cast<char>(hit ^ flip);
    }
    return s;
  }

  // Whether the run goes through the host's own start (the first byte's low bit).
  bool host_start() { return byte() & 1; }

 private:
  UCHAR byte() { return at_ < in_.size() ? static_cast<UCHAR>(in_[at_++]) : 0; }
  // A number of the info fields: small, at a type's edge, past every edge, or
  // raw text from the input.
  std::string field(bool octal) {
    static const char* const EDGES[] = {"2147483647",
                                        "2147483648",
                                        "4294967295",
                                        "4294967296",
                                        "9223372036854775807",
                                        "18446744073709551615",
                                        "99999999999999999999999",
                                        "-1"};
    const UCHAR k = byte();
    switch (k & 3) {
      case 0:
        return std::to_string(static_cast<unsigned>(byte()) * 97);
      case 1:
        return EDGES[(k >> 2) % (sizeof EDGES / sizeof EDGES[0])];
      case 2: {
        char text[24];
        std::snprintf(text, sizeof text, octal ? "%o" : "%u", static_cast<unsigned>(byte()) << 24);
        return text;
      }
      default:
        return take(k >> 4);
    }
  }
  // length, modification time, mode, serial number, files left, bytes left; the
  // count of them from the input too.
  std::string info_fields() {
    std::string s;
    const int n = byte() % 7;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + field(i == 1 || i == 2 || i == 3);
    return s;
  }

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
  zm_forget_parts();
  const bool by_host = script.host_start();
  if (by_host) {
    // As the terminal meets the host's sz: the start seen, then the key's command.
    static const UCHAR zrqinit[] =
        "**\x18"
        "B00000000000000\r\n";
    take_download_dir_option(t.inner.string().c_str());
    zmodem_watch(zrqinit, sizeof zrqinit - 1);
    (void)read_key(KeyWait::no_wait);
    zmodem_start_command();
  } else {
    zmodem_receive(t.inner.string().c_str());
  }
  (void)port_close(com_handle);
  check_and_clean(t, by_host);
  return 0;
}
