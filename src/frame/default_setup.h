// Default SetUp: colours, data drive, file name, teacher, school and date format, the colour
// test, creating a new plan table, and the migration of a previous version's settings.
#pragma once

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace frame {

// The Default SetUp screen over the settings record (work area 2). On entry `XX` "Z" means
// create-new-file mode; anything that is no letter is taken as " " (off). Returns after Esc with
// a usable drive or a save with a drive other than "Z"; the colours of the last save or test
// stay in force. Area 1 is current afterwards.
void COLOUR(platform::Runtime& rt, AppState& st);

// Replaces the settings with those of COLOUR.OLD and the printer codes of PRINT.SET, and deletes
// both old files. The new settings file is written whole beside the old one and then renamed
// over it, so a failure at any step leaves the settings that were there; the failure goes to the
// open-failure handler. True when the migration was done. The settings table is open in area 2
// on its first record afterwards either way.
bool MigrateOldSettings(platform::Runtime& rt, AppState& st);

}  // namespace frame
