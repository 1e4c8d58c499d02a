// The system libraries of the companion's commands, each mapped when a command first needs it
// rather than at every start: a command that uses none of them (search, export to CSV, check,
// ...) starts as fast as one that links nothing. Each library's home is its file here: the
// definitions of the functions the companion calls, with the prototypes of the library's own
// header, forwarding to the library (platform/dos/lazy_library.h).
//
// Each Load maps its library (once, from any thread) and answers OK, or NotSupported naming the
// library and its Debian package. A command asks before it changes anything, so that a missing
// library is one line and nothing half done.
#pragma once

#include "platform/base/status.h"

namespace companion {

// libical: iCalendar files (ical, publish, a school calendar in iCalendar form).
platform::Status LoadIcal();
// libxml2: the calendar server's answers to publish.
platform::Status LoadXml();
// libcurl: publish's requests.
platform::Status LoadCurl();
// libarchive: backup and restore.
platform::Status LoadArchive();
// libxlsxwriter: export to a spreadsheet.
platform::Status LoadXlsxWriter();

}  // namespace companion
