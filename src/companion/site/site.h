// The plans as a static web site: a folder of plain pages that any browser opens from the file
// system, a web server or a zip, with a search that needs no server.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "companion/files/plan_files.h"
#include "companion/year/school_calendar.h"
#include "platform/base/date.h"
#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace companion {

struct SiteArgs {
  std::string output;       // --output DIR
  std::string cls;          // --class, UTF-8, the whole class text; empty: all
  platform::Date from, to;  // --from, --to on START; blank: open
  std::string title;        // --title, UTF-8; empty: the teacher and the school
  std::string calendar;     // --calendar FILE: the days off
  uint8_t weekdays = SchoolCalendar::kMondayToFriday;
};

// What the pages show besides the plans: the heading, the date format and the section
// headings the teacher chose, and today (for "this week").
struct SiteLook {
  std::string title;  // UTF-8
  platform::DateFormat dates = platform::DateFormat::kAmerican;
  std::array<std::string, 5> headings;  // UTF-8, in the sections' order
  platform::Date today;
};

struct SiteResult {
  uint32_t plans = 0, classes = 0, weeks = 0;
  uint32_t files = 0;  // pages and other files written
  uint64_t search_index_bytes = 0;
};

// The name of the list of what the site command wrote, kept in DIR.
inline constexpr const char* kSiteManifest = ".quillbinder-site";

// Writes the site of the plans `args` chooses into args.output (made when missing; its parent
// must exist): index.html (this week's and next week's plans, the classes), weeks.html, a page
// per class, per school week (a column per school day of `calendar`, days off marked) and per
// plan, search.html with its index, and the style sheet and script. Everything is written into
// a scratch folder first and then put in place folder by folder, so a browser never sees half
// a site; the pages of an earlier run that are no longer wanted are removed, and nothing that
// this command did not write is ever replaced or removed (the top-level files and folders it
// wrote are listed in kSiteManifest, the pages inside its folders are known by the names it
// gives them):
// a name that is taken by such a file is refused (InvalidArgument) before anything changes.
platform::Status WriteSite(platform::FileSystem& fs, const PlanFiles& files, const SiteArgs& args,
                           const SchoolCalendar& calendar, const SiteLook& look,
                           SiteResult* result);

}  // namespace companion
