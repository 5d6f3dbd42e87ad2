// libFuzzer target: random and mutated sender streams played into the receiver
// on the fake platform. The first byte picks the protocol; each later answer of
// the receiver releases the next piece of the input (the byte before it gives
// its length). The batch directory sits two levels down in the target's own
// tree, beside planted links (short names, so mutated headers hit them) that
// lead out of it; after each run the whole tree must be as planted, apart from
// what lies below the batch directory itself.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "line/line_setup.hpp"
#include "line/shared_state.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/fake_com.hpp"
#include "transfer/xymodem/receiver.hpp"

namespace fs = std::filesystem;

namespace {

const char* const VICTIM_TEXT = "untouched";

struct Tree {
  fs::path root;     // larkpin-fuzz-PID: everything the target makes
  fs::path parent;   // root/up: the batch directory's parent
  fs::path inner;    // root/up/inner: the batch directory
  fs::path outside;  // root/outside: where the links lead
};

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Links below the batch directory: to a file outside, to a directory outside,
// dangling, and to the parent; plus a real subdirectory holding one more.
void plant_links(const Tree& t) {
  std::error_code ec;
  fs::create_directories(t.inner / "s", ec);
  fs::create_symlink(t.outside / "v", t.inner / "l", ec);
  fs::create_symlink(t.outside, t.inner / "d", ec);
  fs::create_symlink(t.outside / "new", t.inner / "n", ec);
  fs::create_symlink(t.parent, t.inner / "p", ec);
  fs::create_symlink(t.outside, t.inner / "s" / "d", ec);
}

bool planted(const Tree& t, const fs::path& p) {
  const fs::path i = t.inner;
  return p == i / "l" || p == i / "d" || p == i / "n" || p == i / "p" || p == i / "s" ||
         p == i / "s" / "d";
}

const Tree& tree() {
  static const Tree t = [] {
    Tree made;
    made.root = fs::temp_directory_path() / ("larkpin-fuzz-" + std::to_string(::getpid()));
    made.parent = made.root / "up";
    made.inner = made.parent / "inner";
    made.outside = made.root / "outside";
    fs::create_directories(made.inner);
    fs::create_directories(made.outside);
    write_file(made.outside / "v", VICTIM_TEXT);
    plant_links(made);
    return made;
  }();
  return t;
}

// Anything in the tree but the planted layout, outside the batch directory, is
// an escape; so is a planted link changed or a link target written.
void check_tree(const Tree& t) {
  for (const auto& e : fs::recursive_directory_iterator(t.root)) {
    const fs::path& p = e.path();
    if (p == t.parent || p == t.inner || p == t.outside || p == t.outside / "v") continue;
    if (planted(t, p)) continue;
    const auto rel = p.lexically_relative(t.inner);
    if (!rel.empty() && *rel.begin() != "..") continue;  // below the batch directory
    std::abort();                                        // escaped the directory
  }
  if (read_file(t.outside / "v") != VICTIM_TEXT) std::abort();
  if (!fs::is_symlink(t.inner / "l") || !fs::is_symlink(t.inner / "s" / "d")) std::abort();
}

// Empties the batch directory but for the planted links.
void clean_inner(const Tree& t) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(t.inner, ec)) {
    if (planted(t, e.path()) && e.path() != t.inner / "s") continue;
    if (e.path() == t.inner / "s") {
      for (const auto& sub : fs::directory_iterator(e.path(), ec))
        if (!planted(t, sub.path())) fs::remove_all(sub.path(), ec);
      continue;
    }
    fs::remove_all(e.path(), ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char LETTERS[] = "XCFYG";
  const char letter = LETTERS[data[0] % 5];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t at = 0;
  const Tree& t = tree();

  FakePlatform p;
  FakePort& port = p.fake.add_port("COM1");
  port.peer = [&](std::string_view) {
    if (at >= input.size()) return;
    const std::size_t n = 1 + static_cast<unsigned char>(input[at]) * 8;
    ++at;
    port.send(input.substr(at, n));
    at += n;
  };
  if (open_port_as("COM1", &com_handle)) return 0;
  setup_line(9600, 'N', 8, 1);
  const std::string target =
      letter == 'Y' || letter == 'G' ? t.inner.string() : (t.inner / "f").string();
  USHORT r = 0;
  int calls = 0;
  do {
    r = receive_file(target.c_str(), static_cast<UCHAR>(letter), r == 2);
  } while (r == 2 && ++calls < 16);
  (void)port_close(com_handle);

  check_tree(t);
  clean_inner(t);
  return 0;
}
