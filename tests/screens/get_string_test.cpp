// The name entry, from the keyboard and from the handheld's controls.
#include "pad.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// The row handed to get_string; the picture tests draw their expected text at this same y, and
// always centred on x 160.
const int Y = 120;

// A key as type_key wants it: the scancode and the character code, which type_key packs as
// (scancode << 8) | (c & 0xff).
struct Key {
  int scancode, c;
};
const Key ENTER = {KEY_ENTER, 13};
const Key BACKSPACE = {KEY_BACKSPACE, 8};

Key ch(char c) {
  // Letters of either case map to KEY_A..KEY_Z and every other character, digits and punctuation
  // included, to KEY_SPACE. The character code still carries the real character, so ch('!') is
  // {KEY_SPACE, '!'}, and the cases that expect "!" in the name show the entry going by the
  // character.
  int scancode = c >= 'a' && c <= 'z' ? KEY_A + (c - 'a') : c >= 'A' && c <= 'Z' ? KEY_A + (c - 'A') : KEY_SPACE;
  // Casting through unsigned char keeps characters above 127 from turning into negative codes.
  return {scancode, (unsigned char)c};
}

// One Key per character, in order; an empty string gives an empty list.
std::vector<Key> text(const char *s) {
  std::vector<Key> keys;
  for (; *s; s++)
    keys.push_back(ch(*s));
  return keys;
}

// Both overloads take the left list by value, so a chain like text("ab") + BACKSPACE + ch('c')
// builds a new list at each step and leaves its operands alone.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<Key> operator+(std::vector<Key> a, Key k) {
  a.push_back(k);
  return a;
}

// One pass of the handheld's controls: the letters U D L R for the stick,
// b x s for the buttons B, X and Start.
void set_pad(const std::string &held) {
  // Each pass first lets everything go, so a control missing from held counts as released. This is
  // how an "" entry between two "b" entries makes two separate presses.
  release_all();
  if (held.find('U') != std::string::npos) set_stick(UP);
  if (held.find('D') != std::string::npos) set_stick(DOWN);
  if (held.find('L') != std::string::npos) set_stick(LEFT);
  if (held.find('R') != std::string::npos) set_stick(RIGHT);
  // The second argument of hold_button holds or releases, so every button is set on every pass.
  hold_button(PAD_B, held.find('b') != std::string::npos);
  hold_button(PAD_X, held.find('x') != std::string::npos);
  hold_button(PAD_START, held.find('s') != std::string::npos);
}

// For example, repeat(30, "b") keeps B held for 30 passes in a row.
std::vector<std::string> repeat(int n, const std::string &held) { return std::vector<std::string>(n, held); }
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class NameEntry : public ::testing::Test {
protected:
  // The name buffer is longer than any max the tests pass and is filled with 0x55, so
  // expect_untouched_from can find any byte written past the limit.
  char name[40];
  // Stays -1 until get_string returns; the tests expect 0 after a confirm and 1 when the entry
  // gives up.
  int result = -1;
  std::vector<std::string> shown;  // the buffer as each pass presented it

  void SetUp() override {
    reset_screens();
    // The marker every test checks with expect_untouched_from; the looping tests call SetUp again
    // so each case starts from it.
    memset(name, 0x55, sizeof name);
    clear_to_color(swap_screen, 7);
  }
  // Lets every control go, so nothing held carries into the next test.
  void TearDown() override { release_all(); }

  // Runs the entry; pass n sees keys[n] typed (all at pass 1 when
  // at_once) and the controls of pad[n] held, those of before held as it
  // begins. Every pass is one tick.
  void run(const std::vector<Key> &keys, const std::vector<std::string> &pad = {}, int max = 16,
           bool at_once = false, int x = 0, const std::string &before = "") {
    // The controls in before are already held as get_string starts;
    // ControlsHeldAsTheEntryBeginsCountOnlyOnceLetGo relies on this.
    set_pad(before);
    // The recorder calls on_poll once a pass, numbering the passes from 1, so i = pass - 1 indexes
    // keys and pad.
    rec.on_poll = [&](int pass) {
      // Each pass adds one tick below, so a nonzero count here means the entry did not take up the
      // previous pass's tick before polling again.
      EXPECT_EQ(cycle_count, 0) << "pass " << pass;
      // This is the buffer before this pass's input, with the cursor or candidate in it; that is
      // why the first entry is "_".
      shown.push_back(name);
      size_t i = pass - 1;
      // With at_once, every key is typed into the buffer on pass 1, to check that the entry still
      // takes them one per pass.
      if (at_once && pass == 1)
        for (const Key &k : keys)
          type_key(k.scancode, k.c);
      if (!at_once && i < keys.size())
        type_key(keys[i].scancode, keys[i].c);
      // Past the end of pad nothing is held, so a case whose pad list runs out must end through
      // its keys.
      set_pad(i < pad.size() ? pad[i] : "");
      cycle_count++;
    };
    try {
      // Arguments used: max defaults to 16, the text is drawn at x and row Y, and the font is the
      // menu font.
      result = get_string(swap_screen, name, max, menu_font(), x, Y, -1);
    } catch (Runaway &) {
      FAIL() << "the entry did not end";
    }
  }

  void expect_untouched_from(int index) {
    // Checks every byte from index to the end of name against the marker.
    for (int i = index; i < (int)sizeof name; i++)
      ASSERT_EQ((unsigned char)name[i], 0x55) << "byte " << i;
  }
};

