// The field editor's keys in each mode, its drawing and its cursor shapes.
#include "ui/field_editor.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Stands in the character's place for the cursor and editing keys, so the scan code alone tells
// them apart. ALT_X and F1 below have 0 there instead.
constexpr UCHAR X = 0xE0;  // extended
struct K {
  UCHAR ch, scan;
};
// Each pair is character, then scan code. HIGH is a character above 7-bit ASCII with no scan code;
// the ignored_keys case expects the editor to pass over it.
const K ENTER{13, 0x1C}, ESC{27, 1}, BS{8, 0x0E}, HOME{X, 0x47}, UP{X, 0x48}, LEFT{X, 0x4B},
    RIGHT{X, 0x4D}, END{X, 0x4F}, DOWN{X, 0x50}, INS{X, 0x52}, DEL{X, 0x53}, CEND{X, 0x75},
    TAB{9, 0x0F}, ALT_X{0, 0x2D}, HIGH{0x82, 0}, F1{0, 0x3B};

// The cast is needed because braces refuse the narrowing from char to UCHAR.
K ch(char c) {
  return K{static_cast<UCHAR>(c), 0};
}

struct EditCase {
  const char* name;
  std::string start;
  USHORT width;
  // The table uses 0 for a plain field, 1 for a form's field, where Up and Down end the edit, and
  // 2 for display, which reads no key.
  USHORT mode;
  std::vector<K> keys;
  std::string text;
  // 0 after Enter or in display mode, 27 after Esc, -1 after Up and 1 after Down.
  SHORT result;
  int cursor_col;  // screen column after the edit (field at column 10)
};

class Editor : public ::testing::TestWithParam<EditCase> {};

// The whole script is queued before the call, so a case's keys must include the one that ends the
// edit; running out of keys throws FakeScriptEnd.
TEST_P(Editor, Keys) {
  const EditCase& c = GetParam();
  FakePlatform p;
  for (const K& k : c.keys) p.fake.type_key(k.ch, k.scan);
  // The buffer is exactly width + 1 bytes, guarded on both sides.
  std::vector<char> mem(c.width + 1 + 16, '#');
  // For width 3, mem has 20 bytes: guards at 0 to 7, the buffer at 8 to 11 and guards at 12 to 19.
  char* buf = mem.data() + 8;
  // A start longer than the width is copied without its terminator: "abcdefgh" at width 4 leaves
  // "abcde" in the five bytes. The editor must cut that to "abcd" itself and not look for an end
  // beyond the buffer.
  std::memcpy(buf, c.start.c_str(), std::min<std::size_t>(c.start.size() + 1, c.width + 1));
  const SHORT r = edit_field("Q: ", buf, 5, 2, 5, 10, c.width, c.mode, 0x3E);
  EXPECT_EQ(r, c.result);
  EXPECT_EQ(std::string(buf), c.text);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(mem[i], '#');
    EXPECT_EQ(mem[8 + c.width + 1 + i], '#');
  }
  auto [row, col, wrap] = console_cursor();
  (void)wrap;
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, c.cursor_col);
  // An edit that ended on an earlier key than the case means would leave the rest here, even if
  // text and result happened to match.
  EXPECT_TRUE(p.fake.keys.empty()) << "keys left unread";
}

