// AHELP: the help subsystem's one entry from the application. Called once at start-up with the
// help table's name, an option string and the colour settings, it prepares the help database
// and registers the help call, which F10 then runs in any wait for input.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "help/help_state.h"
#include "platform/runtime.h"

namespace help {

// The start-up call: runs HELPINIT and registers the procedures "AHELP" (the help call, to be
// bound to F10 by the caller) and "HELPSETF1" (the F1 recorder of the help window). The state
// is owned by those procedures for the rest of the run; the pointer is handed back for whoever
// wants to look at it. The run-time's error handlers must be installed first.
std::shared_ptr<HelpState> AHELP(platform::Runtime& rt, std::string_view file, int line,
                                 std::string_view options, std::span<const std::string> settings);

// The help call for the wait that `wait` describes (AHELP with three arguments): does nothing
// while a call runs or before the start-up call. Leaves colours, cursor, insert mode, the
// console, hide-deleted, escape and scoreboard switches, the current work area and the F1 to F10
// assignments as it found them.
void AHELP(platform::Runtime& rt, HelpState& h, const platform::WaitInfo& wait);

// HELPINIT: reads the start-up arguments into HELPOPTN and prepares the database. 1 when ready,
// 0 for an empty file name, -1 when a table could not be opened exclusively.
int HELPINIT(platform::Runtime& rt, HelpState& h, std::string_view file, std::string_view options,
             std::span<const std::string> settings);

// HELPSETF1: notes F1 in HFNKEY and feeds an Esc, so that the viewer waiting ends and its
// caller learns that F1 ended it.
void HELPSETF1(platform::Runtime& rt, HelpState& h);

}  // namespace help