TEST_F(NameEntry, Keyboard) {
  struct Case {
    const char *what;
    std::vector<Key> keys;
    const char *want;
  } cases[] = {
      {"ENTER at once", {ENTER}, ""},
      {"BACKSPACE with nothing typed", {BACKSPACE, ch('a'), ENTER}, "a"},
      {"a b BACKSPACE c", text("ab") + BACKSPACE + ch('c') + ENTER, "ac"},
      {"space first and inside", text(" a b") + ENTER, " a b"},
      {"capitals, digits, ! and ?", text("Zx") + Key{KEY_1, '1'} + Key{KEY_0, '0'} + ch('!') + ch('?') + ENTER,
       "Zx10!?"},
      {"characters outside the alphabet",
       std::vector<Key>{{KEY_STOP, '.'}, {KEY_MINUS, '-'}, {KEY_E, 0xe9}, {KEY_F1, 0}, {KEY_LEFT, 0}} +
           ch('k') + ENTER,
       "k"},
      {"carriage return and backspace characters of other keys",
       text("ab") + Key{KEY_M, 13} + Key{KEY_H, 8} + Key{KEY_ENTER_PAD, 13} + ENTER, "ab"},
      {"the 15th character and later are ignored",
       text("abcdefghijklmnopq") + BACKSPACE + ch('Z') + ch('Y') + ENTER, "abcdefghijklmZ"},
  };
  // Worked example: with max 16 the name holds 14 characters, so "abcdefghijklmn" is kept and o,
  // p, q are dropped. BACKSPACE then removes 'n', 'Z' fits as the 14th character and 'Y' is
  // refused, giving "abcdefghijklmZ".
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    run(c.keys);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(name, c.want);
    // With max 16 the name, its cursor and its terminator stay inside the first 16 bytes.
    expect_untouched_from(16);
  }
}

TEST_F(NameEntry, KeysTypedAtOnceAreTakenOnePerPass) {
  run(text("abc") + ENTER, {}, 16, true);
  EXPECT_STREQ(name, "abc");
  // ENTER is taken on pass 4, so only four buffers are recorded, each one character longer than
  // the last.
  EXPECT_EQ(shown, (std::vector<std::string>{"_", "a_", "ab_", "abc_"}));
}

TEST_F(NameEntry, KeysPressedBeforeTheEntryAreDropped) {
  // This key sits in the buffer before the entry starts; the result "ok" shows it is thrown away.
  type_key(KEY_Q, 'q');
  run(text("ok") + ENTER);
  EXPECT_STREQ(name, "ok");
}

TEST_F(NameEntry, NothingIsWrittenBeyondTheSize) {
  for (int max : {2, 3, 8, 16}) {
    SCOPED_TRACE(max);
    SetUp();
    run(text("abcdefghijklmnopqrstuvwxyz") + ENTER, {}, max);
    // For each max the name holds max - 2 letters (for example 14 for 16), and nothing is written
    // from byte max onward.
    EXPECT_EQ((int)strlen(name), max - 2);
    expect_untouched_from(max);
  }
}

