// The values the help operations share: the start-up settings (HELPOPTN), the public values
// HELPCODE and HELPACTIVE, and the state of the help call in progress.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/screen/colour.h"
#include "platform/screen/screen.h"

namespace help {

// HELPOPTN, with its slots as named members (slot numbers in the comments).
struct HelpOptions {
  // 1-4: text, highlighted choices, titles and key lines, frames and separators.
  std::array<std::string, 4> colours{"N/W", "W+/N", "N/W", "W+/W"};
  int frame_style = 2;                  // 5: /B
  int separator_style = 1;              // 6: /C
  std::string frame;                    // 7: top-left, top, top-right, right, bottom-right, bottom,
                                        //    bottom-left, left
  uint8_t left_junction = 0;            // 8
  uint8_t right_junction = 0;           // 9
  uint8_t separator_fill = 0;           // 10
  bool shadow = false;                  // 11: /D
  std::string keyword_index;            // 13
  bool no_field = false;                // 17: no input field was active at the call
  bool console = true;                  // 18: states before the call
  int16_t cursor_shape = 0;             // 19
  bool hide_deleted = false;            // 20
  std::array<int, 10> fn_keys{};        // 21-30: F1 .. F10
  std::array<uint32_t, 10> fn_saved{};  // 31-40: their procedures while a call runs
  bool escape = true;                   // 41
  bool scoreboard = false;              // 42
  int cursor_row = 0;                   // 43, 44: the cursor at the call
  int cursor_col = 0;
  platform::ColourSet colour_at_call;  // 45
  std::string table;                   // 46: the help table's base name
  std::string context_index;           // 47
  std::string subject_index;           // 48
  std::string position;                // 50: the position string of the call
};

// Reads an option string ("/B2/C1/D1"): each option a slash, a letter and a digit, any order and
// case; only the first of each letter counts, and only with a character after the letter.
// Fills the frame style, separator style, frame characters and shadow of `o`.
void ApplyOptionString(std::string_view options, HelpOptions* o);

// The file names formed from the help table argument: the base name (trimmed, upper-cased,
// padded with underscores and cut to eight) and the three index names from its first six
// characters. Fills slots 46, 47, 48 and 13; false when the argument is empty.
bool ApplyFileName(std::string_view argument, HelpOptions* o);

// The settings array: four colour strings, or the defaults when it has fewer than four slots.
void ApplySettings(std::span<const std::string> settings, HelpOptions* o);

// The state of one help call, created at its start.
struct HelpCall {
  std::string HELPFIND;  // the key to look up
  int HLPKEY = 0;        // the key that ended the last step
  int HFNKEY = 0;        // the key the F1 recorder noted, 0 when none
  uint32_t HELPREC = 0;  // the entry on show, 0 when none
  std::string HTITL, HTEXT, HSUBJ, HELPINDR;
  int HHTOP = 0, HHLEFT = 0, HHBOT = 0, HHRIGHT = 0;  // the current box
  platform::SavedRegion HELPSAVE;                     // the screen under it
  int HELPSEL = 0;                                    // the application's work area
  bool HELPINS = false;                               // the application's insert mode
  int HLPINDEX = 0;                                   // entries listed in the help index
};

struct HelpState {
  HelpOptions HELPOPTN;
  std::string HELPCODE;
  bool HELPACTIVE = false;
  bool started = false;  // the start-up call was made (HELPOPTN exists)
  HelpCall call;
};

}  // namespace help
