// The settings record: reading its fields into the application state.
#include "frame/settings.h"

#include <cctype>

#include "frame/screen_conventions.h"
#include "planfiles/settings_record.h"
#include "platform/base/text.h"
#include "platform/db/work_areas.h"

namespace frame {


std::string Field(platform::Runtime& rt, std::string_view name) {
  platform::Value v = rt.db().Get(name);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

std::string TrimmedField(platform::Runtime& rt, std::string_view name) {
  return TrimRight(Field(rt, name));
}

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
  st.BOLDO = Field(rt, "BOLDF");
  st.CPI = Field(rt, "ELITE");
  st.CPII = Field(rt, "PICA");
  st.DDW = Field(rt, "DW");
  st.DDH = Field(rt, "DH");
  st.CCPI = Field(rt, "CONDEN");
  st.BOLDR = Field(rt, "BOLD");
  st.TT = TrimmedField(rt, planfiles::kBaseName) + ".dat";
  st.SS = TrimmedField(rt, planfiles::kBaseName);
  platform::Value fet = rt.db().Get(planfiles::kPlanCount);
  st.FET = std::holds_alternative<double>(fet) ? std::get<double>(fet) : 0;
  st.DD = Field(rt, planfiles::kDataDrive);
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
  rt.SetDateFormat(DateFormatFromLetter(Field(rt, planfiles::kDateForm)));
  LoadHeadings(rt, st);
  st.BAC = Field(rt, "BAK");
  st.BOR = Field(rt, "BOR");
  st.PROF = Field(rt, planfiles::kTeacher);
  st.SCHOL = Field(rt, planfiles::kSchool);
}

void ApplySavedSettings(platform::Runtime& rt, AppState& st) {
  st.S = Field(rt, "SYA");
  st.DD = Field(rt, planfiles::kDataDrive);
  st.E = Field(rt, "ENH");
  st.BAC = Field(rt, "BAK");
  st.TT = TrimmedField(rt, planfiles::kBaseName) + ".dat";
  st.SS = TrimmedField(rt, planfiles::kBaseName);
  st.BOR = Field(rt, "BOR");
  st.PROF = Field(rt, planfiles::kTeacher);
  rt.SetDateFormat(DateFormatFromLetter(Field(rt, planfiles::kDateForm)));
  st.SCHOL = Field(rt, planfiles::kSchool);
  SetStandardColours(rt, st);
}

}  // namespace frame
