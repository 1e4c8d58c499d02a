#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

TerminalEvent K(KeyId id) { return {KeyEvent::Named(id), {}}; }
TerminalEvent F(int n) { return {KeyEvent::Function(n), {}}; }
TerminalEvent Alt(char c) { return {KeyEvent::Alt(c), {}}; }
TerminalEvent Ctrl(char c) { return {KeyEvent::Ctrl(c), {}}; }
TerminalEvent Ch(uint8_t c) { return {KeyEvent::Char(c), {}}; }
TerminalEvent Mouse(MouseEvent::Button b, MouseEvent::Action a, int row, int col) {
  return {{KeyId::kMouse, 0, 0}, {b, a, row, col}};
}

std::string Names(const std::vector<TerminalEvent>& events) {
  std::string s;
  for (const TerminalEvent& e : events) s += KeyName(e.key) + " ";
  return s;
}

struct Case {
  std::string bytes;
  std::vector<TerminalEvent> events;
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::vector<TerminalEvent> got = DecodeAll(c.bytes);
    EXPECT_EQ(got, c.events) << "bytes: " << testing::PrintToString(c.bytes) << " gave "
                             << Names(got);
  }
}

TEST(KeyDecoder, NavigationKeysOfEachTerminalFamily) {
  Check({
      {"\x1b[A", {K(KeyId::kUp)}},
      {"\x1bOA", {K(KeyId::kUp)}},
      {"\x1b[B", {K(KeyId::kDown)}},
      {"\x1b[C", {K(KeyId::kRight)}},
      {"\x1b[D", {K(KeyId::kLeft)}},
      {"\x1bOD", {K(KeyId::kLeft)}},
      {"\x1b[H", {K(KeyId::kHome)}},
      {"\x1bOH", {K(KeyId::kHome)}},
      {"\x1b[1~", {K(KeyId::kHome)}},
      {"\x1b[7~", {K(KeyId::kHome)}},
      {"\x1b[F", {K(KeyId::kEnd)}},
      {"\x1b[4~", {K(KeyId::kEnd)}},
      {"\x1b[8~", {K(KeyId::kEnd)}},
      {"\x1b[2~", {K(KeyId::kIns)}},
      {"\x1b[3~", {K(KeyId::kDel)}},
      {"\x1b[5~", {K(KeyId::kPgUp)}},
      {"\x1b[6~", {K(KeyId::kPgDn)}},
      {"\x1b[Z", {K(KeyId::kShiftTab)}},
      {"\x1bOM", {K(KeyId::kEnter)}},
      // Shift makes no difference to these keys (xterm, rxvt).
      {"\x1b[1;2A", {K(KeyId::kUp)}},
      {"\x1b[a", {K(KeyId::kUp)}},
      {"\x1b[2$", {K(KeyId::kIns)}},
  });
}

TEST(KeyDecoder, CtrlFormsOfNavigationKeys) {
  Check({
      {"\x1b[1;5D", {K(KeyId::kCtrlLeft)}},
      {"\x1b[1;5C", {K(KeyId::kCtrlRight)}},
      {"\x1b[1;5H", {K(KeyId::kCtrlHome)}},
      {"\x1b[1;5F", {K(KeyId::kCtrlEnd)}},
      {"\x1b[5;5~", {K(KeyId::kCtrlPgUp)}},
      {"\x1b[6;5~", {K(KeyId::kCtrlPgDn)}},
      {"\x1b[1;6D", {K(KeyId::kCtrlLeft)}},  // Ctrl-Shift
      {"\x1bOd", {K(KeyId::kCtrlLeft)}},
      {"\x1bOc", {K(KeyId::kCtrlRight)}},  // rxvt
      {"\x1b[7^", {K(KeyId::kCtrlHome)}},
      {"\x1b[8^", {K(KeyId::kCtrlEnd)}},
      {"\x1b[5^", {K(KeyId::kCtrlPgUp)}},
      {"\x1b[6^", {K(KeyId::kCtrlPgDn)}},
      {"\x1bO5D", {K(KeyId::kCtrlLeft)}},  // old xterm
      // Combinations without a code are dropped, not delivered as the plain key.
      {"\x1b[1;5A", {}},
      {"\x1b[3;5~", {}},
      {"\x1b[1;3D", {}},
      {"\x1b\x1b[D", {}},
  });
}

