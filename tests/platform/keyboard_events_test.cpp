// The keyboard thread's event queue beside the keys, on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/fake/fake_backend.hpp"
#include "platform/keyboard.hpp"

namespace {

using Kind = KeyboardInput::Kind;

// What the keyboard thread's waits take, one word each, until one times out.
std::string taken() {
  std::string words;
  for (;;) {
    const KeyboardInput in = next_keyboard_input(Millis(0));
    if (in.kind == Kind::timed_out || in.kind == Kind::failed) return words;
    if (!words.empty()) words += ' ';
    if (in.kind == Kind::key) words += std::string("key:") + static_cast<char>(in.key.chChar);
    if (in.kind == Kind::event) {
      static const char* const NAMES[] = {"zmodem", "lost", "script"};
      words += NAMES[static_cast<int>(in.event)];
    }
  }
}

// Events come before keys, each kind once however often it was posted, and
// no other key reader in between (a window, the Esc poll) takes one.
TEST(KeyboardEvents, EventsComeFirstOnceEachAndNoKeyReaderSwallowsThem) {
  struct Case {
    const char* name;
    std::vector<KeyboardEvent> posted;
    const char* typed;
    bool window_reads;  // a window reads one key before the keyboard thread waits
    const char* want;
  };
  const Case cases[] = {
      {"a start alone", {KeyboardEvent::zmodem_start}, "", false, "zmodem"},
      {"asked twice",
       {KeyboardEvent::zmodem_start, KeyboardEvent::zmodem_start},
       "",
       false,
       "zmodem"},
      {"before a key", {KeyboardEvent::port_lost}, "a", false, "lost key:a"},
      {"a window reads keys meanwhile", {KeyboardEvent::zmodem_start}, "ab", true, "zmodem key:b"},
      {"three kinds, in the order of their kinds",
       {KeyboardEvent::script_stopped, KeyboardEvent::port_lost, KeyboardEvent::zmodem_start},
       "x",
       false,
       "zmodem lost script key:x"},
      {"the Esc poll finds no key", {KeyboardEvent::script_stopped}, "", true, "script"},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    for (const KeyboardEvent ev : c.posted) post_keyboard_event(ev);
    p.fake.type_text(c.typed);
    if (c.window_reads) {
      const auto key = read_key(KeyWait::no_wait);
      EXPECT_EQ(key.has_value(), c.typed[0] != '\0') << c.name;
      if (key) {
        EXPECT_EQ(key->chChar, c.typed[0]) << c.name;
      }
    }
    EXPECT_EQ(taken(), c.want) << c.name;
  }
}

// A post from another thread (here an action of the virtual clock) ends the
// keyboard thread's wait when it comes, not at the wait's limit.
TEST(KeyboardEvents, APostEndsAWaitAtItsTimeOnTheVirtualClock) {
  FakePlatform p;
  p.fake.at_time(700, [] { post_keyboard_event(KeyboardEvent::script_stopped); });
  const KeyboardInput in = next_keyboard_input(Millis(5000));
  EXPECT_EQ(in.kind, Kind::event);
  EXPECT_EQ(in.event, KeyboardEvent::script_stopped);
  EXPECT_EQ(p.fake.now, 700u);
  EXPECT_EQ(next_keyboard_input(Millis(300)).kind, Kind::timed_out);
  EXPECT_EQ(p.fake.now, 1000u);
}

}  // namespace
