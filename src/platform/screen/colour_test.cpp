/*
 * Pins the colour parser to exact attribute bytes: a table feeds it single pairs, then whole
 * strings are parsed over a base, the first result serving as base for the next two.
 */
#include "platform/screen/colour.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Colour, PairsParseToPcAttributes) {
  struct Case {
    const char* pair;
    uint8_t attr;
  };
  // Blue is 1, green 2, red 4, bright 8; the background sits four bits higher and blink is 0x80.
  // So "GR+/B" is 6 + 8 + 0x10 = 0x1E.
  const Case cases[] = {
      {"W/N", 0x07},
      {"w/n", 0x07},
      {"W+/B", 0x1F},
      {"N/W", 0x70},
      {"GR+/B", 0x1E},
      {"N+/N", 0x08},
      {"BG/R", 0x43},
      {"RB/G", 0x25},
      {"GB/N", 0x03},
      {"W*/B", 0x97},
      {"W+*/R", 0xCF},
      {"W/B*", 0x97},
      {"W  /B  ", 0x17},
      {"R /GR ", 0x64},
      {"W+", 0x0F},
      // Codes that mean nothing still draw: white foreground, black background.
      {"XX/YY", 0x07},
      {"/B", 0x17},
      {"", 0x07},
      {"Q+/G", 0x2F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseColourPair(c.pair), c.attr) << '"' << c.pair << '"';
  }
}

TEST(Colour, StringsSetStandardEnhancedAndBorderAndKeepWhatIsLeftOut) {
  ColourSet base{0x07, 0x70, 0x00};
  ColourSet title = ParseColourString("w+/b,w/n,b", base);
  EXPECT_EQ(title, (ColourSet{0x1F, 0x07, 0x01}));
  ColourSet only_standard = ParseColourString("GR+/B", title);
  EXPECT_EQ(only_standard, (ColourSet{0x1E, 0x07, 0x01}));
  // The empty first part must keep 0x1F from title; falling back to the default 0x07 would fail
  // here.
  ColourSet skip_standard = ParseColourString(",N/BG", title);
  EXPECT_EQ(skip_standard, (ColourSet{0x1F, 0x30, 0x01}));
  ColourSet blinking = ParseColourString("W*/B,N/W,B", base);
  EXPECT_EQ(blinking.standard, 0x97);
}

}  // namespace
}  // namespace platform
