// The application state: the named values every procedure of the program shares for the run.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/screen/screen.h"
#include "platform/ui/memo_editor.h"

namespace platform {
class Runtime;
}

namespace frame {

struct AppState;

// Calls from a menu into the menu of a folder above it. The top of the program fills them in at
// start-up, so that every folder calls only the folders below it.
struct MenuRoutes {
  // The selection hands the plans it selected to the lists-and-labels menu.
  std::function<void(platform::Runtime&, AppState&)> lists_and_labels;
  // Utilities opens Printer SetUp.
  std::function<void(platform::Runtime&, AppState&)> printer_setup;
};

// Field names are the program's own. Fields that are text in one place and a number in another
// hold a platform::Value; the comment says what each use puts there.
struct AppState {
  // Plan table and settings.
  std::string DD;     // data drive letter
  std::string TT;     // plan table file name: trimmed FN + ".dat"
  std::string SS;     // index base name: trimmed FN
  double FET = 0;     // number of plans, kept in the settings record
  std::string S;      // Text colour code
  std::string E;      // Inputs colour code
  std::string BOR;    // Border and background colour code
  std::string BAC;    // Input background colour code
  std::string PROF;   // teacher
  std::string SCHOL;  // school

  // Printer codes.
  std::string LAZ;                                      // "D" dot matrix, "L" laser
  std::string CPI, CPII, DDW, DDH, CCPI, BOLDR, BOLDO;  // dot-matrix codes
  std::string MARG, STYL, PNT, PITC, SYM, SSL, PFX;     // laser sequences

  // Section headings on screen and on paper.
  std::string SMETHOD, SGOAL, SOBJECT, SMATERIAL, SEVAL;
  std::string PMETHOD, PGOAL, POBJECT, PMATERIAL, PEVAL;

  // Drawing.
  std::string LINE;   // 80 x 205
  std::string LINE1;  // 78 x 205
  std::string FRAME;  // the double-line frame, 8 characters
  std::array<std::string, 4> HCOLOR{"N/W", "W+/B", "B/W", "W+/W"};

  // Working values.
  double QQ = 18;              // plan locator
  platform::Value XX = false;  // "Z" on entry to Default SetUp: create-new-file mode; scratch
  double BEE = 0;              // code of the key that ended the last menu, form or prompt
  std::string X, Y;            // message texts
  platform::Value YY = false;  // message text, row counter or loop flag
  std::string XXX;             // scratch text
  std::string ANS;             // one-character answer
  platform::Value PR = false;  // 1 adding / 0 changing; printer-or-file answer while printing
  double PRL = 0;              // 1 Find&Read, 2 Labels&Listings
  double ZAT = 0;              // record number of the plan just added
  platform::SavedRegion MAIN;  // the main-menu screen
  double SELECTNUM = 0;        // main-menu option chosen; 10 asks for a full redraw
  platform::Value INC = false, TITL = false, SELECTN = false;

  // Plan locator and selection.
  double SELE = 0;             // chooser choice: 33 lesson lookup, 34 title lookup, 99 again
  platform::SavedRegion UPDA;  // the chooser screen
  double LK = 0;               // key that ended the chooser menu
  platform::Value AF = 0.0;    // lookup answer: a lesson number or a 30-character title
  double BINKY = 0;            // browser mouse menu: 1 TOP, 2 PREV, 3 NEXT, 4 END
  double MIN = 0, MAX = 9999;  // bounds of a range selection
  platform::SavedRegion UTIL;  // the selection screen after the menu choice

  // Plan form.
  double SELECTNU = 0;         // current item of the form menu
  platform::SavedRegion DADD;  // the form before its menu was opened
  std::string TEXT;            // the section as it was when its editor was opened

  // Section editor window and state, reset at every pass of the main loop.
  double T = 3, L = 2, B = 23, R = 76;
  bool ERESUME = false, ALTERED = false, UPDATE = true;
  double BLK_BEG_RO = 0, BLK_BEG_CO = 0;
  bool BROWSE = true, WORD_WRAP = true;
  bool SCRL_ON = false, DEJA_VU = false, DELETING = false;
  double INIT_COUNT = 0;
  std::string CLP, D_CLP;

  // Colour strings, rebuilt from the four colours at every pass.
  std::string NORMAL_COL, INVERSE_CO, BLANK_COLO, LOOKUP_COL, MESSAGE_CO;
  std::string SK_COLCUR = "NT";  // default colour-and-cursor mode code
  // Created by the first call of SK_COLCUR; empty until then.
  std::string sk_color_mode;
  std::string sk_cursor_mode;

  // Printing: the lists menu, the section choice and the custom list designer.
  platform::SavedRegion LNL;   // the lists menu screen right after the choice
  platform::SavedRegion TEMP;  // a choice screen before each of its menus
  std::string TL;              // chosen section or column names, each after one blank
  double LT = 80;              // custom list: spaces left on the line
  std::vector<int> LN;         // custom list: the chosen columns (1..6), in the order chosen

  MenuRoutes routes;

  // The section editor as its last save left it, so that a save that fails opens it again
  // exactly as it was: the text it gave back, the screen when it ended and before "Writing..."
  // was shown, and the editor's place (cursor, view, modes).
  struct SectionLeft {
    bool saved = false;
    std::string text;
    platform::SavedRegion before_writing;
    platform::SavedRegion at_end;
    platform::MemoPlace place;
  };
  SectionLeft section_left;
};

}  // namespace frame