TEST(KeyDecoder, FunctionKeysAndTheirAltDigitAliases) {
  Check({
      {"\x1bOP", {F(1)}},
      {"\x1bOQ", {F(2)}},
      {"\x1bOR", {F(3)}},
      {"\x1bOS", {F(4)}},
      {"\x1b[11~", {F(1)}},
      {"\x1b[14~", {F(4)}},
      {"\x1b[15~", {F(5)}},
      {"\x1b[17~", {F(6)}},
      {"\x1b[21~", {F(10)}},
      {"\x1b[[A", {F(1)}},
      {"\x1b[[E", {F(5)}},
      {"\x1b[23~", {}},
      {"\x1b[24~", {}},  // F11, F12
      {"\x1b[1;2P", {}},
      {"\x1b[25~", {}},  // shifted F1, F3
      {"\x1b"
       "1",
       {F(1)}},
      {"\x1b"
       "5",
       {F(5)}},
      {"\x1b"
       "0",
       {F(10)}},
  });
  EXPECT_EQ(DecodeAll("\x1b"
                      "0")[0]
                .key.code,
            -9);
}

TEST(KeyDecoder, AltLettersCtrlLettersAndControlBytes) {
  Check({
      {"\x1bw", {Alt('W')}},
      {"\x1bW", {Alt('W')}},
      {"\x1b[119;3u", {Alt('W')}},
      {"\x1b[27;3;119~", {Alt('W')}},
      {"\x1b[119;5u", {Ctrl('W')}},
      {"\x1b[97;2u", {Ch('A')}},
      {"\r", {K(KeyId::kEnter)}},
      {"\n", {K(KeyId::kEnter)}},
      {"\t", {K(KeyId::kTab)}},
      {"\x7f", {K(KeyId::kBackspace)}},
      {"\x08", {K(KeyId::kBackspace)}},
      {"\x03", {Ctrl('C')}},
      {"\x02", {Ctrl('B')}},
      {"\x1a", {Ctrl('Z')}},
      {"\x0c", {{{KeyId::kRepaint, 0, 0}, {}}}},
      {std::string("\0\x1c", 2), {}},
      {"\x1b\r", {}},
      {"\x1b\xc3\xa9", {}},  // Alt-Enter, Alt-é
  });
  EXPECT_EQ(DecodeAll("\x1bw")[0].key.code, 273);
}

TEST(KeyDecoder, TypedCharactersBecomeCp437) {
  Check({
      {"a", {Ch('a')}},
      {"é", {Ch(0x82)}},
      {"█", {Ch(0xDB)}},
      {"½", {Ch(0xAB)}},
  });
  EXPECT_EQ(DecodeAll("\xe9"
                      "a\xfc",
                      InputEncoding::kLatin1),
            (std::vector{Ch(0x82), Ch('a'), Ch(0x81)}));
  // Not the Latin-1 pair "Ã¼".
  EXPECT_EQ(DecodeAll("\xc3\xbc", InputEncoding::kLatin1), (std::vector{Ch(0x81)}));
}

// The cp437 bytes typed for what a terminal sent, with a '!' after each "?" that stands for a
// character or byte without any code page 437 form (the run-time rings for those).
std::string TypedBytes(std::string_view bytes) {
  std::string out;
  for (const TerminalEvent& e : DecodeAll(bytes)) {
    out += e.key.id == KeyId::kChar ? std::string(1, static_cast<char>(e.key.ch))
                                    : "<" + KeyName(e.key) + ">";
    if (e.untranslatable) out += '!';
  }
  return out;
}

TEST(KeyDecoder, CharactersCp437LacksArriveTransliteratedNeverDropped) {
  struct Typed {
    std::string sent;
    std::string typed;
  };
  const Typed cases[] = {
      {"c\u2019est 2,50 \u20ac", "c'est 2,50 EUR"},
      {"\u201cdit\u201d \u2018x\u2019", "\"dit\" 'x'"},
      {"a \u2013 b", "a - b"},
      {"\u0153uvre \u0152IL", "oeuvre OEIL"},
      {"fin\u2026", "fin..."},
      {"caf\u00e9 \u00bd", "caf\x82 \xab"},  // cp437 holds these: stored as before
      {"\u263a", ":)"},                      // its byte 01h would read as Home
      {"ok \U0001F600!", "ok ?!!"},          // an emoji has no transliteration
      {"\xe9x", "?!x"},                      // Latin-1 byte in a UTF-8 stream
      {"\x80\xed\xa0\x80", "?!?!?!?!"},      // stray continuation, a surrogate: each byte
      {"a\xc3", "a?!"},                      // cut short when the terminal went quiet
      {"\u20ac\x1b[A\u2026", "EUR<Up>..."},  // the queued rest comes before the next key
  };
  for (const Typed& c : cases) {
    EXPECT_EQ(TypedBytes(c.sent), c.typed) << testing::PrintToString(c.sent);
  }
}

