// The settings form over the modem parameters.
#include "ui/settings_form.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modem/modem_params.hpp"
#include "modem/settings_command.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"

namespace {

constexpr UCHAR X = 0xE0;
struct K {
  UCHAR ch, scan;
};
const K ENTER{13, 0x1C}, ESC{27, 1}, UP{X, 0x48}, DOWN{X, 0x50}, END{X, 0x4F}, INS{X, 0x52};
K ch(char c) {
  return K{static_cast<UCHAR>(c), 0};
}

class Form : public ::testing::Test {
 protected:
  void SetUp() override { reset_params(); }
  void TearDown() override { reset_params(); }
  void type(const std::vector<K>& keys) {
    for (const K& k : keys) p_.fake.type_key(k.ch, k.scan);
  }
  std::vector<std::string> screen() {
    std::vector<std::string> s;
    s.reserve(25);
    for (int r = 0; r < 25; ++r) s.push_back(screen_row_text(r) + screen_row_attrs(r));
    return s;
  }
  FakePlatform p_;
};

TEST_F(Form, DrawsLabelsAndValuesAndComesBackWhole) {
  console_tty("\x1b[31mremote text\r\nmore");
  console_set_cursor(7, 9);
  const auto before = screen();
  bool looked = false;
  p_.fake.on_key_wait = [&] {
    looked = true;
    EXPECT_EQ(screen_char(0, 0), 0xC9);
    EXPECT_EQ(screen_attr(0, 0), 0x1E);
    EXPECT_EQ(screen_row_text(2).substr(5, 17), "Modem Init String");
    EXPECT_EQ(screen_attr(2, 5), 0x1E);
    EXPECT_EQ(screen_row_text(4).substr(27, 4), "ATDT");
    EXPECT_EQ(screen_row_text(22).substr(5, 16), "Failed message 6");
    EXPECT_EQ(screen_row_text(22).substr(27, 5), "ABORT");
    for (int c = 27; c < 67; ++c) EXPECT_EQ(screen_attr(12, c), 0x79) << c;
    EXPECT_EQ(screen_attr(12, 67), 0x1E);
    auto [row, col, wrap] = console_cursor();
    (void)wrap;
    EXPECT_EQ(row, 2);  // the edit starts on the first field's first cell
    EXPECT_EQ(col, 27);
    type({ESC});
  };
  settings_command();
  EXPECT_TRUE(looked);
  EXPECT_EQ(screen(), before);
  auto [row, col, wrap] = console_cursor();
  (void)wrap;
  EXPECT_EQ(row, 7);
  EXPECT_EQ(col, 9);
}

// Received text while the form is open goes to the terminal screen beneath it:
// the form stays whole, and after Esc the text is on the screen where the host
// put it, after what was there, the cursor following it.
TEST_F(Form, HostTextWhileOpenGoesBeneathTheForm) {
  console_tty("login: ");
  std::vector<std::string> form;
  int waits = 0;
  p_.fake.on_key_wait = [&] {
    if (++waits == 1) {
      form = screen();
      console_tty("hello\r\nworld");  // as the receive thread writes it
      for (int r = 0; r < 25; ++r) EXPECT_EQ(screen()[r], form[r]) << "row " << r;
      auto [row, col, wrap] = console_cursor();
      (void)wrap;
      EXPECT_EQ(row, 2);  // still the field's cursor
      EXPECT_EQ(col, 27);
      type({DOWN});
    } else {
      for (int r = 0; r < 25; ++r) EXPECT_EQ(screen()[r], form[r]) << "row " << r;
      type({ESC});
    }
  };
  settings_command();
  EXPECT_EQ(screen_row_text(0).substr(0, 13), "login: hello ");
  EXPECT_EQ(screen_row_text(1).substr(0, 6), "world ");
  auto [row, col, wrap] = console_cursor();
  (void)wrap;
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 5);
}

TEST_F(Form, MovesWithoutWrapAroundAndEscKeepsEdits) {
  // Up on the first field stays there; ten Downs reach the last; Enter there
  // stays; each landing types a letter at the start of the field.
  std::vector<K> keys = {UP, ch('a')};
  // Fields sit on every second row from 2 to 22, which makes eleven, so ten Downs go from the
  // first to the last.
  for (int i = 0; i < 10; ++i) keys.push_back(DOWN);
  keys.push_back(ch('z'));
  keys.push_back(ENTER);
  keys.push_back(ch('y'));
  keys.push_back(ESC);
  type(keys);
  settings_command();
  EXPECT_STREQ(modem_params[PARAM_INIT], "a");
  // Enter must put the cursor back at the start of the last field: without that, y would land
  // after z and give "zyORT".
  EXPECT_STREQ(modem_params[PARAM_FAILED_6], "yBORT");  // z then y overtyped the start
  EXPECT_STREQ(modem_params[PARAM_DIAL_PREFIX], "ATDT");
  EXPECT_STREQ(modem_params[PARAM_TIMEOUT_TEXT], "Time Out");  // not on the form
}

TEST_F(Form, EditingAFullValueNeverTouchesItsNeighbours) {
  for (const std::size_t len : {39u, 40u}) {
    for (const bool insert : {false, true}) {
      reset_params();
      std::memset(modem_params[PARAM_DIAL_SUFFIX], 'S', len);
      modem_params[PARAM_DIAL_SUFFIX][len] = '\0';
      char before[MODEM_PARAM_COUNT][MODEM_PARAM_LEN];
      std::memcpy(before, modem_params, sizeof before);
      std::vector<K> keys = {DOWN, DOWN, END};
      if (insert) keys.push_back(INS);
      for (int i = 0; i < 5; ++i) keys.push_back(ch('N'));
      keys.push_back(ESC);
      type(keys);
      settings_command();
      for (std::size_t k = 0; k < MODEM_PARAM_COUNT; ++k) {
        if (k == PARAM_DIAL_SUFFIX) continue;
        // Compares whole slots, so a stray byte behind a terminator is caught too, which a string
        // comparison would miss.
        EXPECT_EQ(std::memcmp(before[k], modem_params[k], MODEM_PARAM_LEN), 0) << k;
      }
      const std::string v = modem_params[PARAM_DIAL_SUFFIX];
      // At length 39 the first N takes the fortieth cell and the other four are dropped; at 40 all
      // five are dropped, with insert on or off.
      EXPECT_EQ(v, std::string(len, 'S') + (len == 39 ? "N" : "")) << len << insert;
    }
  }
}

TEST_F(Form, AnUnterminatedSlotIsCutTo40WhenDrawn) {
  std::memset(modem_params[PARAM_CONNECT_1], 'C', MODEM_PARAM_LEN);  // no terminator
  type({ESC});
  settings_command();
  // Building the string reads up to a terminator, so this holds only if the form wrote one at
  // index 40 of the slot.
  EXPECT_EQ(std::string(modem_params[PARAM_CONNECT_1]), std::string(40, 'C'));
  EXPECT_STREQ(modem_params[PARAM_CONNECT_2], "");
}

TEST_F(Form, ASecondRunStartsOnTheFirstFieldWithTheFirstRunsValues) {
  type({DOWN, DOWN, ch('X'), ESC});
  settings_command();
  EXPECT_STREQ(modem_params[PARAM_DIAL_SUFFIX], "X");
  type({ch('Q'), ESC});
  settings_command();
  // Q lands in the first field although the first run ended on the third, so the position is not
  // carried over while the values are.
  EXPECT_STREQ(modem_params[PARAM_INIT], "Q");
  EXPECT_STREQ(modem_params[PARAM_DIAL_SUFFIX], "X");
}

}  // namespace
