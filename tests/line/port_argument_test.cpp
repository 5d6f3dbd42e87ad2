// The command line's port argument.
#include "line/port_argument.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/param_name.hpp"

namespace {

// Feeds port arguments of the form name:rate,parity,data,stop to parse_port_spec and compares its
// result code and fields with tables. Code 0 means accepted; 1 to 5 tell which field was refused:
// name, rate, parity, data bits or stop bits. One parameterised test serves several tables, and a
// second one hands a refused argument and its code on to describe_rejected_field to check the
// message. The parser upper-cases its input in place, so it must be given writable text, and the
// message is made from that same buffer after the parse.
struct SpecCase {
  const char* port_arg;
  USHORT result;
  const char* name = "";  // when accepted
  // A refused case lists only its argument and code; the defaults from the name on fill the rest
  // and are not compared.
  ULONG rate = 0;
  char parity = 0;
  SHORT data = 0, stop = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SpecCase. A failing case then shows its argument instead of the raw bytes of the struct.
void PrintTo(const SpecCase& c, std::ostream* os) {
  *os << '"' << c.port_arg << '"';
}

// Has no state of its own: it ties the test body below to the tables, so new cases need only a row
// or another instantiation.
class PortSpecTable : public ::testing::TestWithParam<SpecCase> {};

TEST_P(PortSpecTable, ResultAndFields) {
  const SpecCase& c = GetParam();
  // A copy, because the table's text is a string literal and the parser writes to what it gets.
  std::string text = c.port_arg;
  PortSpec s{};
  const USHORT rc = parse_port_spec(text.data(), s.device_name, &s.bit_rate, &s.parity,
                                    &s.data_bits, &s.stop_bits);
  EXPECT_EQ(rc, c.result) << c.port_arg;
  // After a refusal the fields are not looked at, so these tests promise nothing about what the
  // parser leaves in them.
  if (rc == 0) {
    EXPECT_STREQ(s.device_name, c.name);
    EXPECT_EQ(s.bit_rate, c.rate);
    EXPECT_EQ(s.parity, c.parity);
    EXPECT_EQ(s.data_bits, c.data);
    EXPECT_EQ(s.stop_bits, c.stop);
  }
}

// In the parity, data and stop fields the last character counts: NONE gives E, EVEN gives N, ODD
// ends in D and is refused, 18 and 21 give 8 and 1, and 1.5 fails on its 5. A blank before the
// comma therefore spoils a field. The rate may have leading blanks, a plus sign, leading zeros or
// a letter behind it, but no more than 7 characters in all. A rate alone takes N, 8, 1, while a
// rate and parity without data bits give 4. A fifth field is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, PortSpecTable,
    ::testing::Values(SpecCase{"COM1:9600,N,8,1", 0, "COM1", 9600, 'N', 8, 1},
                      SpecCase{"com2:19200,e,7,2", 0, "COM2", 19200, 'E', 7, 2},
                      SpecCase{"pts/3:300,m,5,1", 0, "PTS/3", 300, 'M', 5, 1}, SpecCase{"COM1", 2},
                      SpecCase{"COM1:", 2}, SpecCase{"COM1:9600", 0, "COM1", 9600, 'N', 8, 1},
                      SpecCase{"COM1:9600,N", 4}, SpecCase{"COM1:9600,N,8", 5},
                      SpecCase{":9600,N,8,1", 1}, SpecCase{"ABCDEFGHI:9600,N,8,1", 1},
                      SpecCase{"ABCDEFGH:9600,N,8,1", 0, "ABCDEFGH", 9600, 'N', 8, 1},
                      SpecCase{"COM1:-9600,N,8,1", 2},
                      SpecCase{"COM1:+9600,N,8,1", 0, "COM1", 9600, 'N', 8, 1},
                      SpecCase{"COM1:09600,N,8,1", 0, "COM1", 9600, 'N', 8, 1},
                      SpecCase{"COM1:9600B,N,8,1", 0, "COM1", 9600, 'N', 8, 1},
                      SpecCase{"COM1: \t2400,N,8,1", 0, "COM1", 2400, 'N', 8, 1},
                      SpecCase{"COM1:00000000009600,N,8,1", 2},  // over 7 characters
                      SpecCase{"COM1:9600,NONE,8,1", 0, "COM1", 9600, 'E', 8, 1},
                      SpecCase{"COM1:9600,EVEN,8,1", 0, "COM1", 9600, 'N', 8, 1},
                      SpecCase{"COM1:9600,ODD,8,1", 3}, SpecCase{"COM1:9600,,8,1", 3},
                      SpecCase{"COM1:9600,N,18,21", 0, "COM1", 9600, 'N', 8, 1},
                      SpecCase{"COM1:9600,N,8,1.5", 5}, SpecCase{"COM1:9600,N,8 ,1", 4},
                      SpecCase{"COM1:9600,N,9,1", 4}, SpecCase{"COM1:9600,N,\xe8,1", 4},
                      SpecCase{"COM1:9600,N,8,", 5}, SpecCase{"COM1:9600,N,8,3", 5},
                      SpecCase{"COM1:9600,N,8,1,XYZ", 0, "COM1", 9600, 'N', 8, 1}),
    [](const auto& info) { return param_name(info.param.port_arg, info.index); });

// Rates beyond the classic six, and their rejected neighbours.
INSTANTIATE_TEST_SUITE_P(
    WideRates, PortSpecTable,
    ::testing::Values(SpecCase{"COM1:115200,N,8,1", 0, "COM1", 115200, 'N', 8, 1},
                      SpecCase{"ttyusb0:460800,n,8,1", 0, "TTYUSB0", 460800, 'N', 8, 1},
                      SpecCase{"COM1:1000000,N,8,1", 0, "COM1", 1000000, 'N', 8, 1},
                      SpecCase{"COM1:4000000,E,7,2", 0, "COM1", 4000000, 'E', 7, 2},
                      SpecCase{"COM1:115201,N,8,1", 0, "COM1", 115201, 'N', 8, 1},
                      SpecCase{"COM1:600,N,8,1", 0, "COM1", 600, 'N', 8, 1},
                      SpecCase{"COM1:110,N,8,1", 0, "COM1", 110, 'N', 8, 1},
                      SpecCase{"COM1:+57600b,N,8,1", 0, "COM1", 57600, 'N', 8, 1},
                      SpecCase{"COM1: 1000000,N,8,1", 2},  // longer than 7: refused, not cut
                      SpecCase{"COM1:1,N,8,1", 0, "COM1", 1, 'N', 8, 1},
                      SpecCase{"COM1:0,N,8,1", 2}, SpecCase{"COM1:-1,N,8,1", 2},
                      SpecCase{"COM1:-115200,N,8,1", 2}, SpecCase{"COM1:,N,8,1", 2},
                      SpecCase{"COM1:baud,N,8,1", 2}, SpecCase{"COM1:+,N,8,1", 2},
                      SpecCase{"COM1:115200baud,N,8,1", 2}),
    [](const auto& info) { return param_name(info.param.port_arg, info.index); });

// Names kept as given: paths keep their case and end at the last ':'.
INSTANTIATE_TEST_SUITE_P(
    Paths, PortSpecTable,
    ::testing::Values(
        SpecCase{"/dev/ttyUSB0:115200,n,8,1", 0, "/dev/ttyUSB0", 115200, 'N', 8, 1},
        SpecCase{"./myLink:9600,e,7,2", 0, "./myLink", 9600, 'E', 7, 2},
        SpecCase{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0:19200,N,8,1", 0,
                 "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", 19200, 'N', 8,
                 1},
        SpecCase{"/dev/odd:name:9600,N,8,1", 0, "/dev/odd:name", 9600, 'N', 8, 1},
        SpecCase{"/dev/ttyUSB0", 2}, SpecCase{"/:9600,N,8,1", 0, "/", 9600, 'N', 8, 1},
        SpecCase{"dev/ttyUSB0:9600,N,8,1", 1},  // not a path: a name of 11 characters
        SpecCase{"../ttyS0:9600,N,8,1", 0, "../TTYS0", 9600, 'N', 8, 1},  // a name, not a path
        SpecCase{".:9600,N,8,1", 0, ".", 9600, 'N', 8, 1}),
    [](const auto& info) { return param_name(info.param.port_arg, info.index); });

TEST(PortSpec, APathUpToTheLimitIsTakenOneMoreIsNot) {
  // The slash counts towards the limit, so this path is exactly DEVICE_PATH_MAX characters long.
  std::string path = "/" + std::string(DEVICE_PATH_MAX - 1, 'd');
  std::string text = path + ":9600,N,8,1";
  static PortSpec s;
  EXPECT_EQ(parse_port_spec(text.data(), s.device_name, &s.bit_rate, &s.parity, &s.data_bits,
                            &s.stop_bits),
            0);
  // The whole path must arrive, so a name that was cut short but accepted would fail here.
  EXPECT_EQ(std::string(s.device_name), path);
  // One d more than the limit, with the same valid settings behind it, so only the length can
  // cause the 1. The text is built afresh from path instead of being edited after the first parse.
  text = path + "d:9600,N,8,1";
  EXPECT_EQ(parse_port_spec(text.data(), s.device_name, &s.bit_rate, &s.parity, &s.data_bits,
                            &s.stop_bits),
            1);
}

TEST(PortSpec, APathKeepsItsCaseAndOnlyTheSettingsAreUpperCased) {
  // An array and not a pointer to a literal, since the parser changes the text.
  char text[] = "/dev/serial/by-id/usb-Ab:115200,e,7,2";
  PortSpec s{};
  ASSERT_EQ(
      parse_port_spec(text, s.device_name, &s.bit_rate, &s.parity, &s.data_bits, &s.stop_bits), 0);
  // Only the e became E. The colon and commas are still in place as well: the parser puts no
  // terminators into the argument, so its fields can be found again afterwards.
  EXPECT_STREQ(text, "/dev/serial/by-id/usb-Ab:115200,E,7,2");
}

// The reason is the complete message: the field's name, a colon, and then the field's text or the
// word missing.
struct RejectCase {
  const char* port_arg;
  const char* reason;
};

void PrintTo(const RejectCase& c, std::ostream* os) {
  *os << '"' << c.port_arg << '"';
}

class RejectedField : public ::testing::TestWithParam<RejectCase> {};

// Runs the two steps in the order the message needs: the parse gives the code, and the code
// selects the field to quote from the text. For com1:9600,x,8,1 the parse returns 3, and the third
// field is quoted as parity: X.
TEST_P(RejectedField, IsNamedWithItsText) {
  std::string text = GetParam().port_arg;
  static PortSpec s;
  const USHORT rc = parse_port_spec(text.data(), s.device_name, &s.bit_rate, &s.parity,
                                    &s.data_bits, &s.stop_bits);
  // Code 0 stands for no field, so a row that is accepted by mistake stops here and is never
  // described.
  ASSERT_NE(rc, 0);
  // The message is built in the caller's buffer, whose size goes along with it; the buffer has to
  // live until the comparison is done.
  char reason[160];
  // The text is passed as the parse left it, which is why a parity typed as x is reported as X.
  EXPECT_STREQ(describe_rejected_field(text.data(), rc, reason, sizeof reason), GetParam().reason);
}

// A field is quoted in full, not just the character that was judged: 1.5 is shown, although its 5
// was the cause. An empty field and one that is not there at all both read as missing. A name that
// is too long also gets its limit in brackets. In /dev/a:b:0 the path runs to the last colon, so
// the rate quoted is 0 and not b:0.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedField,
    ::testing::Values(
        RejectCase{"COM1:0,N,8,1", "bit rate: 0"}, RejectCase{"COM1:-1,N,8,1", "bit rate: -1"},
        RejectCase{"COM1:,N,8,1", "bit rate: missing"}, RejectCase{"COM1", "bit rate: missing"},
        RejectCase{"com1:9600,x,8,1", "parity: X"}, RejectCase{"COM1:9600,N", "data bits: missing"},
        RejectCase{"COM1:9600,N,9,1", "data bits: 9"},
        RejectCase{"COM1:9600,N,8,1.5", "stop bits: 1.5"},
        RejectCase{":9600,N,8,1", "port name: missing"},
        RejectCase{"ABCDEFGHI:9600,N,8,1", "port name: ABCDEFGHI (longer than 8 characters)"},
        RejectCase{"/dev/a:b:0,N,8,1", "bit rate: 0"}),
    [](const auto& info) { return param_name(info.param.port_arg, info.index); });

