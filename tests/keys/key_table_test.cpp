#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "keys/command_prefix.hpp"
#include "keys/help_command.hpp"
#include "keys/key_help.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"

// Two rows answering to one key or one prefix letter would leave one of them
// unreachable: the table is searched first row first.
TEST(KeyTable, EveryCommandHasKeysOfItsOwn) {
  std::set<int> alt_scans;
  std::set<char> letters;
  for (int i = 0; i < KEY_TABLE_COUNT; ++i) {
    const KeyCommand& c = KEY_TABLE[i];
    if (c.run == nullptr) continue;
    if (c.alt_scan != 0) {
      EXPECT_TRUE(alt_scans.insert(c.alt_scan).second) << c.key;
      KBDKEYINFO k{};
      k.chScan = c.alt_scan;
      EXPECT_EQ(find_command_key(k), &c) << c.key;
    }
    if (c.letter != 0) {
      EXPECT_TRUE(letters.insert(c.letter).second) << c.key;
      EXPECT_EQ(find_command_letter(c.letter), &c) << c.key;
      EXPECT_EQ(find_command_letter(static_cast<char>(c.letter | 0x20)), &c) << c.key;
    }
    for (const KeyCode& also : c.also) {
      if (also.scan == 0) continue;
      KBDKEYINFO k{};
      k.chChar = also.ch == EXTENDED ? 0xE0 : also.ch;
      k.chScan = also.scan;
      EXPECT_EQ(find_command_key(k), &c) << c.key;
    }
    EXPECT_TRUE(c.alt_scan != 0 || c.also[0].scan != 0) << c.key << " has no key";
  }
  KBDKEYINFO plain{};
  plain.chChar = 'x';
  plain.chScan = 0x2D;  // x: the scan code of Alt-X, but a character
  EXPECT_EQ(find_command_key(plain), nullptr);
  EXPECT_EQ(find_command_letter('?'), nullptr);
}

// The Alt-H window has room for a fixed number of lines: every row's line must
// be in it, with and without the command prefix, and the window must fit on a
// terminal of 24 rows.
TEST(KeyTable, TheHelpWindowShowsEveryLineWhole) {
  for (const char* prefix : {"", "C-a"}) {
    FakePlatform p;
    command_prefix_key = 0;
    if (*prefix) {
      ASSERT_TRUE(take_command_key_option(prefix));
    }
    std::string all;
    int first = -1, last = -1;
    p.fake.on_key_wait = [&] {
      for (int r = 0; r < SCREEN_ROWS; ++r) {
        const std::string row = screen_row_text(r);
        all += row + "\n";
        if (row.find('\xCD') != std::string::npos) (first < 0 ? first : last) = r;
      }
      p.fake.type_key(' ', 0x39);
      p.fake.on_key_wait = nullptr;
    };
    help_command();
    for (int i = 0; i < KEY_TABLE_COUNT; ++i) {
      const KeyCommand& c = KEY_TABLE[i];
      if (c.brief == nullptr) continue;
      char key[16];
      command_key_label(c, key, sizeof key);
      EXPECT_NE(all.find(std::string(key) + " "), std::string::npos) << prefix << " " << c.key;
      EXPECT_NE(all.find(c.brief), std::string::npos) << prefix << " " << c.key;
    }
    EXPECT_NE(all.find("Press any key to close"), std::string::npos) << all;
    if (*prefix) {
      EXPECT_NE(all.find("Ctrl-A twice sends Ctrl-A"), std::string::npos) << all;
    }
    ASSERT_GE(first, 0) << all;
    ASSERT_GT(last, first) << all;
    EXPECT_LE(last - first + 1, SCREEN_ROWS - 1) << all;
    // Every line stays inside the frame: both sides stand whole on every row.
    std::vector<std::string> rows;
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
      rows.push_back(all.substr(at, end - at));
    const std::size_t left = rows[first].find('\xC9'), right = rows[first].find('\xBB');
    ASSERT_NE(left, std::string::npos) << all;
    ASSERT_NE(right, std::string::npos) << all;
    for (int r = first + 1; r < last; ++r) {
      EXPECT_EQ(rows[r][left], '\xBA') << prefix << " row " << r << ": " << rows[r];
      EXPECT_EQ(rows[r][right], '\xBA') << prefix << " row " << r << ": " << rows[r];
    }
  }
  command_prefix_key = 0;
}