std::vector<K> chars(const std::string& s) {
  std::vector<K> v;
  for (char c : s) v.push_back(ch(c));
  return v;
}
std::vector<K> operator+(std::vector<K> a, const std::vector<K>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Typing replaces from the first character on: "no" over "Yes" gives "nos" with the cursor at 10 +
// 2 = 12. After Ins it pushes the text right while there is room: at width 5, "abcd" takes X to
// become "Xabcd", and Y is dropped without moving the cursor from 11. In a plain field the first
// Esc empties the text and a second one, on the empty field, ends with 27; in a form one Esc ends
// and keeps the text. Enter trims trailing blanks, display mode does not.
INSTANTIATE_TEST_SUITE_P(
    Table, Editor,
    ::testing::Values(
        EditCase{"enter_keeps_text", "Yes", 3, 0, {ENTER}, "Yes", 0, 10},
        EditCase{"overtype_from_start", "Yes", 3, 0, chars("no") + std::vector<K>{ENTER}, "nos", 0,
                 12},
        EditCase{"plain_esc_empties_then_ends", "abc", 10, 0, {ESC, ESC}, "", 27, 10},
        EditCase{"plain_esc_then_typing", "abc", 10, 0, {ESC, ch('z'), ENTER}, "z", 0, 11},
        EditCase{"form_esc_keeps_text", "abc", 10, 1, {RIGHT, ch('X'), ESC}, "aXc", 27, 12},
        EditCase{"form_up_down", "abc", 10, 1, {UP}, "abc", -1, 10},
        EditCase{"form_down", "abc", 10, 1, {END, DOWN}, "abc", 1, 13},
        EditCase{"plain_up_down_ignored", "abc", 10, 0, {UP, DOWN, ENTER}, "abc", 0, 10},
        EditCase{"left_bs_at_start_nothing", "abc", 10, 0, {LEFT, BS, ENTER}, "abc", 0, 10},
        EditCase{"right_stops_at_end", "ab", 10, 0, {RIGHT, RIGHT, RIGHT, ENTER}, "ab", 0, 12},
        EditCase{
            "del_and_ctrl_end_at_end_nothing", "ab", 10, 0, {END, DEL, CEND, ENTER}, "ab", 0, 12},
        EditCase{"backspace_removes_left", "abcd", 10, 0, {END, LEFT, BS, ENTER}, "abd", 0, 12},
        EditCase{"del_removes_at", "abcd", 10, 0, {RIGHT, DEL, ENTER}, "acd", 0, 11},
        EditCase{"ctrl_end_cuts", "abcdef", 10, 0, {RIGHT, RIGHT, CEND, ENTER}, "ab", 0, 12},
        EditCase{"home", "abc", 10, 0, {END, HOME, ch('Z'), ENTER}, "Zbc", 0, 11},
        EditCase{"end_of_full_text_is_past_field", "abcde", 5, 0, {END, ENTER}, "abcde", 0, 15},
        EditCase{"insert_in_middle", "abc", 10, 0, {RIGHT, INS, ch('X'), ENTER}, "aXbc", 0, 12},
        EditCase{"insert_full_drops", "abcde", 5, 0, {RIGHT, INS, ch('X'), ENTER}, "abcde", 0, 11},
        EditCase{"overtype_full_middle_replaces",
                 "abcde",
                 5,
                 0,
                 {RIGHT, ch('X'), ENTER},
                 "aXcde",
                 0,
                 12},
        EditCase{"overtype_at_width_drops", "abcde", 5, 0, {END, ch('X'), ENTER}, "abcde", 0, 15},
        EditCase{"width_one", "a", 1, 0, {ch('b'), ch('c'), ENTER}, "b", 0, 11},
        EditCase{"insert_one_short_takes_one",
                 "abcd",
                 5,
                 0,
                 {INS, ch('X'), ch('Y'), ENTER},
                 "Xabcd",
                 0,
                 11},
        EditCase{"append_in_overtype", "ab", 5, 0, {END, ch('c'), ENTER}, "abc", 0, 13},
        EditCase{"trailing_blanks_trimmed", "  ab  ", 10, 0, {ENTER}, "  ab", 0, 10},
        EditCase{"blanks_only_become_empty", "   ", 10, 0, {ENTER}, "", 0, 10},
        EditCase{"ignored_keys",
                 "ab",
                 10,
                 0,
                 {TAB, ALT_X, HIGH, F1, ch(0x7F), ch(1), ENTER},
                 "ab",
                 0,
                 10},
        EditCase{"long_text_cut_on_entry", "abcdefgh", 4, 0, {ENTER}, "abcd", 0, 10},
        EditCase{"display_mode_reads_no_key", "abcdefgh  ", 6, 2, {}, "abcdef", 0, 10},
        EditCase{"display_mode_keeps_blanks", "ab  ", 6, 2, {}, "ab  ", 0, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditorScreen, DrawsPromptAndABarOfWidthCells) {
  FakePlatform p;
  const UCHAR box = 0x1E;
  // Gives the row an attribute other than the field's, so that the checks below can tell which
  // cells the editor coloured.
  console_fill(5, 0, Cell::blank(Style::pc(box)), 40);
  char buf[11] = "hi";
  p.fake.type_key(13, 0x1C);
  edit_field("Name: ", buf, 5, 2, 5, 10, 10, EDIT_PLAIN, 0x3E);
  // From column 2: six cells of prompt, two untouched blanks at 8 and 9, then the ten cells of the
  // field, "hi" and eight blanks.
  EXPECT_EQ(screen_row_text(5).substr(2, 18), "Name:   hi        ");
  EXPECT_EQ(screen_attr(5, 2), box);  // the prompt takes the attributes there
  for (int c = 10; c < 20; ++c) EXPECT_EQ(screen_attr(5, c), 0x3E) << c;
  // Column 20 is the first one past the field (10 + 10).
  EXPECT_EQ(screen_attr(5, 20), box);
}

TEST(EditorScreen, InsertShapeAndEntryShapeBack) {
  FakePlatform p;
  const CursorShape shape{14, 15};
  console_set_cursor_shape(shape);
  char buf[6] = "ab";
  p.fake.type_key(X, 0x52);  // Ins
  p.fake.type_key('x', 0);
  // Look at the shape while insert is on: no more keys, so the editor waits.
  EXPECT_THROW(edit_field("", buf, 0, 0, 0, 0, 5, EDIT_PLAIN, 0x3E), FakeScriptEnd);
  // The throw left the insert shape in place, which is why the shape is set again before the next
  // call; otherwise that call would take {7, 15} as its entry shape.
  EXPECT_EQ(console_cursor_shape(), (CursorShape{7, 15}));
  console_set_cursor_shape(shape);
  p.fake.type_key(X, 0x52);
  p.fake.type_key(13, 0x1C);
  edit_field("", buf, 0, 0, 0, 0, 5, EDIT_PLAIN, 0x3E);
  EXPECT_EQ(console_cursor_shape().top, 14);  // entry shape back after Ins then Enter
  // The next call starts in overtype.
  p.fake.type_key('Z', 0);
  p.fake.type_key(13, 0x1C);
  edit_field("", buf, 0, 0, 0, 0, 5, EDIT_PLAIN, 0x3E);
  // The first call had already put x into the buffer, making "xab". Z replaces that x; had insert
  // mode lasted from the call before, the text would be "Zxab".
  EXPECT_STREQ(buf, "Zab");
}

// A file-name field holds more than it shows: it scrolls sideways so the cursor
// stays on its cells, up to its capacity.
struct ScrollCase {
  const char* name;
  std::string start;
  // Counts characters without the terminator, so the buffer has one byte more.
  std::size_t capacity;
  std::vector<K> keys;  // Enter follows
  std::string text;
  std::string shown;  // the field's 5 cells afterwards
  int cursor_col;     // field at column 10
};

TEST(NameField, ScrollsOverATextLongerThanTheField) {
  // The cursor may stand after the last character, and that place needs a cell too. After ten
  // typed letters it is at index 10 in the last cell, so the view starts at 10 - 4 = 6 and shows
  // "ghij" and a blank. Five times Left from there reaches index 5, one before the view, which
  // moves back to show "fghij" with the cursor at column 10. Six times Right from the start
  // reaches index 6 and shows "cdefg" from index 2.
  const ScrollCase cases[] = {
      {"typed_past_the_width", "", 20, chars("abcdefghij"), "abcdefghij", "ghij ", 14},
      {"home_shows_the_start", "", 20, chars("abcdefghij") + std::vector<K>{HOME}, "abcdefghij",
       "abcde", 10},
      {"left_scrolls_back",
       "abcdefghij",
       20,
       {END, LEFT, LEFT, LEFT, LEFT, LEFT},
       "abcdefghij",
       "fghij",
       10},
      {"right_scrolls_on",
       "abcdefghij",
       20,
       {RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT},
       "abcdefghij",
       "cdefg",
       14},
      {"capacity_drops_the_rest", "", 8, chars("abcdefghij"), "abcdefgh", "efgh ", 14},
      {"insert_up_to_capacity", "abcdefg", 8, {INS, ch('X'), ch('Y')}, "Xabcdefg", "Xabcd", 11},
      {"deleting_brings_the_start_back",
       "abcdefghij",
       20,
       {END, BS, BS, BS, BS, BS, BS},
       "abcd",
       "abcd ",
       14},
      {"esc_empties_it", "abcdefghij", 20, {END, ESC}, "", "     ", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    for (const K& k : c.keys) p.fake.type_key(k.ch, k.scan);
    p.fake.type_key(ENTER.ch, ENTER.scan);
    std::vector<char> mem(c.capacity + 1 + 16, '#');
    char* buf = mem.data() + 8;
    // Copied uncut, unlike in the Editor test, so a case's start must not be longer than its
    // capacity.
    std::memcpy(buf, c.start.c_str(), c.start.size() + 1);
    EXPECT_EQ(edit_file_name("Q: ", buf, c.capacity, 5, 2, 5, 10, 5, 0x3E, NameWords::one), 0);
    EXPECT_EQ(std::string(buf), c.text);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(mem[i], '#');
      EXPECT_EQ(mem[8 + c.capacity + 1 + i], '#');
    }
    EXPECT_EQ(screen_row_text(5).substr(10, 5), c.shown);
    EXPECT_EQ(screen_attr(5, 15), 0x07) << "the field stays 5 cells wide";
    auto [row, col, wrap] = console_cursor();
    (void)wrap;
    EXPECT_EQ(col, c.cursor_col);
  }
}

// Tab completes the name at the cursor from the names on disk, quoted as the
// prompt's words read them back (the blank after a whole name goes with the
// trailing blanks at Enter).
TEST(NameField, TabCompletesFileAndDirectoryNames) {
  TempDir dir;
  std::filesystem::create_directory(dir.path("my dir"));
  for (const char* f : {"alpha.txt", "beta file.bin", ".hidden", "it's", "my dir/inner.txt"})
    dir.write(f, "x");
  // Shares "alp" with alpha.txt: Tab after "al" can add just the p, and a second Tab adds nothing.
  // "alpi" fits this directory alone.
  std::filesystem::create_directory(dir.path("alpine"));
  // The cases type relative names, which are looked up from here.
  dir.enter();
  struct Case {
    const char* name;
    // With one, the whole field is a single name and a blank is part of it. With several, blanks
    // part the words, so a completed name is escaped or quoted in the style the word began with.
    // Single quotes cannot hold an apostrophe: 'it becomes 'it'\''s', closing the quotes, escaping
    // the apostrophe and opening them again.
    NameWords words;
    std::vector<K> keys;  // Enter follows
    std::string text;
    // The case with 6 has no room for the 13 characters of "beta file.bin", and the typed "be"
    // must stay as it was, not take a part of the name.
    std::size_t capacity = 64;
  } cases[] = {
      {"one_name_keeps_its_blank", NameWords::one, chars("be") + std::vector<K>{TAB},
       "beta file.bin"},
      {"a_word_escapes_its_blank", NameWords::several, chars("be") + std::vector<K>{TAB},
       "beta\\ file.bin"},
      {"a_quoted_word_is_closed", NameWords::several, chars("\"be") + std::vector<K>{TAB},
       "\"beta file.bin\""},
      {"common_beginning_only", NameWords::one, chars("al") + std::vector<K>{TAB, TAB}, "alp"},
      {"a_directory_takes_a_slash", NameWords::several, chars("alpi") + std::vector<K>{TAB},
       "alpine/"},
      {"inside_a_directory", NameWords::several, chars("my\\ d") + std::vector<K>{TAB, TAB},
       "my\\ dir/inner.txt"},
      {"second_word", NameWords::several, chars("alpha.txt i") + std::vector<K>{TAB},
       "alpha.txt it\\'s"},
      {"apostrophe_in_single_quotes", NameWords::several, chars("'it") + std::vector<K>{TAB},
       "'it'\\''s'"},
      {"hidden_names_only_after_a_dot", NameWords::one, chars(".h") + std::vector<K>{TAB},
       ".hidden"},
      {"nothing_common", NameWords::one, {TAB}, ""},
      {"no_match", NameWords::several, chars("zz") + std::vector<K>{TAB}, "zz"},
      {"text_after_the_cursor_stays", NameWords::several,
       chars("be x") + std::vector<K>{LEFT, LEFT, TAB}, "beta\\ file.bin x"},
      {"too_long_for_the_capacity", NameWords::one, chars("be") + std::vector<K>{TAB}, "be", 6},
      {"an_absolute_path", NameWords::one, chars(dir.path("my d")) + std::vector<K>{TAB},
       dir.path("my dir") + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    for (const K& k : c.keys) p.fake.type_key(k.ch, k.scan);
    p.fake.type_key(ENTER.ch, ENTER.scan);
    // Zero-filled, so the edit starts from an empty text.
    std::vector<char> buf(c.capacity + 1, '\0');
    EXPECT_EQ(edit_file_name("Q: ", buf.data(), c.capacity, 5, 2, 5, 10, 20, 0x3E, c.words), 0);
    EXPECT_EQ(std::string(buf.data()), c.text);
  }
}

bool cursor_drawn() {
  bool shown = false;
  with_screen([&](ScreenModel& m) { shown = m.cursor_shown(); });
  return shown;
}

// A host that hid its cursor must not hide the prompt's; after the edit the
// host's own choice, also one it made meanwhile, is back.
TEST(EditorCursor, ShownWhileEditingEvenWhenTheHostHidIt) {
  // The sequences are the terminal's show (?25h) and hide (?25l) cursor. With nothing received,
  // the hiding from before the edit must hold again afterwards.
  struct Case {
    const char* during;  // received while the field is edited
    bool after;
  } cases[] = {{"", false}, {"\x1b[?25h", true}, {"\x1b[?25l", false}};
  for (const auto& c : cases) {
    FakePlatform p;
    console_tty("\x1b[?25l");
    ASSERT_FALSE(cursor_drawn());
    bool seen = false, asked = false;
    // Runs when the editor waits for a key, the one moment at which the cursor can be looked at
    // during the edit. No key is queued beforehand, so the wait is sure to come; asked keeps a
    // further wait from feeding the host's text and Enter twice.
    p.fake.on_key_wait = [&] {
      if (asked) return;
      asked = true;
      console_tty(c.during);
      // Read after the host's text has been taken in, so the last case also proves that a hide
      // received during the edit leaves the prompt's cursor visible.
      seen = cursor_drawn();
      p.fake.type_key(13, 0x1C);
    };
    char buffer[8] = "abc";
    edit_field("Name: ", buffer, 5, 0, 5, 10, 5, EDIT_PLAIN, 0x3E);
    EXPECT_TRUE(seen) << c.during;
    EXPECT_EQ(cursor_drawn(), c.after) << c.during;
  }
}

}  // namespace
