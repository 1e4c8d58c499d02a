// The Utilities menu: until the full menu exists, Default SetUp and On Screen/Paper.
#include "utilities/util.h"

#include "frame/customize.h"
#include "frame/default_setup.h"
#include "frame/screen_conventions.h"
#include "platform/ui/menu.h"

namespace utilities {

void UTIL(platform::Runtime& rt, frame::AppState& st) {
  platform::WaitContext ctx(rt, "UTIL");
  platform::Screen& s = rt.screen();
  frame::SetStandardColours(rt, st);
  s.Box(2, 20, 6, 38, st.FRAME);
  for (int r = 3; r <= 5; ++r) s.Say(r, 21, std::string(17, ' '));
  frame::DrawShadow(s, 2, 20, 6, 38, frame::kMediumShade);
  s.Say(2, 22, "}Utilities{");
  platform::LightBarMenu menu(rt);
  menu.Prompt(3, 22, "Default SetUp  ", "Set Colours, Data Drive, File Name, Teacher, School, Date Format");
  menu.Prompt(4, 22, "On Screen/Paper", "Word The Section Headings On Screen And On Paper");
  int choice = menu.Run(rt, 1, "UTILNUM");
  if (choice == 1) {
    st.XX = std::string(" ");
    s.Clear();
    frame::COLOUR(rt, st);
    st.SELECTNUM = 10;
  } else if (choice == 2) {
    frame::CUSTOMIZ(rt, st);
    st.SELECTNUM = 10;
  }
}

}  // namespace utilities
