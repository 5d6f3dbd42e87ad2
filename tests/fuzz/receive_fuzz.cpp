// libFuzzer target: random and mutated sender streams played into the receiver
// on the fake platform. The first byte picks the protocol; each later answer of
// the receiver releases the next piece of the input (the byte before it gives
// its length). Checks that nothing lands outside the batch directory.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/line_setup.hpp"
#include "core/shared_state.hpp"
#include "platform/dos_port.hpp"
#include "platform/fake/fake_backend.hpp"
#include "transfer/receiver.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path& root() {
  static const fs::path r = [] {
    fs::path p = fs::temp_directory_path() / ("larkpin-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(p / "inner");
    return p;
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char LETTERS[] = "XCFYG";
  const char letter = LETTERS[data[0] % 5];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t at = 0;

  FakePlatform p;
  FakePort& port = p.fake.add_port("COM1");
  port.peer = [&](std::string_view) {
    if (at >= input.size()) return;
    const std::size_t n = 1 + static_cast<unsigned char>(input[at]) * 8;
    ++at;
    port.send(input.substr(at, n));
    at += n;
  };
  USHORT action;
  if (DosOpen("COM1", &com_handle, &action, 0, 0, 1, 0x12, 0) != 0) return 0;
  setup_line(9600, 'N', 8, 1);
  const fs::path inner = root() / "inner";
  const std::string target =
      letter == 'Y' || letter == 'G' ? inner.string() : (inner / "f").string();
  USHORT r;
  int calls = 0;
  do {
    r = receive_file(target.c_str(), static_cast<UCHAR>(letter));
  } while (r == 2 && ++calls < 16);
  DosClose(com_handle);

  for (const auto& e : fs::directory_iterator(root())) {
    if (e.path().filename() != "inner") std::abort();  // escaped the directory
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(inner, ec)) fs::remove_all(e.path(), ec);
  return 0;
}
