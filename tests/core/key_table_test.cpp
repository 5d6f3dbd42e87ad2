#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/key_help.hpp"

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
