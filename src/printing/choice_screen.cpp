// The help box of the choice screens.
#include "printing/choice_screen.h"

#include <string>

#include "frame/screen_conventions.h"

namespace printing {

void DrawChoiceHelpBox(platform::Runtime& rt, frame::AppState&) {
  platform::Screen& s = rt.screen();
  uint8_t attr = s.colour().standard;
  s.Box(1, 28, 5, 76, frame::kDoubleFrame);
  for (int r = 2; r <= 5; ++r) s.Fill(r, 77, frame::kFullBlock, 2, attr);
  // Blanks columns 29 to 75, the inside of the frame, because the shorter lines written next would
  // leave older text standing beside them.
  for (int r = 2; r <= 4; ++r) s.Say(r, 29, std::string(47, ' '));
  s.Say(3, 29, "Or Enter The First Letter Of The Option Desired");
  s.Say(4, 43, "ESC=Exit PageDown=Done");
  s.Say(2, 29,
        std::string("   Highlight Option With ") + '\x18' + " Or " + '\x19' + " And Press " +
            '\x11' + '\xD9');
  s.Fill(6, 29, frame::kFullBlock, 50, attr);
  s.Say(24, 0, std::string(67, ' '));
}

}  // namespace printing
