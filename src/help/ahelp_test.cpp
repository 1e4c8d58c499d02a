#include "help/ahelp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "frame/app_state.h"
#include "frame/error_handlers.h"
#include "help/help_database.h"
#include "help/help_entry.h"
#include "help/help_window.h"
#include "platform/db/work_areas.h"
#include "platform/output/line_output.h"
#include "testing_support/program_dir.h"

namespace help {
namespace {

namespace fs = std::filesystem;
using platform::KeyEvent;
using platform::KeyId;
using platform::ScriptedTerminal;
using platform::Value;

struct Entry {
  std::string operation, field, position;
  std::string title, subject, text;
  int window[4] = {0, 0, 0, 0};
  std::string shows;
};

// `n` short lines, one per hard break.
std::string Lines(int n) {
  std::string t;
  for (int i = 1; i <= n; ++i)
    t += (i > 1 ? "\r\n" : "") + std::string("line ") + std::to_string(i);
  return t;
}

class HelpTest : public testing_support::ProgramDirTest {
 protected:
  // Replaces the shipped entries by `entries`; the start-up builds the indexes anew.
  void WriteEntries(const std::vector<Entry>& entries) {
    platform::WorkAreas& db = rt().db();
    db.Select(9);
    db.Use("HELP.PLS");
    db.Zap();
    db.Close();
    AppendEntries(entries);
    for (const char* f : {"HELP.PXS", "HELP.PXI", "HELP.PXK"}) fs::remove(dir_ / f);
  }
  // Adds entries to the table, leaving its index files as they are.
  void AppendEntries(const std::vector<Entry>& entries) {
    platform::WorkAreas& db = rt().db();
    db.Select(9);
    db.Use("HELP.PLS");
    for (const Entry& e : entries) {
      db.Append();
      db.Replace("HELPKEY", Value{ContextKey(e.operation, e.field, e.position)});
      db.Replace("HELPTITL", Value{e.title});
      db.Replace("HELPSUBJ", Value{e.subject});
      db.Replace("HELPTEXT", Value{e.text});
      db.Replace("HELPINDT", Value{e.shows});
      const char* w[4] = {"HELPTROW", "HELPLCOL", "HELPNROW", "HELPNCOL"};
      for (int i = 0; i < 4; ++i) db.Replace(w[i], Value{static_cast<double>(e.window[i])});
    }
    db.Close();
    db.Select(1);
  }

  // The start-up of the program's help, as the main operation does it.
  void StartHelp() {
    frame::InstallErrorHandlers(rt(), st_);
    state_ = AHELP(rt(), "HELP.PLS", 0, "/B2/C1/D1/E0/m0/s0", st_.HCOLOR);
    rt().SetKey(platform::keys::FunctionKey(10), "AHELP");
  }

  // One wait of operation `op` with `field` active and the cursor at (row, col); answers the
  // key that ended it once the script's help keys are done.
  std::optional<KeyEvent> WaitAt(const char* op, const char* field, int row, int col) {
    platform::WaitContext ctx(rt(), op);
    rt().set_current_field(field);
    rt().screen().SetCursor(row, col);
    std::optional<KeyEvent> k;
    try {
      k = rt().WaitForKey();
    } catch (const platform::ScriptExhausted&) {
    }
    rt().set_current_field("");
    return k;
  }

  // F10, a look at the screen, Esc, and a key that ends the wait.
  void F10Then(std::function<void(ScriptedTerminal&)> check) {
    term().Key(KeyEvent::Function(10));
    term().Checkpoint(std::move(check));
    term().Keys({KeyId::kEsc});
    term().Type("z");
  }

