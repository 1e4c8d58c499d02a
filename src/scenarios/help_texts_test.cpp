// The shipped help texts: walks through the program press F10 in every wait they reach, and
// each wait must find an entry of the shipped help database.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/db/work_areas.h"
#include "program/program_test_fixture.h"

namespace scenarios {
namespace {

using program::ProgramTest;

using platform::KeyEvent;
using platform::KeyId;
using platform::Value;

// What F10 showed in a wait.
enum class Seen { kPending, kWindow, kNoHelp, kNothing };

class ShippedHelpTest : public program::ProgramTest {
 protected:
  // Runs the program with `keys` queued. Before each wait of a context (operation and field)
  // not met before, F10 and Esc are fed, and the next wait, the help window's own, shows
  // whether an entry was found.
  void Walk(const std::function<void()>& keys) {
    keys();
    std::string pending;
    rt().AddBeforeWait([this, &pending] {
      platform::Screen& s = rt().screen();
      if (!pending.empty()) {
        std::string all;
        for (int r = 0; r < platform::kScreenRows; ++r) all += s.RowText(r) + "\n";
        if (all.find("No HELP is available") != std::string::npos) {
          seen_[pending] = Seen::kNoHelp;
        } else if (all.find("Esc=Cancel  F1=Index") != std::string::npos) {
          seen_[pending] = Seen::kWindow;
        } else {
          seen_[pending] = Seen::kNothing;
        }
        pending.clear();
        return;
      }
      platform::WaitInfo w = rt().CurrentWait();
      std::string context = w.operation + " " + w.field;
      if (seen_.count(context) || !rt().type_ahead().empty()) return;
      seen_[context] = Seen::kPending;
      pending = context;
      rt().type_ahead().Feed(KeyEvent::Function(10));
      rt().type_ahead().Feed(KeyEvent::Named(KeyId::kEsc));
    });
    RunProgram();
    NewRun();
  }

  // Plans written straight into the table, for the screens that pick one.
  void AddPlans(int n) {
    platform::WorkAreas& db = rt().db();
    db.Select(1);
    db.Use("C:PLANS.dat", {"C:PLANS"});
    for (int i = 1; i <= n; ++i) {
      db.Append();
      db.Replace("TITLE", Value{std::string("Plan ") + std::to_string(i)});
      db.Replace("CLASS", Value{std::string("Grade 5")});
      db.Replace("LESSON", Value{static_cast<double>(i)});
      db.Replace("METHOD", Value{std::string("Method text")});
    }
    db.Close();
    SetSetting("FET", Value{static_cast<double>(n)});
  }

  void Down(int n) {
    for (int i = 0; i < n; ++i) term().Keys({KeyId::kDown});
  }

