// Screen conventions shared by every screen: colour strings from the user's four colours, the
// frame, shadows, the message and working boxes, the colour-and-cursor modes and the tones.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/app_state.h"
#include "platform/runtime.h"

namespace frame {

// The double-line frame, top-left corner first, clockwise: ╔ ═ ╗ ║ ╝ ═ ╚ ║.
inline constexpr char kDoubleFrame[] = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
// Shadow characters: title screen and main frame, submenus, message boxes and set-up screens.
inline constexpr uint8_t kLightShade = 176;   // ░
inline constexpr uint8_t kMediumShade = 177;  // ▒
inline constexpr uint8_t kFullBlock = 219;    // █

// Sets LINE, LINE1 and FRAME.
void SetDrawingConstants(AppState& st);

// "S/BOR,E/BAC,BOR": all ordinary screens.
std::string StandardColours(const AppState& st);
// "S*/BOR,E/BAC,BOR": first line of the working boxes, the block label, the pause prompt.
std::string BlinkingColours(const AppState& st);
// "E/BAC,S/BOR,BOR": the editor help screen.
std::string ReversedColours(const AppState& st);
// Rebuilds NORMAL_COL, INVERSE_CO, BLANK_COLO, LOOKUP_COL and MESSAGE_CO.
void BuildColourStrings(AppState& st);
// Sets the standard colour string.
void SetStandardColours(platform::Runtime& rt, const AppState& st);

// Draws a box's shadow: a strip `side_width` wide right of the right edge from one row below the
// top edge down to the bottom row, and one row below the bottom edge from one column right of
// the left edge to the end of the side strip.
void DrawShadow(platform::Screen& screen, int top, int left, int bottom, int right, uint8_t ch,
                int side_width = 2);

// Start column of a message line of n characters: int(40 - n/2).
int CentreColumn(std::string_view message);
// Writes `text` on `row` starting at CentreColumn(text).
void SayCentred(platform::Screen& screen, int row, std::string_view text);
// The same for a prompt followed directly by a one-character entry field: int(40 - (n+2)/2).
int CentreColumnForPrompt(std::string_view prompt);

// The message box: frame (10,3)-(13,76), rows 11 and 12 blanked from column 4, █ shadow.
void WIN2(platform::Runtime& rt, AppState& st);
// The one-line box: FRAME set to the double frame, frame (10,3)-(12,76), row 11 blanked, shadow
// one █ at column 77 of rows 11-13 and 73 █ on row 13 from column 5.
void WIN1(platform::Runtime& rt, AppState& st);
// The working box: the message box with "Working ..." blinking and "Please Stand By".
void WORK(platform::Runtime& rt, AppState& st);
// The writing box: the message box with "Writing File..." blinking and "{Please Stand By}".
void WORK3(platform::Runtime& rt, AppState& st);

// Closes an informing message: cursor to (23, cursor_col), "Press any key to continue..." at the
// start of row 24, and a wait for any key, which is returned.
platform::KeyEvent CloseMessage(platform::Runtime& rt, int cursor_col = 0);

// The colour-and-cursor mode switch. Answers the code in force before the call ("NT" when the
// modes do not exist yet). First character N, I, B, L or M selects NORMAL_COL, INVERSE_CO,
// BLANK_COLO, LOOKUP_COL or MESSAGE_CO; second character T shows, F hides the cursor; any other
// character leaves its half unchanged. Without a code it only answers.
std::string SK_COLCUR(platform::Runtime& rt, AppState& st,
                      std::optional<std::string_view> code = std::nullopt);

// Four tones: 434, 244, 352 and 132 Hz, one clock tick each.
void BEEP(platform::Runtime& rt);

}  // namespace frame