  frame::AppState st_;
  std::shared_ptr<HelpState> state_;
};

bool NoHelpShown(const ScriptedTerminal& t) {
  return t.Text(11, 20, 40) == " No HELP is available on desired topic. ";
}

TEST_F(HelpTest, AMissingIndexRebuildsAllThreeAndTheSubjectIndexListsEachSubjectOnce) {
  WriteEntries({{"OLD", "", "", "Old", "Alpha", "old text"}});
  StartHelp();  // builds the three indexes
  // Entries added with no index open: the context index does not know them.
  AppendEntries({{"NEW", "", "", "New", "Alpha", "new text"}, {"NEWER", "", "", "", "Beta", "x"}});
  fs::remove(dir_ / "HELP.PXI");
  NewRun();
  StartHelp();
  for (const char* f : {"HELP.PXS", "HELP.PXI", "HELP.PXK"}) EXPECT_TRUE(fs::exists(dir_ / f));
  F10Then([](ScriptedTerminal& t) {
    EXPECT_NE(t.ScreenText().find("Help on NEW"), std::string::npos) << t.ScreenText();
  });
  WaitAt("NEW", "", 5, 5);
  // The index: Alpha once (the entry that held it first), then Beta.
  term().Key(KeyEvent::Function(10));
  term().Key(KeyEvent::Function(1));
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(6, 49, 5), "Alpha") << t.ScreenText();
    EXPECT_EQ(t.Text(7, 49, 4), "Beta");
    EXPECT_EQ(t.Text(8, 49, 30), std::string(30, ' '));
  });
  term().Keys({KeyId::kEnter});
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.ScreenText().find("Help on OLD"), std::string::npos) << t.ScreenText();
  });
  term().Keys({KeyId::kEsc});
  term().Type("z");
  WaitAt("NEW", "", 5, 5);
}

TEST_F(HelpTest, APositionDependentEntryIsFoundOnlyAtItsPositionAndAnIndependentOneElsewhere) {
  WriteEntries({{"FORM", "NAME", "010015", "Here", "", "at ten fifteen"},
                {"FORM", "NAME", "", "Anywhere", "", "for the field"},
                {"FORM", "OTHER", "010015", "Only here", "", "only there"},
                {"FORM", "", "", "No field", "", "no field active"}});
  StartHelp();
  struct Case {
    const char* field;
    int row, col;
    const char* title;  // "" for the No HELP box
  };
  const Case cases[] = {
      {"NAME", 10, 15, "HERE"},       {"NAME", 11, 15, "ANYWHERE"}, {"name", 3, 70, "ANYWHERE"},
      {"OTHER", 10, 15, "ONLY HERE"}, {"OTHER", 10, 16, ""},        {"", 2, 2, "NO FIELD"},
  };
  for (const Case& c : cases) {
    F10Then([&c](ScriptedTerminal& t) {
      if (*c.title == 0) {
        EXPECT_TRUE(NoHelpShown(t)) << c.field << " " << c.row << "," << c.col;
      } else {
        EXPECT_FALSE(NoHelpShown(t));
        EXPECT_NE(t.ScreenText().find(std::string("Help on ") + c.title), std::string::npos)
            << c.field << " " << c.row << "," << c.col << "\n"
            << t.ScreenText();
      }
    });
    WaitAt("FORM", c.field, c.row, c.col);
  }
}

