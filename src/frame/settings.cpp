// The settings record: reading its fields into the application state.
#include "frame/settings.h"

#include <cctype>

#include "frame/screen_conventions.h"
#include "platform/base/text.h"
#include "platform/db/work_areas.h"
#include "platform/dos/file_names.h"

namespace frame {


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
  std::string fn = TrimmedField(rt, "FN");
  return IsPlanFileName(fn) ? fn : "";
}

}  // namespace

void LoadHeadings(platform::Runtime& rt, AppState& st) {
  st.SMETHOD = Field(rt, "SMETHOD");
  st.SGOAL = Field(rt, "SGOAL");
  st.SOBJECT = Field(rt, "SOBJECT");
  st.SMATERIAL = Field(rt, "SMATERIAL");
  st.SEVAL = Field(rt, "SEVAL");
  st.PMETHOD = Field(rt, "PMETHOD");
  st.PGOAL = Field(rt, "PGOAL");
  st.POBJECT = Field(rt, "POBJECT");
  st.PMATERIAL = Field(rt, "PMATERIAL");
  st.PEVAL = Field(rt, "PEVAL");
}

void LoadSettings(platform::Runtime& rt, AppState& st) {
  st.BOLDO = Field(rt, "BOLDF");
  st.CPI = Field(rt, "ELITE");
  st.CPII = Field(rt, "PICA");
  st.DDW = Field(rt, "DW");
  st.DDH = Field(rt, "DH");
  st.CCPI = Field(rt, "CONDEN");
  st.BOLDR = Field(rt, "BOLD");
  st.TT = PlanFileBase(rt) + ".dat";
  st.SS = PlanFileBase(rt);
  platform::Value fet = rt.db().Get("FET");
  st.FET = std::holds_alternative<double>(fet) ? std::get<double>(fet) : 0;
  st.DD = Field(rt, "DAT");
  st.S = Field(rt, "SYA");
  st.E = Field(rt, "ENH");
  st.LAZ = Field(rt, "LAZ");
  st.MARG = Field(rt, "MARG");
  st.STYL = Field(rt, "STYL");
  st.PNT = Field(rt, "PNT");
  st.PITC = Field(rt, "PITC");
  st.SYM = Field(rt, "SYM");
  st.SSL = Field(rt, "SSL");
  st.PFX = Field(rt, "PFX");
  rt.SetDateFormat(DateFormatFromLetter(Field(rt, "FORM")));
  LoadHeadings(rt, st);
  st.BAC = Field(rt, "BAK");
  st.BOR = Field(rt, "BOR");
  st.PROF = Field(rt, "PROP");
  st.SCHOL = Field(rt, "SCHO");
}

void ApplySavedSettings(platform::Runtime& rt, AppState& st) {
  st.S = Field(rt, "SYA");
  st.DD = Field(rt, "DAT");
  st.E = Field(rt, "ENH");
  st.BAC = Field(rt, "BAK");
  st.TT = PlanFileBase(rt) + ".dat";
  st.SS = PlanFileBase(rt);
  st.BOR = Field(rt, "BOR");
  st.PROF = Field(rt, "PROP");
  rt.SetDateFormat(DateFormatFromLetter(Field(rt, "FORM")));
  st.SCHOL = Field(rt, "SCHO");
  SetStandardColours(rt, st);
}

}  // namespace frame
