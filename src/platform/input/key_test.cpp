/*
 * Checks the key codes in both directions: from a key built by name, letter or number to its code,
 * and from a fed code back to a key. The second direction goes through the type-ahead queue, where
 * bytes and whole key events must come out in one common order.
 */
#include "platform/input/key.h"

#include <gtest/gtest.h>

#include "platform/input/type_ahead.h"

namespace platform {
namespace {

TEST(Keys, DocumentedCodes) {
  struct Case {
    KeyEvent key;
    int code;
  };
  // Letters are given in both cases on purpose. F10 is 1 - 10 = -9, and Alt-W is 256 + 17 = 273.
  const Case cases[] = {
      {KeyEvent::Named(KeyId::kEnter), 13},
      {KeyEvent::Named(KeyId::kEsc), 27},
      {KeyEvent::Named(KeyId::kHome), 1},
      {KeyEvent::Named(KeyId::kEnd), 6},
      {KeyEvent::Named(KeyId::kPgUp), 18},
      {KeyEvent::Named(KeyId::kPgDn), 3},
      {KeyEvent::Named(KeyId::kUp), 5},
      {KeyEvent::Named(KeyId::kDown), 24},
      {KeyEvent::Named(KeyId::kLeft), 19},
      {KeyEvent::Named(KeyId::kRight), 4},
      {KeyEvent::Named(KeyId::kIns), 22},
      {KeyEvent::Named(KeyId::kDel), 7},
      {KeyEvent::Named(KeyId::kBackspace), 8},
      {KeyEvent::Ctrl('b'), 2},
      {KeyEvent::Named(KeyId::kCtrlRight), 2},
      {KeyEvent::Ctrl('T'), 20},
      {KeyEvent::Ctrl('W'), 23},
      {KeyEvent::Named(KeyId::kCtrlEnd), 23},
      {KeyEvent::Ctrl('Y'), 25},
      {KeyEvent::Named(KeyId::kCtrlPgUp), 31},
      {KeyEvent::Named(KeyId::kCtrlPgDn), 30},
      {KeyEvent::Function(1), 28},
      {KeyEvent::Function(2), -1},
      {KeyEvent::Function(10), -9},
      {KeyEvent::Alt('w'), 273},
      {KeyEvent::Alt('C'), 302},
  };
  for (const Case& c : cases) EXPECT_EQ(c.key.code, c.code) << KeyName(c.key);
  // Colliding codes keep which key it was.
  EXPECT_NE(KeyEvent::Ctrl('B'), KeyEvent::Named(KeyId::kCtrlRight));
}

TEST(Keys, FedCodesBecomeTheirKeysInOrder) {
  TypeAhead t;
  // The escape \x03 ends at Y because Y is no hex digit; a letter from A to F there would be read
  // as part of the number.
  t.Feed(std::string_view("\x03Y\x0d", 3));
  t.Feed(KeyEvent::Function(10));
  EXPECT_EQ(t.Pop()->id, KeyId::kPgDn);
  EXPECT_EQ(*t.Pop(), KeyEvent::Char('Y'));
  EXPECT_EQ(t.Pop()->id, KeyId::kEnter);
  EXPECT_EQ(t.Pop()->code, -9);
  EXPECT_FALSE(t.Pop().has_value());
  // Only the code is compared: 2 belongs to both Ctrl-B and Ctrl-Right, so the code alone cannot
  // tell which key it was.
  for (int code : {13, 27, 3, 18, 5, 24, 28, -1, -9, 273, 65, 2}) {
    EXPECT_EQ(KeyEvent::FromCode(code).code, code);
  }
}

}  // namespace
}  // namespace platform
