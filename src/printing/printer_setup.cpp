// Printer SetUp: the type question, the help box of the main frame, and the two code screens.
#include "printing/printer_setup.h"

#include <cctype>
#include <vector>

#include "frame/plan_table.h"
#include "frame/questions.h"
#include "frame/screen_conventions.h"
#include "frame/settings.h"
#include "planfiles/settings_record.h"
#include "platform/db/work_areas.h"
#include "platform/ui/form.h"
#include "platform/ui/record_field.h"

namespace printing {
namespace {

using platform::FieldType;
using platform::Value;

// The limit of 128 keeps accented letters of a locale out, so such bytes are edited as numbers.
// Both conversions below must use this same test, or a code would not survive the way to the
// screen and back.
bool IsLetter(unsigned char c) { return std::isalpha(c) != 0 && c < 128; }

// A value that is not text gives "", which DotCodeFromTyped() accepts as no code.
std::string Text(const Value& v) {
  const std::string* s = std::get_if<std::string>(&v);
  return s != nullptr ? *s : std::string();
}

// One row of a code screen. The table of these rows drives the labels and the form fields, and on
// the dot-matrix screen also the conversion back, so a new code needs an entry there.
struct CodeField {
  int row;
  const char* label;
  const char* field;
};

}  // namespace

// Letters and blanks are shown as they are, any other first byte as its decimal number: byte 15
// becomes "15". A stored digit is turned into a number too ("1" is shown as "49"), because typed
// digits are always read back as a code number.
std::string DotCodeForEditing(std::string_view stored) {
  if (stored.empty()) return std::string(stored);
  unsigned char c = static_cast<unsigned char>(stored[0]);
  if (c == ' ' || IsLetter(c)) return std::string(stored);
  return std::to_string(static_cast<int>(c));
}

// The reverse of DotCodeForEditing(): "77" gives the byte "M", "m" stays "m", and "300" or "1x"
// gives nullopt. An empty or blank entry is accepted and means no code.
std::optional<std::string> DotCodeFromTyped(std::string_view typed) {
  if (typed.empty()) return std::string();
  unsigned char first = static_cast<unsigned char>(typed[0]);
  if (first == ' ' || IsLetter(first)) return std::string(typed);
  // Shorter numbers may come padded from the 3-character field, so trailing blanks go first. The
  // first character is known not to be blank, so a last non-blank is always found.
  size_t end = typed.find_last_not_of(' ');
  std::string_view digits = typed.substr(0, end + 1);
  // Three digits at most also keep the sum below within 999, so it cannot overflow.
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int code = 0;
  for (char d : digits) {
    if (d < '0' || d > '9') return std::nullopt;
    code = code * 10 + (d - '0');
  }
  if (code > 255) return std::nullopt;
  // "0" gives a string of one zero byte, which is not the same as the empty string for no code.
  return std::string(1, static_cast<char>(code));
}

// The settings record serves as the edit buffer: the forms work on its fields, and the codes in st
// are loaded from it again afterwards, so a print run started later uses what was entered. The
// settings area is left selected on return, so a caller that needs another area must select it
// again.
void PRINT(platform::Runtime& rt, frame::AppState& st) {
  platform::WaitContext ctx(rt, "PRINT");
  platform::Screen& s = rt.screen();
  platform::WorkAreas& db = rt.db();
  constexpr int kArea = frame::kSettingsArea;
  db.Select(kArea);
  // The boxes of the code screens are drawn with st.FRAME, so it must be filled before the first
  // of them.
  if (st.FRAME.empty()) frame::SetDrawingConstants(st);
  platform::SavedRegion saved = s.SaveAll();

  // The type is kept only once it is D or L, so a refused answer never reaches the record.
  frame::WIN2(rt, st);
  std::string answer = frame::Field(rt, planfiles::kPrinterType);
  while (true) {
    s.Say(11, 31, "Type Of Printer?");
    s.Say(12, 27, "{(D)ot Matrix Or (L)aser}");
    std::vector<platform::FormField> fields{frame::CharAnswer(answer, planfiles::kPrinterType)};
    fields[0].row = 11;
    fields[0].col = 48;
    platform::FormResult r = platform::ReadForm(rt, fields);
    // Leaves before the Replace below, so the stored type and st.LAZ stay as they were.
    if (r.last_key == platform::keys::kEsc) return;
    // Lower case is accepted; "d" is kept as "D", the form that the comparisons here and in the
    // print run expect.
    for (char& c : answer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (answer == "D" || answer == "L") break;
  }
  db.Replace(planfiles::kPrinterType, Value{answer});
  // Takes the question box away, so that the help box and the code screen are drawn over the
  // screen as it was on entry.
  s.Restore(saved);
  st.LAZ = answer;
  const bool laser = answer == "L";

  // The help box of the main frame.
  const std::string block(1, static_cast<char>(frame::kFullBlock));
  // The right edge covers columns 77 and 78, and the 49 blocks on row 6 run from column 30 to 78,
  // so the two meet in the corner.
  for (int r = 2; r <= 5; ++r) s.Say(r, 77, block + block);
  s.Say(6, 30, std::string(49, static_cast<char>(frame::kFullBlock)));
  for (int r = 2; r <= 4; ++r) s.Say(r, 29, std::string(47, ' '));
  if (laser) {
    // The help lines are padded to 47 characters, the width of the cleared area (columns 29 to
    // 75); a new text should keep that length.
    s.Say(2, 29, "    Enter The Codes Required For The Command   ");
    s.Say(3, 29, "           ie Left Margin: = &a10L             ");
  } else {
    s.Say(2, 29, "Enter Either Number Or Letter For Code Required");
    s.Say(3, 29, "        ie 12 CPI: = 77 or 12 CPI = m          ");
  }
  s.Say(4, 41, "F10=Help    PageDown=Done");

  if (!laser) {
    // Read before the loop below rewrites the record in its editing form, so st keeps real codes
    // and not decimal digits while the form is open.
    st.CPI = frame::Field(rt, planfiles::kElite);
    st.CPII = frame::Field(rt, planfiles::kPica);
    st.DDW = frame::Field(rt, planfiles::kDoubleWide);
    st.DDH = frame::Field(rt, planfiles::kDoubleHigh);
    st.CCPI = frame::Field(rt, planfiles::kCondensed);
    for (const char* name :
         {planfiles::kCondensed, planfiles::kBoldOn, planfiles::kBoldOff, planfiles::kElite,
          planfiles::kPica, planfiles::kDoubleWide, planfiles::kDoubleHigh}) {
      std::string stored = frame::Field(rt, name);
      std::string shown = DotCodeForEditing(stored);
      // From here until the loop after ReadForm() the record may hold decimal text in place of
      // codes, so every way out in between has to pass through that loop.
      if (shown != stored) db.Replace(name, Value{shown});
    }
    rt.SetScoreboard(false);
    s.Box(10, 16, 18, 38, st.FRAME);
    for (int r = 11; r <= 18; ++r) s.Say(r, 39, block + block);
    for (int r = 11; r <= 17; ++r) s.Say(r, 17, std::string(20, ' '));
    s.Say(24, 0, std::string(60, ' '));
    s.Say(10, 19, "}Printer SetUp{");
    const CodeField codes[] = {{11, "12 cpi:", planfiles::kElite},
                               {12, "10 cpi:", planfiles::kPica},
                               {13, "Enlarged:", planfiles::kDoubleWide},
                               {14, "Double High/Wide:", planfiles::kDoubleHigh},
                               {15, "Condensed:", planfiles::kCondensed},
                               {16, "Bold On:", planfiles::kBoldOn},
                               {17, "Bold Off:", planfiles::kBoldOff}};
    std::vector<platform::FormField> fields;
    for (const CodeField& c : codes) {
      s.Say(c.row, 17, c.label);
      // Three positions from column 35 end at 37, just inside the frame at 38, and are enough for
      // the largest code, 255. The longest label ends at column 33.
      platform::FormField f =
          platform::RecordField(rt, kArea, c.row, 35, c.field, FieldType::kCharacter, 3);
      // The same function checks the entry and later converts it, so whatever the form accepts can
      // be stored.
      f.valid = [](const Value& v) { return DotCodeFromTyped(Text(v)).has_value(); };
      fields.push_back(std::move(f));
    }
    s.Say(19, 18, std::string(23, static_cast<char>(frame::kFullBlock)));
    // The result is not looked at: after ESC too, the fields must be turned back from their
    // editing form.
    platform::ReadForm(rt, fields);
    // Replace() names no area and writes to the selected one, so the settings area is selected
    // again whatever the form left behind.
    db.Select(kArea);
    // Every field back to its stored form; one that was refused while typed keeps its text.
    for (const CodeField& c : codes) {
      std::string typed = frame::Field(rt, c.field);
      std::optional<std::string> code = DotCodeFromTyped(typed);
      if (code && *code != typed) db.Replace(c.field, Value{*code});
    }
    const std::string high = frame::Field(rt, planfiles::kDoubleHigh);
    // Without a double high code the double wide one takes its place. This has to follow the
    // conversion, so that a real code is copied, and come before st is loaded, so that DDH gets
    // it.
    if (high.empty() || high[0] == ' ') {
      db.Replace(planfiles::kDoubleHigh, Value{frame::Field(rt, planfiles::kDoubleWide)});
    }
    st.CPI = frame::Field(rt, planfiles::kElite);
    st.CPII = frame::Field(rt, planfiles::kPica);
    st.DDW = frame::Field(rt, planfiles::kDoubleWide);
    st.DDH = frame::Field(rt, planfiles::kDoubleHigh);
    st.CCPI = frame::Field(rt, planfiles::kCondensed);
    st.BOLDR = frame::Field(rt, planfiles::kBoldOn);
    st.BOLDO = frame::Field(rt, planfiles::kBoldOff);
    return;
  }

  s.Box(10, 16, 18, 40, st.FRAME);
  // This box is two columns wider than the dot-matrix one, so its edge moves to columns 41 and 42
  // and the strip on row 19 has 25 blocks in place of 23.
  for (int r = 11; r <= 18; ++r) s.Say(r, 41, block + block);
  for (int r = 11; r <= 17; ++r) s.Say(r, 17, std::string(20, ' '));
  s.Say(24, 0, std::string(60, ' '));
  s.Say(10, 21, "}Printer SetUp{");
  const CodeField codes[] = {{11, "Font Symbol:", planfiles::kLaserSymbols},
                             {12, "Font Pitch:", planfiles::kLaserPitch},
                             {13, "Font Point:", planfiles::kLaserPoint},
                             {14, "Font Style:", planfiles::kLaserStyle},
                             {15, "Prop/Fix:", planfiles::kLaserSpacing},
                             {16, "60 Lines:", planfiles::kLaserSixtyLines},
                             {17, "Left Margin:", planfiles::kLaserMargin}};
  std::vector<platform::FormField> fields;
  // Laser codes are kept as typed, with no check and no conversion. LaserSetup() puts the ESC in
  // front, so an entry such as "&a10L" is typed without it.
  for (const CodeField& c : codes) {
    s.Say(c.row, 17, c.label);
    fields.push_back(
        platform::RecordField(rt, kArea, c.row, 30, c.field, FieldType::kCharacter, 10));
  }
  s.Say(19, 18, std::string(25, static_cast<char>(frame::kFullBlock)));
  platform::ReadForm(rt, fields);
  db.Select(kArea);
  // Read back from the record, where the form fields live. The order of the fields on the screen
  // has no bearing on the order of sending, which LaserSetup() fixes by itself.
  st.SYM = frame::Field(rt, planfiles::kLaserSymbols);
  st.PITC = frame::Field(rt, planfiles::kLaserPitch);
  st.PNT = frame::Field(rt, planfiles::kLaserPoint);
  st.STYL = frame::Field(rt, planfiles::kLaserStyle);
  st.PFX = frame::Field(rt, planfiles::kLaserSpacing);
  st.SSL = frame::Field(rt, planfiles::kLaserSixtyLines);
  st.MARG = frame::Field(rt, planfiles::kLaserMargin);
}

}  // namespace printing