TEST_F(NameEntry, TheNameIsDrawnCentredOnTheRowOverTheCallersPicture) {
  // Something of the caller's own under the strip, to be kept.
  rectfill(swap_screen, 0, Y, 319, Y + 9, 3);
  BITMAP *before = create_bitmap(320, 240);
  blit(swap_screen, before, 0, 0, 0, 0, 320, 240);

  // The expected picture centres the text at 160 for both x values, so x does not move the text.
  for (int x : {0, 300}) {
    SCOPED_TRACE(x);
    blit(before, swap_screen, 0, 0, 0, 0, 320, 240);
    // "abc" with two BACKSPACEs leaves "a"; the picture must show no trace of the erased "bc".
    run(text("abc") + BACKSPACE + BACKSPACE + ENTER, {}, 16, false, x);

    // The last picture: the name and its cursor, nothing left of "bc".
    BITMAP *want = create_bitmap(320, 240);
    blit(before, want, 0, 0, 0, 0, 320, 240);
    textout_centre_ex(want, menu_font(), "a_", 160, Y, -1, 0);
    bool same = true;
    for (int j = 0; j < 240 && same; j++)
      same = memcmp(want->line[j], swap_screen->line[j], 320) == 0;
    EXPECT_TRUE(same);
    destroy_bitmap(want);
    // rec keeps its hooks and counts across the loop, so it is emptied before the next x.
    rec.clear();
  }
  destroy_bitmap(before);
}

TEST_F(NameEntry, MusicPolledAndTargetPresentedEveryPass) {
  // Three keys are taken one per pass, so the entry runs exactly three passes.
  run(text("hi") + ENTER);
  EXPECT_EQ(rec.polls, 3);
  EXPECT_EQ(rec.presents, 3);
  EXPECT_EQ(cycle_count, 1) << "only the tick of the last pass";
}

TEST_F(NameEntry, StickAndButtonsTypeAName) {
  struct Case {
    const char *what;
    std::vector<std::string> pad;
    const char *want;
  } cases[] = {
      {"up twice, take with right, down, take with B", {"U", "", "U", "", "R", "", "D", "b", "", "s"}, "cb"},
      {"down wraps to the end", {"D", "", "b", "", "s"}, "?"},
      {"up wraps to the start", {"D", "", "U", "", "R", "", "s"}, "a"},
      {"B before the stick takes the first letter", {"b", "", "b", "", "s"}, "aa"},
      {"the next candidate is the letter taken", {"U", "", "b", "", "U", "", "b", "", "s"}, "bc"},
      {"X erases", {"b", "", "U", "b", "", "x", "", "s"}, "a"},
      {"left erases", {"b", "", "b", "", "L", "", "s"}, "a"},
      {"erasing with nothing typed", {"x", "", "L", "", "b", "", "s"}, "a"},
      {"a held button acts once", repeat(30, "b") + repeat(1, "") + repeat(30, "x") + repeat(1, "") +
                                      repeat(30, "R") + repeat(1, "") + repeat(1, "s"),
       "a"},
      {"letters taken after an erase", {"b", "", "x", "", "U", "", "b", "", "s"}, "b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    run({}, c.pad);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(name, c.want);
    expect_untouched_from(16);
  }
}

TEST_F(NameEntry, UpAndDownRepeatAfterTwentyPassesEveryFive) {
  struct Case {
    int passes_held;
    int steps;
  } cases[] = {{1, 1}, {20, 1}, {21, 2}, {25, 2}, {26, 3}, {31, 4}, {41, 6}};
  // The 65 candidates in order; up walks forward from 'a' and down wraps to the end.
  const char *alphabet = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!?";
  for (const char *dir : {"U", "D"})
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(dir) + " held " + std::to_string(c.passes_held));
      SetUp();
      // After the hold, the controls are let go, then B takes the candidate and Start confirms.
      run({}, repeat(c.passes_held, dir) + std::vector<std::string>{"", "b", "", "s"});
      // For example, D held for 1 pass gives index 64, the '?' at the end of the alphabet.
      int index = *dir == 'U' ? c.steps : 65 - c.steps;
      EXPECT_EQ(name[0], alphabet[index]);
      EXPECT_EQ(name[1], 0);
    }
}

TEST_F(NameEntry, ControlsHeldAsTheEntryBeginsCountOnlyOnceLetGo) {
  // Start, B and up are held as the entry begins and for 30 passes after. None of them acts until
  // released; only then does B take 'a' and Start confirm.
  run({}, repeat(30, "bsU") + std::vector<std::string>{"", "b", "", "s"}, 16, false, 0, "bsU");
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(name, "a");
  EXPECT_EQ(shown.back(), "a_") << "the stick was not used";
}