  std::map<std::string, Seen> seen_;
};

TEST_F(ShippedHelpTest, EveryWaitTheWalksReachFindsAShippedEntry) {
  // First start: the title, the CONFIG.SYS message, Default SetUp and On Screen/Paper.
  Walk([this] {
    term().Type("xx");
    term().Keys({KeyId::kPgDn});  // the drive is still Z: a message
    term().Type(" ");
    Down(4);
    term().Type("C");
    Down(5);
    term().Keys({KeyId::kPgDn});
    Down(10);
    term().Keys({KeyId::kPgDn});
    term().Keys({KeyId::kEsc});
    term().Type("N");
    ExitProgram();
  });
  CompleteSettings();
  AddPlans(3);
  // A plan added with its header fields, a section, the editor's help and "Another?".
  Walk([this] {
    term().Type("xa");
    term().Keys({KeyId::kEnter});
    Down(5);
    term().Keys({KeyId::kPgDn, KeyId::kEnter});
    term().Type("Some words");
    term().Key(KeyEvent::Function(1));
    term().Type(" ");
    term().Keys({KeyId::kHome});
    term().Key(KeyEvent::Function(2));  // a block, and the question what to do with it
    term().Keys({KeyId::kRight, KeyId::kRight});
    term().Key(KeyEvent::Function(2));
    term().Keys({KeyId::kEsc});
    term().Key(KeyEvent::Alt('W'));
    term().Keys({KeyId::kPgDn});
    term().Type("n");
    ExitProgram();
  });
  // Change: the chooser, the lookups, a plan's form.
  Walk([this] {
    term().Type("xc");
    term().Keys({KeyId::kEnter, KeyId::kPgDn});
    term().Keys({KeyId::kEsc, KeyId::kEsc});
    ExitProgram();
  });
  // The chooser's look-ups, after the last plan.
  Walk([this] {
    term().Type("xc");
    Down(3);
    term().Keys({KeyId::kEnter});
    term().Type("77\r ");
    term().Keys({KeyId::kEsc, KeyId::kEsc});
    ExitProgram();
  });
  // Erase: the chooser and the question.
  Walk([this] {
    term().Type("xe");
    term().Keys({KeyId::kEnter});
    term().Type("n");
    term().Keys({KeyId::kEsc, KeyId::kEsc});
    ExitProgram();
  });
  // Find&Read: the selection menu and its questions, then reading.
  Walk([this] {
    term().Type("xf");
    term().Type("czzz\r");  // nothing found: a message
    term().Type(" ");
    for (const char* letter : {"c", "t", "n", "d"}) {
      term().Type(letter);
      term().Keys({KeyId::kEsc});
    }
    term().Type("r");
    term().Keys({KeyId::kEnter, KeyId::kEsc});
    term().Type("a");
    term().Keys({KeyId::kEnter, KeyId::kEnter, KeyId::kEsc, KeyId::kEsc, KeyId::kEsc});
    ExitProgram();
  });
  // Labels&Listings: the lists menu and its products up to their questions.
  Walk([this] {
    term().Type("xla");
    term().Type("l");
    term().Keys({KeyId::kEsc});
    term().Type("f");
    term().Type("n");
    term().Keys({KeyId::kEsc});
    term().Type("s");
    term().Keys({KeyId::kEnter, KeyId::kPgDn, KeyId::kEsc});
    term().Type("k");
    term().Keys({KeyId::kEsc, KeyId::kEsc, KeyId::kEsc});
    ExitProgram();
  });
  // Utilities and the set-up screens it reaches.
  Walk([this] {
    term().Type("xu");
    term().Type("i");
    term().Keys({KeyId::kEsc});
    term().Type("p");
    term().Type("D");
    Down(7);
    term().Keys({KeyId::kPgDn});
    term().Type("p");
    term().Type("L");
    Down(7);
    term().Keys({KeyId::kPgDn});
    term().Keys({KeyId::kEsc});
    ExitProgram();
  });

  // A wait without an entry needs a file in tools/help_texts named after its operation and field.
  std::string report;
  bool all_found = true;
  for (const auto& [context, seen] : seen_) {
    const char* what = seen == Seen::kWindow   ? "entry"
                       : seen == Seen::kNoHelp ? "NO ENTRY"
                                               : "F10 not honoured";
    all_found = all_found && seen == Seen::kWindow;
    report += "  [" + context + "] " + what + "\n";
  }
  EXPECT_TRUE(all_found) << "Waits reached:\n" << report;
  // The walks reach the main screens; a walk that went astray shows here.
  for (const char* must : {"QUILLBND SELECTNUM",
                           "QUILLBND ANS",
                           "COLOUR SYA",
                           "COLOUR FORM",
                           "CUSTOMIZ PEVAL",
                           "WRITE SELECTNU",
                           "WRITE LESSON",
                           "ZZ_MEMO ",
                           "HELP ",
                           "WRITE ANS",
                           "ZZ_MEMO_IN KEY_RES",
                           "IFLIP SELE",
                           "IFLIP ANS",
                           "BROWSE BINKY",
                           "FIND SELECTN",
                           "FIND MAX",
                           "READ SELECTNU",
                           "LNL SELECTNUM",
                           "LNL XXX",
                           "SECTS PR",
                           "CUSTOM INC",
                           "PRINT LAZ",
                           "PRINT BOLDF",
                           "PRINT MARG",
                           "UTIL SELECTNU",
                           "UTIL AF",
                           "CLOSEMSG ",
                           "COLOUR "}) {
    EXPECT_TRUE(seen_.count(must)) << must;
  }
}

TEST_F(ShippedHelpTest, EveryEntryHasATitleAndIsListedOrShowsAnotherEntrysText) {
  platform::WorkAreas& db = rt().db();
  db.Select(9);
  ASSERT_TRUE(db.Use("HELP.PLS"));
  ASSERT_GT(db.RecCount(), 0u);
  std::set<std::string> keys;
  std::vector<std::string> shows;
  for (db.GoTop(); !db.Eof(); db.Skip(1)) {
    auto text = [&db](const char* f) {
      std::string v = std::get<std::string>(db.Get(f));
      return v.substr(0, v.find_last_not_of(' ') + 1);
    };
    std::string key = std::get<std::string>(db.Get("HELPKEY"));
    keys.insert(key);
    EXPECT_FALSE(text("HELPTITL").empty()) << key;
    if (text("HELPINDT").empty()) {
      EXPECT_FALSE(text("HELPSUBJ").empty()) << key;
      EXPECT_FALSE(text("HELPTEXT").empty()) << key;
    } else {
      shows.push_back(std::get<std::string>(db.Get("HELPINDT")));
    }
  }
  for (const std::string& k : shows) EXPECT_TRUE(keys.count(k)) << "no entry [" << k << "] to show";
  // Lines of a source paragraph run together; indented lines stand alone.
  ASSERT_TRUE(db.Use("HELP.PLS", {}));
  db.IndexOn("HELPKEY", "KEYS.NTX");
  ASSERT_TRUE(db.Seek(Value{std::string("QUILLBND  SELECTNUM")}));
  std::string text = std::get<std::string>(db.Get("HELPTEXT"));
  EXPECT_NE(text.find("the line at the foot of the screen"), std::string::npos) << text;
  EXPECT_NE(text.find("you keep.\r\n Up, Down   move the highlight\r\n Enter"), std::string::npos)
      << text;
  db.Close();
}

}  // namespace
}  // namespace scenarios