// A plain name is upper-cased together with the settings, unlike a path, which keeps its case.
TEST(PortSpec, UpperCasesTheArgumentInPlace) {
  char text[] = "com2:19200,e,7,2";
  PortSpec s{};
  ASSERT_EQ(
      parse_port_spec(text, s.device_name, &s.bit_rate, &s.parity, &s.data_bits, &s.stop_bits), 0);
  EXPECT_STREQ(text, "COM2:19200,E,7,2");
}

}  // namespace

// Network names keep their case and length; the settings follow the last ':'.
INSTANTIATE_TEST_SUITE_P(
    NetworkNames, PortSpecTable,
    ::testing::Values(
        SpecCase{"rfc2217://Console-Host:2217:9600,e,7,2", 0, "rfc2217://Console-Host:2217", 9600,
                 'E', 7, 2},
        SpecCase{"tcp://[fe80::1]:7000:19200,N,8,1", 0, "tcp://[fe80::1]:7000", 19200, 'N', 8, 1},
        SpecCase{"rfc2217://a-rather-long-host-name.example.org:2217:300,s,5,1", 0,
                 "rfc2217://a-rather-long-host-name.example.org:2217", 300, 'S', 5, 1},
        SpecCase{"rfc2217://host:2217", 3},  // no settings: 2217 is read as the rate
        // A rate alone after the port number takes N, 8, 1.
        SpecCase{"tcp://[fe80::1]:7000:19200", 0, "tcp://[fe80::1]:7000", 19200, 'N', 8, 1},
        SpecCase{"tcp://host:7000:0,N,8,1", 2},
        // A port number is 1 to 65535; a service name is left to the lookup.
        SpecCase{"tcp://host:65535:9600,N,8,1", 0, "tcp://host:65535", 9600, 'N', 8, 1},
        SpecCase{"rfc2217://host:telnet:9600,N,8,1", 0, "rfc2217://host:telnet", 9600, 'N', 8, 1},
        SpecCase{"tcp://127.0.0.1:99999:9600,N,8,1", 1}, SpecCase{"tcp://host:0:9600,N,8,1", 1},
        SpecCase{"tcp://[::1]:4294967297:9600,N,8,1", 1}),
    [](const auto& info) { return param_name(info.param.port_arg, info.index); });

TEST(PortSpec, ANetworkNameBeyondItsLimitIsRefused) {
  std::string text = "tcp://" + std::string(NET_NAME_MAX, 'h') + ":1:9600,N,8,1";
  PortSpec s{};
  EXPECT_EQ(1, parse_port_spec(text.data(), s.device_name, &s.bit_rate, &s.parity, &s.data_bits,
                               &s.stop_bits));
}
