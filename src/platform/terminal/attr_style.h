// Attribute styles: how a PC attribute byte is shown on a terminal with given capabilities.
#pragma once

#include <cstdint>

namespace platform {

// What the terminal offers, found once when it is opened.
struct TerminalCaps {
  int colours = 8;          // 8, or 16 and more (bright colours of their own)
  bool blink = true;        // has a blink attribute
  bool monochrome = false;  // NO_COLOR is set or the terminal has no colours
};

// A cell's look in terminal terms. Colours are terminal colour numbers (red 1, blue 4, as ANSI
// orders them, bright ones 8-15); -1 in the monochrome form.
struct CellStyle {
  int fg = 7;
  int bg = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const CellStyle&) const = default;
};

// The PC's colour numbers (black, blue, green, cyan, red, magenta, brown, white, then the
// bright forms) as terminal colour numbers; the PC has blue and red the other way round.
int PcToTerminalColour(int pc);

// The one table from attribute to look. In colour: foreground 0-15 (bright as bold where the
// terminal has only 8 colours), background 0-7, blink as the terminal's blink or, without one,
// a bright background. In monochrome: bright foreground is bold, a non-black background is
// reverse video, blink is blink.
CellStyle StyleFor(uint8_t attr, const TerminalCaps& caps);

}  // namespace platform
