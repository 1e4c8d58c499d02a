// Find&Read and the read-only plan view.
#include "plans/reader.h"

#include "frame/plan_table.h"
#include "frame/screen_conventions.h"
#include "frame/settings.h"
#include "mouse/mouse_adapter.h"
#include "plans/locator.h"
#include "plans/plan_form.h"
#include "platform/db/work_areas.h"
#include "platform/ui/memo_editor.h"
#include "platform/ui/menu.h"

namespace plans {

using frame::AppState;
using platform::Runtime;
using platform::Screen;

namespace {

// Lets the user pick a plan from a paged list and look through its five sections without storing
// anything. READER runs RunChooser in the list-only variant; a chosen plan goes to BrowsePlans,
// which calls READ for the current record and then moves by the next key or mouse choice. READ
// leaves its closing key in BEE, and that is how the browser tells Esc from a finished plan.
constexpr const char* kSlot = "}          {";

}  // namespace

void READ(Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "READ");
  Screen& s = rt.screen();
  st.SELECTNU = 0;
  DrawPlanScreen(rt, st);
  for (;;) {
    st.BEE = 0;
    // Each pass moves the bar on by one: after section 2 it opens on item 3. Starting from 0 puts
    // it on item 1.
    st.SELECTNU = st.SELECTNU + 1;
    bool mouse = mouse::M_SET_ON(rt);
    for (int row : {1, 5, 9, 12, 15, 18}) s.Say(row, 34, kSlot);
    s.Say(1, 35, "HeaderInfo");
    platform::LightBarMenu menu(rt);
    for (int i = 0; i < 5; ++i) {
      std::string label = SectionLabel(st, i);
      menu.Prompt(kSections[i].slot_row, frame::CentreColumn(label), label);
    }
    if (mouse) {
      s.Say(21, 34, kSlot);
      menu.Prompt(21, 38, "Done");
    }
    s.Say(22, 1, std::string(78, ' '));
    s.Say(23, 1, std::string(78, ' '));
    frame::SayCentred(s, 23,
                      mouse ? "ESC=Exit    F10=Help" : "ESC=Exit    F10=Help    PageDown=Done!");
    frame::SayCentred(s, 22, "Highlight Option With \x18 Or \x19 And Press \x11\xD9");
    st.DADD = s.SaveAll();
    st.SELECTNU = menu.Run(rt, static_cast<int>(st.SELECTNU), "SELECTNU");
    st.BEE = rt.last_key();
    int item = static_cast<int>(st.SELECTNU);
    // This test must come before item - 1 is used as an index below. HeaderInfo is drawn but is no
    // menu item, so the sections are items 1 to 5 and Done, offered only with a mouse, is 6.
    if (st.BEE == platform::keys::kEsc || st.BEE == platform::keys::kPgDn || item == 6) {
      s.Say(1, 34, "}HeaderInfo{");
      for (int i = 0; i < 5; ++i) frame::SayCentred(s, kSections[i].slot_row, SectionLabel(st, i));
      s.Say(22, 1, st.LINE1);
      return;
    }
    s.Say(23, 1, std::string(78, ' '));
    for (int r = 6; r <= 23; ++r) s.Say(r, 1, std::string(78, ' '));
    s.Say(22, 1, st.LINE1);
    s.Say(23, 10, "WRP");
    frame::SayCentred(s, 23, "ESC=Exit    F1=Edit Help");
    s.Say(5, 34, kSlot);
    const SectionSlot& sec = kSections[item - 1];
    frame::SayCentred(s, 5, SectionLabel(st, item - 1));
    std::string text = frame::Field(rt, sec.field);
    platform::MemoEdit(rt, text, platform::Window{6, 2, 21, 78}, false, 75);
    // The section view overwrote rows 5 to 23, so the form saved before the menu ran comes back
    // here.
    s.Restore(st.DADD);
    DrawPreviewBand(rt, text, sec.band_top, sec.band_bottom);
  }
}

void READER(Runtime& rt, AppState& st) {
  platform::WaitContext ctx(rt, "READER");
  rt.SetScoreboard(false);
  st.SELE = 0;
  rt.screen().Clear();
  ChooserSetup setup{"}Quillbinder Read{", "You Have No Quillbinder To Read!",
                     PageVariant::kListOnly};
  RunChooser(rt, st, setup, [&] {
    // With false the browser leaves the filter alone, so it holds from plan to plan until READER
    // clears it after the chooser ends.
    BrowsePlans(
        rt, st, [&] { READ(rt, st); }, false);
    return AfterChoice::kResume;
  });
  rt.db().ClearFilter();
}

}  // namespace plans
