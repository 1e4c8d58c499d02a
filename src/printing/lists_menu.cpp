// The lists-and-labels menu, the listing dialog and the folder-label dialogs.
#include "printing/lists_menu.h"

#include <string>
#include <vector>

#include "frame/screen_conventions.h"
#include "platform/base/text.h"
#include "platform/db/work_areas.h"
#include "platform/ui/form.h"
#include "platform/ui/menu.h"
#include "printing/custom_list.h"
#include "printing/listing.h"
#include "printing/plan_prints.h"
#include "printing/print_run.h"

namespace printing {

namespace {

using platform::Value;

using platform::Padded;

// One entry field at a fixed place, read as a form of its own. Answers the ending key.
int ReadField(platform::Runtime& rt, std::vector<platform::FormField>& fields, int row, int col) {
  // Places only the first field, so the vector must not be empty.
  fields[0].row = row;
  fields[0].col = col;
  return platform::ReadForm(rt, fields).last_key;
}

void Listing(platform::Runtime& rt, frame::AppState& st) {
  PrintRun run(rt, st, "Listing");
  if (run.AskDestination("QUILSLST.TXT")) PrintListing(run);
}

// Turns away a laser printer, repeats the alignment pattern while the answer is Y, then asks for
// the copies. Esc at either question returns at once, so no label follows, though patterns already
// sent stay printed.
void FolderLabels(platform::Runtime& rt, frame::AppState& st) {
  platform::Screen& s = rt.screen();
  if (st.LAZ == "L") {
    frame::WIN2(rt, st);
    s.Say(11, 26, "Only For Dot Matrix Printers");
    s.Say(12, 30, "{Returning To Menu}");
    rt.Pause(0.4);
    return;
  }
  frame::WIN2(rt, st);
  // Y is the preset answer, so a bare Enter prints a pattern. An answer other than Y or y goes on
  // to the copies.
  st.X = "Y";
  for (;;) {
    s.Say(11, 27, "Test Printer Alignment?");
    s.Say(12, 35, "{Y or N}?");
    std::vector<platform::FormField> fields(1);
    platform::FormField& f = fields[0];
    f.name = "X";
    f.width = 1;
    f.get = [&st] { return Value{st.X}; };
    f.set = [&st](const Value& v) { st.X = std::get<std::string>(v); };
    if (ReadField(rt, fields, 11, 51) == platform::keys::kEsc) return;
    if (st.X != "Y" && st.X != "y") break;
    PrintAlignmentPattern(rt, st);
    st.X = "Y";
  }
  double copies = 0;
  frame::WIN2(rt, st);
  s.Say(11, 30, "Number Of Copies?");
  s.Say(12, 34, "{0 To Abort}");
  std::vector<platform::FormField> fields(1);
  platform::FormField& f = fields[0];
  f.name = "XXX";
  f.type = platform::FieldType::kNumeric;
  f.width = 2;
  f.picture = "##";
  f.get = [&copies] { return Value{copies}; };
  f.set = [&copies](const Value& v) { copies = std::get<double>(v); };
  // The prompt's 17 characters from column 30 end at column 46, so the field at 48 leaves one
  // blank between.
  if (ReadField(rt, fields, 11, 48) == platform::keys::kEsc) return;
  // 0 runs the labels too: no label, only the run's closing line end reaches the printer.
  PrintFolderLabels(rt, st, static_cast<int>(copies));
}

}  // namespace

void LNL(platform::Runtime& rt, frame::AppState& st) {
  platform::WaitContext ctx(rt, "LNL");
  platform::Screen& s = rt.screen();
  platform::WorkAreas& db = rt.db();
  for (;;) {
    s.Say(24, 0, std::string(80, ' '));
    st.SELECTNUM = 0;
    s.Box(8, 15, 14, 30, frame::kDoubleFrame);
    uint8_t attr = s.colour().standard;
    // The strip starts one row below the top of the box and, at columns 31 and 32, meets the
    // bottom strip, which runs from 16 to 32.
    for (int r = 9; r <= 14; ++r) s.Fill(r, 31, frame::kMediumShade, 2, attr);
    s.Say(8, 16, "}Lists&Labels{");
    platform::LightBarMenu menu(rt);
    menu.Prompt(9, 16, Padded("Listing", 14), Padded("Print Quillbinder Listing", 74));
    menu.Prompt(10, 16, Padded("Folder Labels", 14),
                Padded("Print Folder Labels Of Quillbinder", 74));
    menu.Prompt(11, 16, Padded("Sectionals", 14), Padded("Print Quillbinder Sections", 74));
    menu.Prompt(12, 16, Padded("Quils", 14), Padded("Print Quillbinder", 74));
    menu.Prompt(13, 16, Padded("Kustom List", 14), Padded("Design Your Own Print Out", 74));
    s.Fill(15, 16, frame::kMediumShade, 17, attr);
    // Each round starts on the first option, whichever was used last.
    st.SELECTNUM = menu.Run(rt, 1, "SELECTNUM");
    // Keeps the picture of the menu before an option draws over it; the Restore that closes the
    // round brings it back.
    st.LNL = s.SaveAll();
    st.BEE = rt.last_key();
    if (st.BEE == platform::keys::kEsc || st.SELECTNUM == 0) {
      // The filter has to go first: with it still in force, GoTop would stop at the first chosen
      // plan instead of the first record.
      db.ClearFilter();
      frame::WORK(rt, st);
      db.GoTop();
      return;
    }
    switch (static_cast<int>(st.SELECTNUM)) {
      case 1: Listing(rt, st); break;
      case 2: FolderLabels(rt, st); break;
      case 3: SECTS(rt, st); break;
      case 4: QUILS(rt, st); break;
      case 5: CUSTOM(rt, st); break;
      default: break;
    }
    frame::WORK(rt, st);
    // A print steps through the table to its end, so without this the next option would find no
    // plans left.
    db.GoTop();
    s.Restore(st.LNL);
  }
}

}  // namespace printing
