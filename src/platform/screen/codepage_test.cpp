/*
 * Checks the code page 437 conversions between bytes, code points and UTF-8 text, and the glyphs
 * for terminals without Unicode. Sweeps over the byte values prove general rules, such as a glyph
 * mapping back to its byte, while tables of cases pin down single characters. The expected
 * transliterations come from the C library's iconv tables, so those results depend on the library
 * the test runs with.
 */
#include "platform/screen/codepage.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

// The sweep starts at 1 because bytes 0 and 20h share the blank; the two are checked separately at
// the end.
TEST(Codepage, EveryByteHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " shares its glyph";
    EXPECT_EQ(UnicodeToCp437(cp), b) << "byte " << b;
  }
  // Byte 0 shows blank, but a typed space is 20h.
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
}

TEST(Codepage, GlyphsOfTheScreenPictures) {
  struct Case {
    uint8_t byte;
    char32_t cp;
  };
  const Case cases[] = {
      {0x01, U'☺'}, {0x1A, U'→'}, {0x7F, U'⌂'}, {0x82, U'é'}, {0xB0, U'░'},
      {0xB3, U'│'}, {0xBA, U'║'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xBC, U'╝'},
      {0xDB, U'█'}, {0xE1, U'ß'}, {0xF8, U'°'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.cp) << int(c.byte);
  // Look-alikes that keyboards produce land on the PC's character.
  EXPECT_EQ(UnicodeToCp437(U'β'), 0xE1);
  EXPECT_EQ(UnicodeToCp437(U'μ'), 0xE6);
  // The strict lookup has no euro sign; only the transliteration turns it into "EUR".
  EXPECT_FALSE(UnicodeToCp437(U'€').has_value());
}

TEST(Codepage, Utf8StringsConvertBothWays) {
  const std::string picture = "╔══╗ Größe █▓ ½";
  std::string cp = Utf8ToCp437(picture);
  // The literal is split after \xE1 because a hex escape takes in every hex digit that follows,
  // and the "e" is one.
  EXPECT_EQ(cp,
            "\xC9\xCD\xCD\xBB Gr\x94\xE1"
            "e \xDB\xB2 \xAB");
  EXPECT_EQ(Cp437ToUtf8(cp), picture);
  // No cp437 form, a stray continuation byte, a truncated character, an overlong slash.
  EXPECT_EQ(Utf8ToCp437("a€b\x80"
                        "c\xC3"),
            "a?b?c?");
  // C0h cannot begin a character and AFh is then a stray continuation byte, so each gets its own
  // mark.
  EXPECT_EQ(Utf8ToCp437("\xC0\xAF", '#'), "##");
}

TEST(Codepage, TextIsTransliteratedWhereCp437LacksACharacter) {
  struct Case {
    std::string utf8;
    std::string cp437;
    size_t substituted;
  };
  // In the last case the emoji, FFh and C3h count once each, and the full stop after C3h is kept.
  const Case cases[] = {
      {"Gr\u00f6\u00dfe \u2554\u2550",
       "Gr\x94\xE1"
       "e \xC9\xCD",
       0},
      {"\u2019\u201c\u201d\u2013\u2026\u20ac\u0153\u0152", "'\"\"-...EURoeOE", 0},
      {"line\r\nnext\ttab", "line\r\nnext\ttab", 0},  // control bytes stay
      {"\U0001F600 \xff\xc3.", "? ??.", 3},
  };
  for (const Case& c : cases) {
    Cp437Text got = Utf8ToCp437Text(c.utf8);
    EXPECT_EQ(got.text, c.cp437) << c.utf8;
    EXPECT_EQ(got.substituted, c.substituted) << c.utf8;
  }
  bool missing = false;
  EXPECT_EQ(TransliterateToCp437(U'?', &missing), "?");
  EXPECT_FALSE(missing);  // a real question mark is no substitution
  EXPECT_TRUE(LooksLikeUtf8("caf\u00e9"));
  // 82h is a continuation byte and cannot begin a character.
  EXPECT_FALSE(LooksLikeUtf8("caf\x82"));  // cp437 e-acute is no UTF-8
  EXPECT_FALSE(LooksLikeUtf8("plain"));
}

TEST(Codepage, FallbackUsesLineDrawingForBoxesAndAsciiElsewhere) {
  struct Case {
    uint8_t byte;
    FallbackGlyph glyph;
  };
  // C9h and DAh share 'l', as double lines fall back to single ones.
  const Case cases[] = {
      {0xC9, {true, 'l'}},  {0xBB, {true, 'k'}},  {0xC8, {true, 'm'}},  {0xBC, {true, 'j'}},
      {0xCD, {true, 'q'}},  {0xBA, {true, 'x'}},  {0xDA, {true, 'l'}},  {0xC5, {true, 'n'}},
      {0xDB, {true, '0'}},  {0xB1, {true, 'a'}},  {0xF8, {true, 'f'}},  {'A', {false, 'A'}},
      {0x82, {false, 'e'}}, {0x9A, {false, 'U'}}, {0x1A, {false, '>'}}, {0x00, {false, ' '}},
      {0xFF, {false, ' '}},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Fallback(c.byte), c.glyph) << int(c.byte);
  // Whatever the byte, the terminal gets something printable.
  for (int b = 0; b < 256; ++b) {
    FallbackGlyph g = Cp437Fallback(static_cast<uint8_t>(b));
    EXPECT_TRUE(g.ch >= 0x20 && g.ch < 0x7F) << "byte " << b;
  }
}

}  // namespace
}  // namespace platform