TEST_F(HelpTest, TheAutomaticWindowOpensBelowAboveOrCentredAndCastsAShadow) {
  struct Case {
    int lines, row;
    bool field;
    int top, bottom;
  };
  const Case cases[] = {
      {3, 5, true, 6, 14},    // below the cursor
      {3, 5, false, 11, 19},  // no field: centred
      {7, 20, true, 7, 19},   // above
      {7, 12, true, 9, 21},   // neither fits: centred
      {12, 2, true, 3, 15},   // at most seven text rows
      {0, 5, true, 6, 11},    // an empty text: six rows
  };
  for (const Case& c : cases) {
    NewRun();
    WriteEntries(
        {{"PLACE", "F", "", "T", "", Lines(c.lines)}, {"PLACE", "", "", "T", "", Lines(c.lines)}});
    StartHelp();
    // Marks under the right-hand shadow, to see that it keeps them.
    rt().screen().SetColour("W/B");
    for (int r = 0; r < 25; ++r) rt().screen().Say(r, 73, "QR");
    F10Then([&c](ScriptedTerminal& t) {
      std::string what = std::to_string(c.lines) + " lines at row " + std::to_string(c.row);
      EXPECT_EQ(t.Char(c.top, 8), 201) << what << "\n" << t.ScreenText();
      EXPECT_EQ(t.Char(c.bottom, 72), 188) << what;
      EXPECT_EQ(t.Char(c.bottom - 2, 8), 199) << what;
      EXPECT_EQ(t.Text(c.bottom - 1, 10, 20), "Esc=Cancel  F1=Index") << what;
      EXPECT_EQ(t.Attr(c.bottom - 1, 10), 0x71) << what;  // B/W
      EXPECT_EQ(t.Attr(c.top, 8), 0x7F) << what;          // W+/W frame
      for (int r = c.top + 1; r <= c.bottom + 1; ++r) {
        EXPECT_EQ(t.Char(r, 73), 'Q') << what;
        EXPECT_EQ(t.Attr(r, 73), kShadowAttr) << what;
        EXPECT_EQ(t.Attr(r, 74), kShadowAttr) << what;
      }
      EXPECT_EQ(t.Attr(c.top, 73), 0x17) << what;  // no shadow beside the top edge
      EXPECT_EQ(t.Attr(c.bottom + 1, 10), kShadowAttr) << what;
      EXPECT_NE(t.Attr(c.bottom + 1, 9), kShadowAttr) << what;
    });
    WaitAt("PLACE", c.field ? "F" : "", c.row, 40);
    EXPECT_EQ(rt().screen().At(c.top + 1, 73).attr, 0x17);  // the screen under it is back
  }
}

TEST_F(HelpTest, ScrollMarksShowForNineLinesAndNotForEight) {
  for (int lines : {8, 9}) {
    NewRun();
    WriteEntries({{"SCROLL", "F", "", "T", "", Lines(lines)}});
    StartHelp();
    F10Then([lines](ScriptedTerminal& t) {
      // Centred for a cursor on row 12: rows 9 to 21, seven text rows.
      EXPECT_EQ(t.Char(9, 8), 201) << t.ScreenText();
      bool marks = t.Char(11, 72) == 30 && t.Char(18, 72) == 31;
      EXPECT_EQ(marks, lines == 9) << lines;
      if (lines == 8) {
        EXPECT_EQ(t.Char(11, 72), 186);
      }
    });
    WaitAt("SCROLL", "F", 12, 40);
  }
}

TEST_F(HelpTest, AStoredWindowOpensWhereItIsStoredWhereverTheCursorIs) {
  Entry e{"STORED", "F", "", "A title far longer than the box is wide", "", "stored"};
  e.window[0] = 2;
  e.window[1] = 10;
  e.window[2] = 8;
  e.window[3] = 30;
  WriteEntries({e});
  StartHelp();
  for (int row : {1, 20}) {
    F10Then([](ScriptedTerminal& t) {
      EXPECT_EQ(t.Char(2, 10), 201) << t.ScreenText();
      EXPECT_EQ(t.Char(10, 40), 188);
      EXPECT_EQ(t.Text(3, 11, 29), "Help on A TITLE FAR LONGER T ");  // cut to the box
      EXPECT_EQ(t.Text(5, 13, 6), "stored");
    });
    WaitAt("STORED", "F", row, 60);
  }
}

