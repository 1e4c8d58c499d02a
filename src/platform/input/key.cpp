// Key events: codes of named keys, Alt-letters and function keys.
#include "platform/input/key.h"

#include <cctype>

namespace platform {

// Either case of a letter gives the same code: 'w' and 'W' both pick entry 22, scan code 17, so
// 256 + 17 = 273, which is kAltW.
int keys::AltLetter(char letter) {
  // Scan codes of the letter keys on the PC keyboard, A to Z.
  static const int kScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  // toupper is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast.
  int u = std::toupper(static_cast<unsigned char>(letter));
  if (u < 'A' || u > 'Z') return 0;
  return 256 + kScan[u - 'A'];
}

// The code is the letter's place in the alphabet, so 'b' becomes 'B' and gives 2. The caller must
// pass a letter, as the range isn't checked here; ch keeps the upper-case form for KeyName.
KeyEvent KeyEvent::Ctrl(char letter) {
  char u = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return {KeyId::kCtrlLetter, u - 'A' + 1, static_cast<uint8_t>(u)};
}

// Shares AltLetter's table, so a non-letter still yields a kAltLetter event, but with code 0.
KeyEvent KeyEvent::Alt(char letter) {
  char u = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return {KeyId::kAltLetter, keys::AltLetter(u), static_cast<uint8_t>(u)};
}

// ch carries the plain number because the code doesn't show it directly: F10 has code -9 and ch
// 10.
KeyEvent KeyEvent::Function(int n) {
  return {KeyId::kFunction, keys::FunctionKey(n), static_cast<uint8_t>(n)};
}

KeyEvent KeyEvent::Named(KeyId id) {
  using namespace keys;
  int code = 0;
  switch (id) {
    case KeyId::kEnter: code = kEnter; break;
    case KeyId::kEsc: code = kEsc; break;
    case KeyId::kTab: code = kTab; break;
    case KeyId::kShiftTab: code = kShiftTab; break;
    case KeyId::kBackspace: code = kBackspace; break;
    case KeyId::kCtrlBackspace: code = kCtrlBackspace; break;
    case KeyId::kUp: code = kUp; break;
    case KeyId::kDown: code = kDown; break;
    case KeyId::kLeft: code = kLeft; break;
    case KeyId::kRight: code = kRight; break;
    case KeyId::kHome: code = kHome; break;
    case KeyId::kEnd: code = kEnd; break;
    case KeyId::kPgUp: code = kPgUp; break;
    case KeyId::kPgDn: code = kPgDn; break;
    case KeyId::kIns: code = kIns; break;
    case KeyId::kDel: code = kDel; break;
    case KeyId::kCtrlLeft: code = kCtrlLeft; break;
    case KeyId::kCtrlRight: code = kCtrlRight; break;
    case KeyId::kCtrlHome: code = kCtrlHome; break;
    case KeyId::kCtrlEnd: code = kCtrlEnd; break;
    case KeyId::kCtrlPgUp: code = kCtrlPgUp; break;
    case KeyId::kCtrlPgDn: code = kCtrlPgDn; break;
    // Ids with no fixed code, such as kResize or kMouse, keep code 0.
    default: break;
  }
  return {id, code, 0};
}

// The reverse of the factories above, tried in order: named keys, F2 to F10, Ctrl-letters,
// characters, Alt-letters. A code shared by two keys can give back just one of them, so the event
// may name a different key than the one first pressed, though its code is the same.
KeyEvent KeyEvent::FromCode(int code) {
  using namespace keys;
  // Named keys win over Ctrl-letters here: 3 becomes PgDn, not Ctrl-C. Codes 2, 23 and 26 have no
  // case, so they fall through to Ctrl-B, Ctrl-W and Ctrl-Z rather than Ctrl-Right, Ctrl-End and
  // Ctrl-Left.
  switch (code) {
    case kEnter: return Named(KeyId::kEnter);
    case kEsc: return Named(KeyId::kEsc);
    case kTab: return Named(KeyId::kTab);
    case kBackspace: return Named(KeyId::kBackspace);
    case kUp: return Named(KeyId::kUp);
    case kDown: return Named(KeyId::kDown);
    case kLeft: return Named(KeyId::kLeft);
    case kRight: return Named(KeyId::kRight);
    case kHome: return Named(KeyId::kHome);
    case kEnd: return Named(KeyId::kEnd);
    case kPgUp: return Named(KeyId::kPgUp);
    case kPgDn: return Named(KeyId::kPgDn);
    case kIns: return Named(KeyId::kIns);
    case kDel: return Named(KeyId::kDel);
    case kCtrlHome: return Named(KeyId::kCtrlHome);
    case kCtrlPgUp: return Named(KeyId::kCtrlPgUp);
    case kCtrlPgDn: return Named(KeyId::kCtrlPgDn);
    case kF1: return Function(1);
    case kShiftTab: return Named(KeyId::kShiftTab);
    // 127 also lies in the character range tested below, so it has to be caught here.
    case kCtrlBackspace: return Named(KeyId::kCtrlBackspace);
    default: break;
  }
  // Undoes FunctionKey's 1 - n: -9 gives 1 + 9 = 10, F10. F1 has its own code and was handled in
  // the switch.
  if (code <= -1 && code >= -9) return Function(1 - code);
  // Only codes without a named key get this far, for example 20, which gives 'A' + 19 = 'T'.
  if (code >= 1 && code <= 26) return Ctrl(static_cast<char>('A' + code - 1));
  if (code >= 32 && code <= 255) return Char(static_cast<uint8_t>(code));
  // Searching through AltLetter keeps the scan codes in one table; 302 matches at 'C', 256 + 46.
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (keys::AltLetter(c) == code) return Alt(c);
  }
  // An unknown code is kept in the event, so KeyName can show it, as in "None(400)".
  return {KeyId::kNone, code, 0};
}

