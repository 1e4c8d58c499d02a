// Attribute styles: the colour and monochrome forms of a PC attribute byte.
#include "platform/terminal/attr_style.h"

namespace platform {

int PcToTerminalColour(int pc) {
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Bit 3, the brightness, bypasses the table: 14 gives kMap[6] + 8 = 11.
  return kMap[pc & 7] + (pc & 8);
}

CellStyle StyleFor(uint8_t attr, const TerminalCaps& caps) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  bool blink = (attr & 0x80) != 0;
  CellStyle s;
  if (caps.monochrome) {
    s.fg = s.bg = -1;
    s.bold = (fg & 8) != 0;
    s.reverse = bg != 0;
    s.blink = blink && caps.blink;
    return s;
  }
  bool sixteen = caps.colours >= 16;
  // With 8 colours the bright bit is masked off to keep the number within 0-7; bold carries it
  // instead.
  s.fg = PcToTerminalColour(sixteen ? fg : fg & 7);
  s.bold = !sixteen && (fg & 8) != 0;
  s.bg = PcToTerminalColour(bg);
  if (blink) {
    if (caps.blink) {
      s.blink = true;
    } else if (sixteen) {
      // The background is 0-7 until here, so 1 becomes 4, then 12; with 8 colours and no blink the
      // bit is dropped.
      s.bg += 8;
    }
  }
  return s;
}

}  // namespace platform
