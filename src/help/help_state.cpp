// Start-up settings of the help subsystem: the option string, the file names, the colours.
#include "help/help_state.h"

#include <algorithm>
#include <cctype>

#include "platform/base/text.h"

namespace help {
namespace {

std::string Trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

using platform::Upper;

// The digit after "/X", or -1 when the option is absent or nothing follows its letter.
int OptionDigit(const std::string& options, char letter) {
  // In "/B2" the slash is at 0 and the digit at 2. A character that is no digit gives 10, which is
  // outside every option's range, so the caller falls back to its default as it does for -1.
  size_t at = options.find(std::string("/") + letter);
  if (at == std::string::npos || at + 2 >= options.size()) return -1;
  char c = options[at + 2];
  return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : 10;
}

}  // namespace

void ApplyOptionString(std::string_view options, HelpOptions* o) {
  std::string opts = Upper(Trimmed(options));
  int b = OptionDigit(opts, 'B');
  int c = OptionDigit(opts, 'C');
  // A missing or out-of-range digit means the double frame and the single separator line.
  o->frame_style = (b >= 0 && b <= 2) ? b : 2;
  o->separator_style = (c >= 0 && c <= 2) ? c : 1;
  o->shadow = OptionDigit(opts, 'D') == 1;

  static const char* const kFrames[3] = {
      "        ",
      "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3",
      "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA",
  };
  // Junctions by frame style (rows) and separator style (columns).
  static const uint8_t kLeft[3][3] = {{' ', ' ', ' '}, {179, 195, 198}, {186, 199, 204}};
  // The style digits index these tables directly, so they must already be limited to 0 to 2.
  static const uint8_t kRight[3][3] = {{' ', ' ', ' '}, {179, 180, 181}, {186, 182, 185}};
  static const uint8_t kFill[3] = {' ', 196, 205};
  o->frame = kFrames[o->frame_style];
  o->left_junction = kLeft[o->frame_style][o->separator_style];
  o->right_junction = kRight[o->frame_style][o->separator_style];
  o->separator_fill = kFill[o->separator_style];
  // F1 gets 28 and the others 1 - n: F2 is -1 and F10 is -9.
  for (int n = 1; n <= 10; ++n) o->fn_keys[static_cast<size_t>(n - 1)] = n == 1 ? 28 : 1 - n;
  o->fn_saved.fill(0);
}

bool ApplyFileName(std::string_view argument, HelpOptions* o) {
  std::string base = Upper(Trimmed(argument));
  if (base.empty()) return false;
  // "GUIDE" becomes "GUIDE___", and its context index "GUIDE_XS": six characters and a two-letter
  // suffix keep within eight.
  base = (base + "________").substr(0, 8);
  o->table = base;
  o->context_index = base.substr(0, 6) + "XS";
  o->subject_index = base.substr(0, 6) + "XI";
  o->keyword_index = base.substr(0, 6) + "XK";
  o->position.clear();
  return true;
}

void ApplySettings(std::span<const std::string> settings, HelpOptions* o) {
  // The four colours are taken together or not at all: a shorter list is ignored whole, and slots
  // past the fourth are not read.
  if (settings.size() > 3) {
    for (size_t i = 0; i < 4; ++i) o->colours[i] = settings[i];
  } else {
    o->colours = {"N/W", "W+/N", "N/W", "W+/W"};
  }
}

}  // namespace help
