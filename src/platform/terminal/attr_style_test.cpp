#include "platform/terminal/attr_style.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AttrStyle, ColourFormsOfAttributes) {
  const TerminalCaps k16{16, true, false};
  const TerminalCaps k16NoBlink{16, false, false};
  const TerminalCaps k8{8, true, false};
  const TerminalCaps k8NoBlink{8, false, false};
  struct Case {
    uint8_t attr;
    TerminalCaps caps;
    CellStyle style;
  };
  const Case cases[] = {
      {0x07, k16, {7, 0}},
      {0x01, k16, {4, 0}},       // PC blue is terminal colour 4
      {0x04, k16, {1, 0}},       // and PC red is 1
      {0x06, k16, {3, 0}},       // brown
      {0x1E, k16, {11, 4}},      // yellow (bright brown) on blue
      {0x4F, k16, {15, 1}},      // bright white on red
      {0x0E, k8, {3, 0, true}},  // only 8 colours: bright is bold
      {0x9E, k16, {11, 4, false, true}},
      {0x9E, k16NoBlink, {11, 12}},  // no blink: bright background
      {0x9E, k8NoBlink, {3, 4, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StyleFor(c.attr, c.caps), c.style) << std::hex << int(c.attr);
}

TEST(AttrStyle, MonochromeFormOfAttributes) {
  const TerminalCaps mono{8, true, true};
  struct Case {
    uint8_t attr;
    bool bold, blink, reverse;
  };
  const Case cases[] = {
      {0x07, false, false, false}, {0x0F, true, false, false}, {0x70, false, false, true},
      {0x1E, true, false, true},   {0x87, false, true, false}, {0x00, false, false, false},
  };
  for (const Case& c : cases) {
    CellStyle s = StyleFor(c.attr, mono);
    EXPECT_EQ(s, (CellStyle{-1, -1, c.bold, c.blink, c.reverse})) << std::hex << int(c.attr);
  }
}

}  // namespace
}  // namespace platform
