// A streaming XModem-G sender on standard input and output, for testing the F
// letter (lrzsz has no XModem-G sender): waits for 'G', sends the file in CRC
// blocks without waiting for acknowledgements, then EOT, and waits for its ACK.
//   xmodem_g_sender [-k] FILE
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "transfer/xymodem/block_reader.hpp"

namespace {

int next_byte() {
  const int c = std::getchar();
  return c;
}

void put(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool big = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "-k") == 0) big = true, ++arg;
  if (arg >= argc) {
    std::fprintf(stderr, "usage: xmodem_g_sender [-k] FILE\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[arg], "rb");
  if (!f) return 1;
  std::string data;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  for (int c; (c = next_byte()) != 'G';) {
    if (c == EOF) return 1;
  }
  const std::size_t size = big ? 1024 : 128;
  unsigned number = 1;
  for (std::size_t at = 0; at < data.size(); at += size, ++number) {
    std::string body = data.substr(at, size);
    body.resize(size, 0x1A);
    std::string z = body + std::string(2, '\0');
    const USHORT crc = crc_residue(reinterpret_cast<const UCHAR*>(z.data()), z.size());
    std::string block;
    block += static_cast<char>(big ? 0x02 : 0x01);
    block += static_cast<char>(number & 0xFF);
    block += static_cast<char>(0xFF - (number & 0xFF));
    block += body;
    block += static_cast<char>(crc >> 8);
    block += static_cast<char>(crc & 0xFF);
    put(block);
  }
  put("\x04");
  std::fflush(stdout);
  for (int c; (c = next_byte()) != 0x06;) {
    if (c == EOF || c == 0x18) return 1;
    if (c == 0x15) {  // the receiver wants the EOT again
      put("\x04");
      std::fflush(stdout);
    }
  }
  return 0;
}
