// The help database on disk: opening it under the retry rule, creating it empty and indexing
// it at start-up, and finding the entry for a context key.
#pragma once

#include <string>
#include <vector>

#include "help/help_state.h"
#include "platform/runtime.h"

namespace help {

// Name of the temporary structure table, present only while the help table is being created.
inline constexpr const char* kStructureTable = "_H_E_L_P.DBF";

// The table and index names as handed to the table engine, cut to the 8.3 rule.
std::string TableFile(const HelpOptions& o);
// The three indexes in the order 1 (context keys, controlling), 2 (subjects), 3 (keywords), or
// with the subjects first for the help index.
std::vector<std::string> IndexFiles(const HelpOptions& o, bool subjects_first = false);

// HELPOPEN: opens `file` in the current work area, exclusive or shared, with `indexes`. An open
// the engine refuses because another holder has the file is tried again up to ten times in all,
// half a second (a key wait whose key is thrown away) after each failure; every other failure
// goes to the application's open handler as any open does. 1 when open, 0 otherwise.
int HELPOPEN(platform::Runtime& rt, const std::string& file, bool exclusive,
             const std::vector<std::string>& indexes = {});

// Start-up steps on the files: creates the empty help table with its memo file when the table is
// missing (dropping index files 1 and 2 with it), then builds all three indexes when any is
// missing. Works in a free work area and reselects the current one. 1 when ready, -1 when a
// table could not be opened exclusively.
int PrepareHelpDatabase(platform::Runtime& rt, const HelpOptions& o);

// The lookup rule, on the help table open in the current area with index 1 controlling: the key
// exactly, else the position-independent entry for the same operation and field. True with the
// entry current; false when there is none.
bool FindHelpEntry(platform::Runtime& rt, const std::string& key);

// A field of the current entry as text with trailing blanks removed (memo texts too).
std::string EntryText(platform::Runtime& rt, const char* field);
// A numeric field of the current entry.
int EntryNumber(platform::Runtime& rt, const char* field);

}  // namespace help