TEST_F(HelpTest, AStoredWindowOffTheScreenOrTooSmallIsPlacedAutomatically) {
  struct Case {
    int window[4];
  };
  const Case cases[] = {{{20, 10, 10, 30}}, {{2, 60, 8, 30}}, {{2, 10, 3, 30}}, {{2, 10, 8, -4}}};
  for (const Case& c : cases) {
    NewRun();
    Entry e{"ODD", "F", "", "Odd", "", "odd window"};
    std::copy(std::begin(c.window), std::end(c.window), e.window);
    WriteEntries({e});
    StartHelp();
    F10Then([&c](ScriptedTerminal& t) {
      // Below the cursor on row 5: rows 6 to 12, columns 8 to 72.
      EXPECT_EQ(t.Char(6, 8), 201) << c.window[0] << "," << c.window[1] << "\n" << t.ScreenText();
      EXPECT_EQ(t.Char(12, 72), 188);
      EXPECT_EQ(t.Text(9, 11, 10), "odd window");
    });
    WaitAt("ODD", "F", 5, 40);
  }
}

TEST_F(HelpTest, F7ReopensTheWindowF4ToF6AndF10AreIgnoredAndEscEndsTheCall) {
  WriteEntries({{"KEYS", "F", "", "", "", "some text"}});
  StartHelp();
  int calls = 0;
  uint32_t ahelp = rt().ProcedureRef("AHELP");
  rt().RegisterProcedure("AHELP",
                         [this, &calls](platform::Runtime& r, const platform::WaitInfo& w) {
                           ++calls;
                           AHELP(r, *state_, w);
                         });
  ASSERT_EQ(rt().ProcedureRef("AHELP"), ahelp);
  auto window_shown = [](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(7, 36, 8), "  Help  ") << t.ScreenText();  // an empty title
    EXPECT_EQ(t.Text(9, 11, 9), "some text");
  };
  term().Key(KeyEvent::Function(10));
  term().Checkpoint(window_shown);
  for (int n : {4, 5, 6, 10}) {
    term().Key(KeyEvent::Function(n));
    term().Checkpoint(window_shown);
  }
  term().Key(KeyEvent::Function(7));
  term().Checkpoint([&](ScriptedTerminal& t) {
    window_shown(t);
    EXPECT_EQ(calls, 1);
  });
  term().Keys({KeyId::kEsc});
  term().Type("z");
  std::optional<KeyEvent> k = WaitAt("KEYS", "F", 5, 40);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->code, 'z');  // only the key after the call reaches the application
  EXPECT_EQ(calls, 1);
}

TEST_F(HelpTest, ATableHeldByAnotherUserIsTriedTenTimesAndAMissingOneEndsTheCallNotTheProgram) {
  WriteEntries({{"HELD", "F", "", "Held", "", "held"}});
  StartHelp();
  fs::rename(dir_ / "HELP.PLS", dir_ / "HELD.PLS");
  {
    // The open handler gives up as it does for a file that another user holds.
    int opens = 0;
    platform::FailureHooks::Handler app =
        rt().failures().Exchange(platform::FailureKind::kOpen, [&opens](const platform::Failure&) {
          ++opens;
          return false;
        });
    double start = run_->clock->Monotonic();
    rt().db().Select(0);
    EXPECT_EQ(HELPOPEN(rt(), "HELP.PLS", false), 0);
    EXPECT_EQ(opens, 10);
    EXPECT_GE(run_->clock->Monotonic() - start, 9 * 0.5);  // half a second after each failure
    rt().failures().Exchange(platform::FailureKind::kOpen, std::move(app));
    rt().db().Select(1);
  }
  // At F10 the table is missing: "No HELP" names it, a key, and all is as before the call.
  rt().screen().Say(3, 3, "before");
  platform::CellGrid cells = rt().screen().cells();
  term().Key(KeyEvent::Function(10));
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find("No HELP: HELP.PLS"), std::string::npos) << t.ScreenText();
  });
  term().Type("q");  // closes the message
  term().Type("z");
  std::optional<KeyEvent> k = WaitAt("HELD", "F", 5, 40);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->code, 'z');
  EXPECT_TRUE(rt().screen().cells() == cells);
  EXPECT_FALSE(state_->HELPACTIVE);
  EXPECT_EQ(rt().db().selected(), 1);
  EXPECT_EQ(rt().hot_keys().Lookup(platform::keys::FunctionKey(10)), rt().ProcedureRef("AHELP"));
}