TEST(KeyDecoder, PastedBurstArrivesWholeAndInOrder) {
  // A paste arrives in reads of any size, cutting characters in two.
  std::string para;
  for (int i = 0; i < 800; ++i) para += "\u201cQ" + std::to_string(i) + "\u201d \u20ac\u2026 ";
  KeyDecoder d;
  std::string got;
  for (size_t at = 0; at < para.size(); at += 7) {
    d.Feed(std::string_view(para).substr(at, 7));
    while (std::optional<TerminalEvent> e = d.Next(false))
      got.push_back(static_cast<char>(e->key.ch));
  }
  while (d.pending()) {
    if (std::optional<TerminalEvent> e = d.Next(true)) got.push_back(static_cast<char>(e->key.ch));
  }
  std::string want;
  for (int i = 0; i < 800; ++i) want += "\"Q" + std::to_string(i) + "\" EUR... ";
  EXPECT_EQ(got, want);
}

TEST(KeyDecoder, EscAloneAndUnknownSequences) {
  Check({
      {"\x1b", {K(KeyId::kEsc)}},
      {"\x1b\x1b", {K(KeyId::kEsc), K(KeyId::kEsc)}},
      {"\x1bO", {Alt('O')}},  // nothing followed the O
      {"\x1b[", {}},
      // Unknown and malformed sequences vanish whole; what follows them is kept.
      {"\x1b[99~x", {Ch('x')}},
      {"\x1b[1;5X", {}},
      {"\x1b[?1;2c", {}},
      {"\x1b[M !!y", {Ch('y')}},  // an X10 mouse report
      {"\x1b[" + std::string(300, '1') + "A", {}},
      {"\x1b[12\x1b[A", {K(KeyId::kUp)}},
      {"\x1b.", {}},
      {"ab\x1b[Ac", {Ch('a'), Ch('b'), K(KeyId::kUp), Ch('c')}},
  });
}

TEST(KeyDecoder, SgrMouseReports) {
  using B = MouseEvent::Button;
  using A = MouseEvent::Action;
  Check({
      {"\x1b[<0;11;4M", {Mouse(B::kLeft, A::kPress, 3, 10)}},
      {"\x1b[<0;11;4m", {Mouse(B::kLeft, A::kRelease, 3, 10)}},
      {"\x1b[<2;80;25M", {Mouse(B::kRight, A::kPress, 24, 79)}},
      {"\x1b[<35;1;1M", {Mouse(B::kNone, A::kMotion, 0, 0)}},
      {"\x1b[<32;5;6M", {Mouse(B::kLeft, A::kMotion, 5, 4)}},
      {"\x1b[<0;81;1M", {}},  // beyond the 80 x 25 screen
      {"\x1b[<64;1;1M", {}},  // wheel
      {"\x1b[<0;1M", {}},
  });
}

TEST(KeyDecoder, UnfinishedSequencesWaitForTheirRest) {
  KeyDecoder d;
  d.Feed("\x1b[");
  EXPECT_FALSE(d.Next(false));
  EXPECT_TRUE(d.pending());
  d.Feed("1;5");
  EXPECT_FALSE(d.Next(false));
  d.Feed("C\xc3");
  EXPECT_EQ(d.Next(false), K(KeyId::kCtrlRight));
  EXPECT_FALSE(d.Next(false));
  d.Feed("\xa9\x1b");
  EXPECT_EQ(d.Next(false), Ch(0x82));
  EXPECT_FALSE(d.Next(false));  // a lone ESC waits for the delay
  EXPECT_EQ(d.Next(true), K(KeyId::kEsc));
  EXPECT_FALSE(d.pending());
}

}  // namespace
}  // namespace platform
