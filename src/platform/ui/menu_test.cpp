/*
 * Drives the light-bar menu with scripted keys and checks the option number it returns, the last
 * key code, the colours, the message row and the limit on options. Keys and checkpoints are queued
 * before Run is called, because Run works through that queue itself. A checkpoint therefore sees
 * the screen as it stands between two keys, while the checks after Run see the final state.
 */
#include "platform/ui/menu.h"

#include <gtest/gtest.h>

#include "platform/testing/scripted_runtime.h"

namespace platform {
namespace {

struct MenuCase {
  // Only labels the failure message. `last_key` is the code the runtime must still hold after Run:
  // 13 for Enter, 27 for Esc, 3 for PgDn, 18 for PgUp, or the character itself for a letter.
  const char* name;
  int start;
  std::vector<KeyEvent> keys;
  int chosen;
  int last_key;
};

KeyEvent K(KeyId id) { return KeyEvent::Named(id); }

TEST(Menu, ChoosesByEnterLetterAndEndsOnEscPgUpPgDn) {
  const MenuCase cases[] = {
      {"enter on the start option", 2, {K(KeyId::kEnter)}, 2, 13},
      {"start is clamped high", 9, {K(KeyId::kEnter)}, 4, 13},
      {"start is clamped low", -3, {K(KeyId::kEnter)}, 1, 13},
      {"up stops at the first option", 1, {K(KeyId::kUp), K(KeyId::kUp), K(KeyId::kEnter)}, 1, 13},
      {"down stops at the last option",
       3,
       {K(KeyId::kDown), K(KeyId::kDown), K(KeyId::kDown), K(KeyId::kEnter)},
       4,
       13},
      {"a first letter chooses at once", 1, {KeyEvent::Char('u')}, 4, 'u'},
      {"upper case too", 1, {KeyEvent::Char('E')}, 3, 'E'},
      {"a letter of no option is ignored", 1, {KeyEvent::Char('z'), K(KeyId::kEnter)}, 1, 13},
      {"esc gives zero", 3, {K(KeyId::kEsc)}, 0, 27},
      {"pgdn ends on the highlighted option", 1, {K(KeyId::kDown), K(KeyId::kPgDn)}, 2, 3},
      {"pgup ends too", 4, {K(KeyId::kPgUp)}, 4, 18},
      {"home and end",
       2,
       {K(KeyId::kEnd), K(KeyId::kHome), K(KeyId::kDown), K(KeyId::kEnter)},
       2,
       13},
  };
  for (const MenuCase& c : cases) {
    // Each case gets its own runtime and menu, so a key left unread by one case cannot reach the
    // next.
    ScriptedRuntime s;
    for (const KeyEvent& k : c.keys) s.term->Key(k);
    LightBarMenu menu(*s.rt);
    menu.Prompt(2, 2, "Add Plan       ", "Add A New Plan To Quils File");
    menu.Prompt(3, 2, "Change Plan    ", "Update Existing Information");
    menu.Prompt(4, 2, "Erase Plan     ", "Delete An Existing Plan");
    menu.Prompt(5, 2, "Utilities      ", "Indexing");
    EXPECT_EQ(menu.Run(*s.rt, c.start), c.chosen) << c.name;
    EXPECT_EQ(s.rt->last_key(), c.last_key) << c.name;
  }
}

TEST(Menu, HighlightsInTheEnhancedColourAndShowsTheMessageOnRow24) {
  ScriptedRuntime s;
  // The first pair is the standard colour, the second the enhanced one: bright white on blue is
  // 0x1F, black on white is 0x70.
  s.rt->screen().SetColour("W+/B,N/W");
  LightBarMenu menu(*s.rt);
  menu.Prompt(2, 2, "Add Plan       ", "Add A New Plan To Quils File");
  menu.Prompt(3, 2, "Change Plan    ", "Update");
  s.term->Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Attr(2, 2), 0x70);
    EXPECT_EQ(t.Attr(3, 2), 0x1F);
    EXPECT_EQ(t.RowText(24).substr(0, 28), "Add A New Plan To Quils File");
  });
  s.term->Keys({KeyId::kDown});
  s.term->Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Attr(2, 2), 0x1F);
    EXPECT_EQ(t.Attr(3, 2), 0x70);
    // The shorter message leaves no tail of the longer one.
    EXPECT_EQ(t.RowText(24).substr(0, 30), "Update                        ");
  });
  s.term->Keys({KeyId::kEnter});
  EXPECT_EQ(menu.Run(*s.rt, 1), 2);
  // An empty queue proves both checkpoints ran; their expectations would otherwise be skipped
  // without a failure.
  EXPECT_EQ(s.term->pending_events(), 0u);
}

TEST(Menu, KeepsAtMostThirtyTwoOptions) {
  ScriptedRuntime s;
  LightBarMenu menu(*s.rt);
  // Fills rows 0 to 19 at column 0, then the same rows from column 40. Options 32 to 39 by label
  // are dropped, so End lands on "Option 31", the 32nd option.
  for (int i = 0; i < 40; ++i) menu.Prompt(i % 20, (i / 20) * 40, "Option " + std::to_string(i));
  EXPECT_EQ(menu.items().size(), 32u);
  s.term->Keys({KeyId::kEnd, KeyId::kEnter});
  EXPECT_EQ(menu.Run(*s.rt, 1), 32);
}

}  // namespace
}  // namespace platform
