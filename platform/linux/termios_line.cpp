/*
 * Converts bit rates and character formats between plain values and termios bits. One table serves
 * both rate lookups, and 0 stands for no match either way. A format, whether read from a termios
 * or given as a LineFormat, is reduced to the same LineParts, three masked slices of c_cflag, so
 * two formats compare with ==. A mask of LINE_ bits then picks which slices are written back or
 * described.
 */
#include "platform/linux/termios_line.hpp"

#include <cctype>

namespace {

struct NamedRate {
  std::uint32_t bps;
  speed_t code;
};

// The rates termios has names for; any other goes through termios2.
constexpr NamedRate NAMED_RATES[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

int data_bits_of(tcflag_t size) {
  return size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
}

const char* parity_name(tcflag_t parity) {
  if (!(parity & PARENB)) return "no parity";
  // With CMSPAR the parity bit is constant and PARODD picks its value: set for mark, clear for
  // space.
  if (parity & CMSPAR) return parity & PARODD ? "mark parity" : "space parity";
  return parity & PARODD ? "odd parity" : "even parity";
}

}  // namespace

speed_t speed_of(std::uint32_t bps) {
  for (const NamedRate& r : NAMED_RATES)
    if (r.bps == bps) return r.code;
  // 0 is also the value of B0, which the table leaves out, so a caller has to test for it before
  // using the result as a speed.
  return 0;
}

std::uint32_t rate_of(speed_t code) {
  for (const NamedRate& r : NAMED_RATES)
    if (r.code == code) return r.bps;
  return 0;
}

LineParts line_parts_of(const termios& t) {
  return {t.c_cflag & CSIZE, t.c_cflag & (PARENB | PARODD | CMSPAR), t.c_cflag & CSTOPB};
}

LineParts line_parts_of(const LineFormat& format) {
  static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  static constexpr tcflag_t parities[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                          PARENB | CMSPAR};  // none, odd, even, mark, space
  // data_bits must be 5 to 8, as it indexes the table directly: 7 gives sizes[2], CS7.
  return {sizes[format.data_bits - 5], parities[static_cast<int>(format.parity)],
          format.stop_bits == StopBits::TWO ? static_cast<tcflag_t>(CSTOPB) : 0};
}

tcflag_t line_part(const LineParts& p, unsigned part) {
  return part == LINE_SIZE ? p.size : part == LINE_PARITY ? p.parity : p.stop;
}

void put_line_parts(termios& t, const LineParts& p, unsigned parts) {
  // The old size is cleared first because the sizes share bits: CS7 or-ed onto CS6 would read as
  // CS8.
  if (parts & LINE_SIZE) t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | p.size;
  if (parts & LINE_PARITY)
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR)) | p.parity;
  if (parts & LINE_STOP) t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSTOPB)) | p.stop;
}

std::string describe_line_parts(const LineParts& p, unsigned parts) {
  std::string text;
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : " or ") + part; };
  if (parts & LINE_SIZE) add(std::to_string(data_bits_of(p.size)) + " data bits");
  if (parts & LINE_PARITY) add(parity_name(p.parity));
  if (parts & LINE_STOP) add(p.stop ? "2 stop bits" : "1 stop bit");
  return text;
}

std::string short_line_form(const LineParts& p) {
  const char* name = parity_name(p.parity);
  // 7 data bits, even parity and one stop bit give 7E1; mark and space give M and S.
  const char letter = name[0] == 'n' ? 'N' : static_cast<char>(std::toupper(name[0]));
  return std::to_string(data_bits_of(p.size)) + letter + (p.stop ? "2" : "1");
}
