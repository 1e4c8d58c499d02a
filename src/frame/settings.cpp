// The settings record: reading its fields into the application state.
#include "frame/settings.h"

#include <cctype>

#include "frame/screen_conventions.h"
#include "planfiles/settings_record.h"
#include "platform/base/text.h"
#include "platform/db/work_areas.h"
#include "platform/dos/file_names.h"

namespace frame {

// A field that holds no string, such as a number or a date, gives an empty string instead of a
// failure.
std::string Field(platform::Runtime& rt, std::string_view name) {
  platform::Value v = rt.db().Get(name);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

std::string TrimmedField(platform::Runtime& rt, std::string_view name) {
  return TrimRight(Field(rt, name));
}

bool IsPlanFileName(std::string_view fn) {
  if (fn.empty()) return true;
  return fn.find_first_of("/\\:.") == std::string_view::npos && platform::IsValid83(fn);
}

namespace {

// The plan files' base name from FN; a name that would lead off the data drive is none.
std::string PlanFileBase(platform::Runtime& rt) {
  std::string fn = TrimmedField(rt, planfiles::kBaseName);
  return IsPlanFileName(fn) ? fn : "";
}

}  // namespace

void LoadHeadings(platform::Runtime& rt, AppState& st) {
  st.SMETHOD = Field(rt, planfiles::kScreenHeadings[0]);
  st.SGOAL = Field(rt, planfiles::kScreenHeadings[1]);
  st.SOBJECT = Field(rt, planfiles::kScreenHeadings[2]);
  st.SMATERIAL = Field(rt, planfiles::kScreenHeadings[3]);
  st.SEVAL = Field(rt, planfiles::kScreenHeadings[4]);
  st.PMETHOD = Field(rt, planfiles::kPaperHeadings[0]);
  st.PGOAL = Field(rt, planfiles::kPaperHeadings[1]);
  st.POBJECT = Field(rt, planfiles::kPaperHeadings[2]);
  st.PMATERIAL = Field(rt, planfiles::kPaperHeadings[3]);
  st.PEVAL = Field(rt, planfiles::kPaperHeadings[4]);
}

void LoadSettings(platform::Runtime& rt, AppState& st) {
  st.BOLDO = Field(rt, planfiles::kBoldOff);
  st.CPI = Field(rt, planfiles::kElite);
  st.CPII = Field(rt, planfiles::kPica);
  st.DDW = Field(rt, planfiles::kDoubleWide);
  st.DDH = Field(rt, planfiles::kDoubleHigh);
  st.CCPI = Field(rt, planfiles::kCondensed);
  st.BOLDR = Field(rt, planfiles::kBoldOn);
  st.TT = PlanFileBase(rt) + ".dat";
  st.SS = PlanFileBase(rt);
  platform::Value fet = rt.db().Get(planfiles::kPlanCount);
  st.FET = std::holds_alternative<double>(fet) ? std::get<double>(fet) : 0;
  st.DD = Field(rt, planfiles::kDataDrive);
  st.S = Field(rt, planfiles::kTextColour);
  st.E = Field(rt, planfiles::kInputColour);
  st.LAZ = Field(rt, planfiles::kPrinterType);
  st.MARG = Field(rt, planfiles::kLaserMargin);
  st.STYL = Field(rt, planfiles::kLaserStyle);
  st.PNT = Field(rt, planfiles::kLaserPoint);
  st.PITC = Field(rt, planfiles::kLaserPitch);
  st.SYM = Field(rt, planfiles::kLaserSymbols);
  st.SSL = Field(rt, planfiles::kLaserSixtyLines);
  st.PFX = Field(rt, planfiles::kLaserSpacing);
  rt.SetDateFormat(DateFormatFromLetter(Field(rt, planfiles::kDateForm)));
  LoadHeadings(rt, st);
  st.BAC = Field(rt, planfiles::kInputBackground);
  st.BOR = Field(rt, planfiles::kBorderColour);
  st.PROF = Field(rt, planfiles::kTeacher);
  st.SCHOL = Field(rt, planfiles::kSchool);
}

void ApplySavedSettings(platform::Runtime& rt, AppState& st) {
  st.S = Field(rt, planfiles::kTextColour);
  st.DD = Field(rt, planfiles::kDataDrive);
  st.E = Field(rt, planfiles::kInputColour);
  st.BAC = Field(rt, planfiles::kInputBackground);
  st.TT = PlanFileBase(rt) + ".dat";
  st.SS = PlanFileBase(rt);
  st.BOR = Field(rt, planfiles::kBorderColour);
  st.PROF = Field(rt, planfiles::kTeacher);
  rt.SetDateFormat(DateFormatFromLetter(Field(rt, planfiles::kDateForm)));
  st.SCHOL = Field(rt, planfiles::kSchool);
  SetStandardColours(rt, st);
}

}  // namespace frame