TEST_F(NameEntry, TheLengthLimitHoldsForTheControls) {
  // With max 5 the name holds 3 letters. Six B presses take 'a' three times and the rest are
  // refused; X erases one, up moves the candidate from 'a' to 'b', and B takes it, giving "aab".
  std::vector<std::string> pad;
  for (int i = 0; i < 6; i++)
    pad = pad + std::vector<std::string>{"b", ""};
  pad = pad + std::vector<std::string>{"x", "", "U", "", "b", "", "s"};
  run({}, pad, 5);
  EXPECT_STREQ(name, "aab");
  expect_untouched_from(5);
}

TEST_F(NameEntry, TheCandidateTakesTheCursorsPlaceOnceTheStickIsUsed) {
  run({}, {"b", "", "U", "", "R", "", "x", "", "s"});
  EXPECT_STREQ(name, "a");
  // Once up is used, the candidate 'b' shows where the cursor was ("ab"). Right takes it, and it
  // stays the candidate ("abb"); X erases the taken letter ("ab"). Start confirms only the taken
  // letters, "a".
  EXPECT_EQ(shown, (std::vector<std::string>{"_", "a_", "a_", "ab", "ab", "abb", "abb", "ab", "ab"}));
}

// Left alone, the candidate and the cursor take turns, 8 passes each, so
// the letters shown steadily are the name; a new candidate shows at once.
TEST_F(NameEntry, TheCandidateBlinksWithTheCursor) {
  BITMAP *before = create_bitmap(320, 240);
  blit(swap_screen, before, 0, 0, 0, 0, 320, 240);
  std::vector<bool> pictures_right;
  // The picture is checked at two presents: when 3 and 11 buffers have been recorded. These match
  // entries 4 and 12 of the wanted list, "ab" and "a_".
  rec.on_present = [&] {
    const char *want = shown.size() + 1 == 4 ? "ab" : shown.size() + 1 == 12 ? "a_" : nullptr;
    if (!want)
      return;
    BITMAP *picture = create_bitmap(320, 240);
    blit(before, picture, 0, 0, 0, 0, 320, 240);
    textout_centre_ex(picture, menu_font(), want, 160, Y, -1, 0);
    bool same = true;
    for (int j = 0; j < 240 && same; j++)
      same = memcmp(picture->line[j], swap_screen->line[j], 320) == 0;
    pictures_right.push_back(same);
    destroy_bitmap(picture);
  };

  // B takes 'a', up makes 'b' the candidate, 30 idle passes show the blinking, and a second up
  // switches the candidate to 'c' just before Start.
  run({}, std::vector<std::string>{"b", "", "U"} + repeat(30, "") + repeat(1, "U") + repeat(3, "") +
              repeat(1, "s"));
  EXPECT_STREQ(name, "a");
  const std::vector<std::string> want = std::vector<std::string>{"_", "a_", "a_"} + repeat(8, "ab") +
                                        repeat(8, "a_") + repeat(8, "ab") + repeat(7, "a_") + repeat(4, "ac");
  EXPECT_EQ(shown, want);
  EXPECT_EQ(pictures_right, (std::vector<bool>{true, true}));
  destroy_bitmap(before);
}

TEST_F(NameEntry, OneInputPerPassKeyboardFirst) {
  // A key and a button in the same pass: the key now, the button next.
  run({ch('k')}, {"b", "b", "", "s"});
  EXPECT_STREQ(name, "ka");
}

TEST_F(NameEntry, StartConfirmsAtOnce) {
  // Start on pass 1 ends the entry after one poll, with nothing typed.
  run({}, {"s"});
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(rec.polls, 1);
}

// Returns no bitmap for any size, so every bitmap creation through the driver fails.
BITMAP *no_bitmap(int, int, int) { return nullptr; }

TEST_F(NameEntry, WithoutTheStripBitmapItGivesUpAtOnce) {
  // The driver hook is saved and put back, because the support code and later tests create bitmaps
  // through it.
  BITMAP *(*create)(int, int, int) = system_driver->create_bitmap;
  system_driver->create_bitmap = no_bitmap;
  run(text("abc") + ENTER);
  system_driver->create_bitmap = create;

  EXPECT_EQ(result, 1);
  EXPECT_STREQ(name, "something went wrong");
  // The message ends at byte 20; bytes 20 to 31 come back as zeros, and the marker stays from byte
  // 32 on.
  for (int i = 20; i < 32; i++)
    EXPECT_EQ(name[i], 0) << i;
  expect_untouched_from(32);
  // No pass runs: nothing is polled or presented.
  EXPECT_EQ(rec.polls, 0);
  EXPECT_EQ(rec.presents, 0);
}

} // namespace