std::string KeyName(const KeyEvent& key) {
  switch (key.id) {
    case KeyId::kNone: return "None(" + std::to_string(key.code) + ")";
    case KeyId::kChar: return std::string("'") + static_cast<char>(key.ch) + "'";
    case KeyId::kCtrlLetter: return std::string("Ctrl-") + static_cast<char>(key.ch);
    case KeyId::kAltLetter: return std::string("Alt-") + static_cast<char>(key.ch);
    // to_string prints ch as a number, so 10 reads "F10"; the other cases cast ch to a character.
    case KeyId::kFunction: return "F" + std::to_string(key.ch);
    case KeyId::kEnter: return "Enter";
    case KeyId::kEsc: return "Esc";
    case KeyId::kTab: return "Tab";
    case KeyId::kShiftTab: return "Shift-Tab";
    case KeyId::kBackspace: return "Backspace";
    case KeyId::kCtrlBackspace: return "Ctrl-Backspace";
    case KeyId::kUp: return "Up";
    case KeyId::kDown: return "Down";
    case KeyId::kLeft: return "Left";
    case KeyId::kRight: return "Right";
    case KeyId::kHome: return "Home";
    case KeyId::kEnd: return "End";
    case KeyId::kPgUp: return "PgUp";
    case KeyId::kPgDn: return "PgDn";
    case KeyId::kIns: return "Ins";
    case KeyId::kDel: return "Del";
    case KeyId::kCtrlLeft: return "Ctrl-Left";
    case KeyId::kCtrlRight: return "Ctrl-Right";
    case KeyId::kCtrlHome: return "Ctrl-Home";
    case KeyId::kCtrlEnd: return "Ctrl-End";
    case KeyId::kCtrlPgUp: return "Ctrl-PgUp";
    case KeyId::kCtrlPgDn: return "Ctrl-PgDn";
    case KeyId::kResize: return "Resize";
    case KeyId::kRepaint: return "Repaint";
    case KeyId::kMouse: return "Mouse";
    case KeyId::kHangup: return "Hangup";
  }
  // Each KeyId has its case above, so this is reached only by a value outside the enum.
  return "?";
}

}  // namespace platform
