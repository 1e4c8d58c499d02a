#include "platform/runtime.h"

#include <gtest/gtest.h>

#include "platform/dos/file_system.h"
#include "platform/testing/scripted_runtime.h"

namespace platform {
namespace {

TEST(Runtime, FedKeysComeBeforeTypedOnesAndHotKeysSeeTheWait) {
  ScriptedRuntime s;
  Runtime& rt = *s.rt;
  std::vector<WaitInfo> seen;
  rt.RegisterProcedure("AHELP", [&](Runtime&, const WaitInfo& w) { seen.push_back(w); });
  ASSERT_TRUE(rt.SetKey(keys::FunctionKey(10), "AHELP"));
  s.term->Keys({KeyId::kEnter});
  s.term->Key(KeyEvent::Function(10));
  s.term->Type("x");
  // Fed last but expected first: the type-ahead buffer is emptied before the terminal is read.
  rt.type_ahead().Feed("Y");
  WaitContext ctx(rt, "WRITE", 7);
  rt.set_current_field("TITLE");
  EXPECT_EQ(rt.WaitForKey(), KeyEvent::Char('Y'));
  EXPECT_EQ(rt.WaitForKey().id, KeyId::kEnter);
  EXPECT_EQ(rt.WaitForKey(), KeyEvent::Char('x'));  // F10 ran its procedure and was consumed
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].operation, "WRITE");
  EXPECT_EQ(seen[0].line, 7);
  EXPECT_EQ(seen[0].field, "TITLE");
  EXPECT_EQ(rt.last_key(), 'x');
}

TEST(Runtime, TimedWaitRunsOutOnTheClockAndPresentsOnlyChanges) {
  ScriptedRuntime s;
  Runtime& rt = *s.rt;
  rt.screen().Say(0, 0, "hello");
  EXPECT_FALSE(rt.WaitKey(2.0).has_value());
  EXPECT_NEAR(s.clock->slept(), 2.0, 0.01);
  EXPECT_EQ(s.term->RowText(0).substr(0, 5), "hello");
  int presents = s.term->present_count();
  EXPECT_FALSE(rt.WaitKey(0.5).has_value());
  EXPECT_EQ(s.term->present_count(), presents);  // nothing changed, nothing sent
  // One idle second is within the 5 s limit below, so the key arrives before the wait runs out.
  s.term->Idle(1.0);
  s.term->Type("k");
  EXPECT_EQ(rt.WaitKey(5.0), KeyEvent::Char('k'));
}

TEST(Runtime, UntranslatableCharacterRingsOnlyWithTheBellOn) {
  for (bool bell : {false, true}) {
    ScriptedRuntime s;
    s.rt->SetBell(bell);
    s.term->Send("\u20ac\U0001F600");
    std::string got;
    // Two characters make four keys: the euro sign is spelled out as three, and the emoji becomes
    // a single "?", the one that rings.
    for (int i = 0; i < 4; ++i) got.push_back(static_cast<char>(s.rt->WaitForKey().ch));
    EXPECT_EQ(got, "EUR?");
    EXPECT_EQ(s.term->bell_count(), bell ? 1 : 0);
  }
}

TEST(Runtime, HangupEndsTheProgramAndBeforeWaitHooksRun) {
  ScriptedRuntime s;
  int flushed = 0;
  s.rt->AddBeforeWait([&] { ++flushed; });
  s.term->Hangup();
  EXPECT_THROW(s.rt->WaitForKey(), ProgramEnd);
  // The hook ran although the wait threw, because hooks come before the read that reports the
  // hang-up.
  EXPECT_EQ(flushed, 1);
}

// A file read into a section is a feed of a key per character: the terminal is still heard
// while it is taken, so that Esc gives up the rest and a signal ends the program with its
// hang-up hooks run, as it would in any other wait.
TEST(Runtime, ALongFeedStillHearsTheTerminal) {
  {
    ScriptedRuntime s;
    s.rt->type_ahead().Feed(std::string(10000, 'a'));
    s.term->Type("b");
    s.term->Keys({KeyId::kEsc});
    s.term->Type("c");
    int fed = 0;
    KeyEvent k;
    while ((k = s.rt->WaitForKey()) == KeyEvent::Char('a')) ++fed;
    EXPECT_LT(fed, 1000);
    EXPECT_EQ(k, KeyEvent::Char('b'));  // what was typed meanwhile comes after, Esc not among it
    EXPECT_EQ(s.rt->WaitForKey(), KeyEvent::Char('c'));
    EXPECT_TRUE(s.rt->type_ahead().empty());
  }
  ScriptedRuntime s;
  s.rt->type_ahead().Feed(std::string(10000, 'a'));
  int kept = 0;
  s.rt->PushHangupHook([&] { ++kept; });
  s.term->Hangup();
  int fed = 0;
  EXPECT_THROW(
      for (;;) {
        s.rt->WaitForKey();
        ++fed;
      },
      ProgramEnd);
  EXPECT_LT(fed, 1000);
  EXPECT_EQ(kept, 1);
}

}  // namespace
}  // namespace platform