class HelpIndexTest : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    WriteEntries({{"IDX", "", "", "Start", "", "no subject"},
                  {"A1", "", "", "Mango", "Mango", "about mangoes"},
                  {"A2", "", "", "Zebra", "Zebra", "about zebras"},
                  {"A3", "", "", "apple", "apple", "about apples"},
                  {"A4", "", "", "melon", "melon", "about melons"},
                  {"A5", "", "", "Mint", "Mango", "a second Mango"}});
    StartHelp();
  }
  // The subject on the highlighted (W+/B) row of the index.
  static std::string Highlighted(const ScriptedTerminal& t, int left) {
    for (int r = 6; r <= 17; ++r) {
      if (t.Attr(r, left + 1) == 0x1F) {
        std::string text = t.Text(r, left + 1, 30);
        return text.substr(0, text.find(' '));
      }
    }
    return "";
  }
};

TEST_F(HelpIndexTest, TheIndexOpensOnTheSideAwayFromTheCursor) {
  struct Case {
    int col, left;
  };
  for (const Case& c : {Case{10, 48}, Case{39, 48}, Case{40, 0}, Case{50, 0}}) {
    term().Key(KeyEvent::Function(10));
    term().Key(KeyEvent::Function(1));
    term().Checkpoint([c](ScriptedTerminal& t) {
      EXPECT_EQ(t.Char(3, c.left), 201) << c.col << "\n" << t.ScreenText();
      EXPECT_EQ(t.Char(20, c.left + 31), 188) << c.col;
      EXPECT_EQ(t.Char(18, c.left), 199) << c.col;
      EXPECT_EQ(t.Text(19, c.left + 2, 24), "Esc=Cancel  Enter=Select");
      EXPECT_EQ(t.Text(4, c.left + 1, 20), "          Help Index");
      EXPECT_EQ(t.Char(6, c.left + 31), 186);  // four subjects: no scroll marks
      EXPECT_EQ(t.Attr(20 + 1, c.left + 5), kShadowAttr);
    });
    term().Keys({KeyId::kEsc});  // ends the whole call
    term().Checkpoint(
        [](ScriptedTerminal& t) { EXPECT_FALSE(t.Char(3, 0) == 201 || t.Char(3, 48) == 201); });
    term().Type("z");
    std::optional<KeyEvent> k = WaitAt("IDX", "", 12, c.col);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->code, 'z');
  }
}

TEST_F(HelpIndexTest, LettersJumpToSubjectsAsTypedThenUpperCasedAndEnterShowsTheEntry) {
  term().Key(KeyEvent::Function(10));
  term().Key(KeyEvent::Function(1));
  // Subject order: Mango, Zebra, apple, melon; the second Mango is not listed.
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(6, 49, 5), "Mango");
    EXPECT_EQ(t.Text(7, 49, 5), "Zebra");
    EXPECT_EQ(t.Text(8, 49, 5), "apple");
    EXPECT_EQ(t.Text(9, 49, 5), "melon");
    EXPECT_EQ(t.Text(10, 49, 5), "     ");
    EXPECT_EQ(Highlighted(t, 48), "Mango");
  });
  struct Step {
    const char* typed;  // a letter, or "v" for Down
    const char* subject;
  };
  // "m" finds melon as typed, "z" finds no "z" and goes to Zebra; a letter that begins no
  // subject leaves the highlight where it is, also after a move with the arrows.
  const Step steps[] = {{"m", "melon"}, {"M", "Mango"}, {"z", "Zebra"}, {"q", "Zebra"},
                        {"v", "apple"}, {"q", "apple"}, {"v", "melon"}, {"v", "melon"}};
  for (const Step& s : steps) {
    if (*s.typed == 'v') {
      term().Keys({KeyId::kDown});
    } else {
      term().Type(s.typed);
    }
    term().Checkpoint([s](ScriptedTerminal& t) {
      EXPECT_EQ(Highlighted(t, 48), s.subject) << s.typed << "\n" << t.ScreenText();
    });
  }
  term().Keys({KeyId::kEnter});
  term().Checkpoint([](ScriptedTerminal& t) {
    EXPECT_NE(t.ScreenText().find("Help on MELON"), std::string::npos) << t.ScreenText();
    EXPECT_NE(t.ScreenText().find("about melons"), std::string::npos);
  });
  term().Keys({KeyId::kEsc});
  term().Type("z");
  WaitAt("IDX", "", 12, 10);
}

