/*
 * Exercises the HELP_* bridge functions against a scripted runtime: the setting accessors, the
 * cursor shape, and taking function key procedures away and giving them back. Every test builds
 * its own ScriptedRuntime, so settings and keys changed in one do not reach the next.
 */
#include "help/input_bridge.h"

#include <gtest/gtest.h>

#include "platform/output/line_output.h"
#include "platform/testing/scripted_runtime.h"

namespace help {
namespace {

using platform::ScriptedRuntime;
namespace keys = platform::keys;

TEST(InputBridge, SettingAccessorsAnswerTheOldStateAndStoreANewOne) {
  ScriptedRuntime s;
  platform::Runtime& rt = *s.rt;
  struct Case {
    bool (*fn)(platform::Runtime&, std::optional<bool>);
    bool initial;
  };
  const Case cases[] = {{HELP_CON, true}, {HELP_DEL, false}, {HELP_ESC, true}, {HELP_SCO, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.fn(rt, std::nullopt), c.initial);
    // The storing call still answers the value from before the store; the new one shows only in
    // the read that follows.
    EXPECT_EQ(c.fn(rt, !c.initial), c.initial);
    EXPECT_EQ(c.fn(rt, std::nullopt), !c.initial);
    // Puts the starting value back, as the checks after the loop use the same runtime.
    c.fn(rt, c.initial);
  }
  rt.output().set_console(false);  // a print run to the printer only
  EXPECT_FALSE(HELP_CON(rt));
  EXPECT_FALSE(rt.output().console());
}

TEST(InputBridge, CursorShapeIs8192WhileHidden) {
  ScriptedRuntime s;
  EXPECT_NE(HELP_RLC(*s.rt), kCursorHidden);
  s.rt->SetCursor(false);
  EXPECT_EQ(HELP_RLC(*s.rt), kCursorHidden);
}

TEST(InputBridge, HelpCallSavesAndGivesBackTheFunctionKeys) {
  ScriptedRuntime s;
  platform::Runtime& rt = *s.rt;
  uint32_t help =
      rt.RegisterProcedure("HELP", [](platform::Runtime&, const platform::WaitInfo&) {});
  uint32_t ahelp =
      rt.RegisterProcedure("AHELP", [](platform::Runtime&, const platform::WaitInfo&) {});
  rt.SetKey(keys::kF1, "HELP");
  rt.SetKey(keys::FunctionKey(10), "AHELP");
  // What a help call does on entry: each key keeps its slot without a procedure.
  std::array<uint32_t, 10> saved{};
  for (int n = 1; n <= 10; ++n) {
    int key = keys::FunctionKey(n);
    // Reading first leaves 0 in `saved` for a key without a procedure, which the restoring loop
    // then skips. The call with 0u empties the slot and answers the id it held: F1 lands in
    // saved[0], F10 in saved[9].
    if (HELP_KEY(rt, key) != 0) saved[n - 1] = HELP_KEY(rt, key, 0u);
  }
  EXPECT_EQ(saved[0], help);
  EXPECT_EQ(saved[9], ahelp);
  EXPECT_EQ(HELP_KEY(rt, keys::kF1), 0u);
  // The help window assigns F1 itself and removes it again, then the call gives keys back.
  rt.hot_keys().SetKey(keys::kF1, 99);
  rt.hot_keys().SetKey(keys::kF1, 0);
  for (int n = 1; n <= 10; ++n) {
    if (saved[n - 1] != 0) HELP_KEY(rt, keys::FunctionKey(n), saved[n - 1]);
  }
  EXPECT_EQ(rt.hot_keys().Lookup(keys::kF1), help);
  EXPECT_EQ(rt.hot_keys().Lookup(keys::FunctionKey(10)), ahelp);
  EXPECT_EQ(HELP_KEY(rt, keys::FunctionKey(4)), 0u);
}

}  // namespace
}  // namespace help
