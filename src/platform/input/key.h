// Key events and the key codes the application sees.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The documented key codes. Several physical keys share a code (Ctrl-Right and Ctrl-B are both 2):
// KeyEvent keeps which key it was, the code is what procedures compare against.
namespace keys {
constexpr int kCtrlA = 1, kHome = 1;
constexpr int kCtrlB = 2, kCtrlRight = 2;
constexpr int kPgDn = 3, kCtrlC = 3;
constexpr int kRight = 4, kCtrlD = 4;
constexpr int kUp = 5, kCtrlE = 5;
constexpr int kEnd = 6, kCtrlF = 6;
constexpr int kDel = 7, kCtrlG = 7;
constexpr int kBackspace = 8, kCtrlH = 8;
constexpr int kTab = 9;
constexpr int kCtrlEnter = 10;
constexpr int kEnter = 13;
constexpr int kPgUp = 18, kCtrlR = 18;
constexpr int kLeft = 19, kCtrlS = 19;
constexpr int kCtrlT = 20;
constexpr int kIns = 22, kCtrlV = 22;
constexpr int kCtrlW = 23, kCtrlEnd = 23;
constexpr int kDown = 24, kCtrlX = 24;
constexpr int kCtrlY = 25;
constexpr int kCtrlLeft = 26, kCtrlZ = 26;
constexpr int kEsc = 27;
constexpr int kF1 = 28;
constexpr int kCtrlHome = 29;
constexpr int kCtrlPgDn = 30;
constexpr int kCtrlPgUp = 31;
constexpr int kCtrlBackspace = 127;
constexpr int kShiftTab = 271;
constexpr int kAltW = 273;
// F2 .. F10 are -1 .. -9.
constexpr int FunctionKey(int n) { return n == 1 ? kF1 : 1 - n; }
// Alt-letter codes: 256 + the PC keyboard's scan code of the letter; 0 for a non-letter.
int AltLetter(char letter);
}  // namespace keys

// Which key was pressed; kChar covers printable characters and Ctrl-letters.
enum class KeyId : uint8_t {
  kNone,
  kChar,
  kCtrlLetter,
  kEnter,
  kEsc,
  kTab,
  kShiftTab,
  kBackspace,
  kCtrlBackspace,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kCtrlLeft,
  kCtrlRight,
  kCtrlHome,
  kCtrlEnd,
  kCtrlPgUp,
  kCtrlPgDn,
  kFunction,
  kAltLetter,
  kResize,
  kRepaint,
  kMouse,
  kHangup,  // the terminal went away or SIGHUP/SIGTERM arrived: the program must end
};

struct KeyEvent {
  KeyId id = KeyId::kNone;
  int code = 0;    // the documented code
  uint8_t ch = 0;  // for kChar: the code page 437 byte; for kCtrlLetter / kAltLetter: 'A'..'Z';
                   // for kFunction: 1..10
  bool operator==(const KeyEvent&) const = default;

  static KeyEvent Char(uint8_t c) { return {KeyId::kChar, c, c}; }
  static KeyEvent Ctrl(char letter);  // Ctrl-A .. Ctrl-Z
  static KeyEvent Alt(char letter);   // Alt-A .. Alt-Z
  static KeyEvent Function(int n);    // F1 .. F10
  static KeyEvent Named(KeyId id);    // every id with a fixed code
  // A key for a documented code, as when the program feeds keys: 13 is Enter, 3 PgDn, 65 'A'.
  static KeyEvent FromCode(int code);
};

// A readable name for tests and diagnostics ("Enter", "F10", "Alt-W", "'a'").
std::string KeyName(const KeyEvent& key);

}  // namespace platform