TEST_F(HelpTest, EverythingIsAsBeforeAfterACall) {
  WriteEntries({{"KEEP", "F", "", "Keep", "Keep", "kept"}});
  StartHelp();
  platform::Runtime& r = rt();
  uint32_t f1 = r.RegisterProcedure("HELP", [](platform::Runtime&, const platform::WaitInfo&) {});
  uint32_t f5 = r.RegisterProcedure("OTHER", [](platform::Runtime&, const platform::WaitInfo&) {});
  r.SetKey(platform::keys::kF1, "HELP");
  r.SetKey(platform::keys::FunctionKey(5), "OTHER");
  r.screen().SetColour("GR+/R,B/G,W");
  r.screen().Say(7, 20, "the application's screen");
  r.SetInsert(true);
  r.SetScoreboard(true);
  r.output().set_console(false);
  r.SetHideDeleted(false);
  r.SetEscape(false);
  r.db().Select(3);
  platform::ColourSet colours = r.screen().colour();
  platform::CellGrid cells = r.screen().cells();
  // The window, the index, an entry from it, F7, and Esc.
  term().Key(KeyEvent::Function(10));
  term().Key(KeyEvent::Function(1));
  term().Keys({KeyId::kEnter});
  term().Key(KeyEvent::Function(7));
  term().Keys({KeyId::kEsc});
  term().Type("z");
  WaitAt("KEEP", "F", 7, 33);
  for (int row = 0; row < platform::kScreenRows; ++row) {
    for (int col = 0; col < platform::kScreenCols; ++col) {
      EXPECT_EQ(r.screen().At(row, col), cells.at(row, col)) << row << "," << col;
    }
  }
  EXPECT_EQ(r.screen().colour(), colours);
  EXPECT_EQ(r.screen().cursor_row(), 7);
  EXPECT_EQ(r.screen().cursor_col(), 33);
  EXPECT_TRUE(r.screen().cursor_visible());
  EXPECT_TRUE(r.switches().insert);
  EXPECT_TRUE(r.switches().scoreboard);
  EXPECT_FALSE(r.output().console());
  EXPECT_FALSE(r.hide_deleted());
  EXPECT_FALSE(r.switches().escape);
  EXPECT_EQ(r.db().selected(), 3);
  EXPECT_EQ(r.hot_keys().Lookup(platform::keys::kF1), f1);
  EXPECT_EQ(r.hot_keys().Lookup(platform::keys::FunctionKey(5)), f5);
  EXPECT_EQ(r.hot_keys().Lookup(platform::keys::FunctionKey(10)), r.ProcedureRef("AHELP"));
  EXPECT_FALSE(state_->HELPACTIVE);
  // A hidden cursor stays hidden; and the help table is closed again.
  r.SetCursor(false);
  r.SetScoreboard(false);
  F10Then([](ScriptedTerminal&) {});
  WaitAt("KEEP", "F", 7, 33);
  EXPECT_FALSE(r.screen().cursor_visible());
  for (int area = 1; area <= 10; ++area) {
    r.db().Select(area);
    EXPECT_FALSE(area != 3 && r.db().Used()) << area;
  }
}

}  // namespace
}  // namespace help
