// Key decoding: xterm, VT220, rxvt and Linux-console sequences, Alt prefixes, UTF-8 and the
// SGR mouse report.
#include "platform/terminal/key_decoder.h"

#include <array>

#include "platform/screen/codepage.h"

namespace platform {
namespace {

constexpr char kEscByte = 0x1B;
// Far longer than any sequence a terminal sends for a key or a mouse report: a longer run of
// parameter bytes is garbage and is dropped rather than waited for without end. A complete
// sequence of any length is dropped whole, so no tail of it shows as typed characters.
constexpr size_t kMaxSequence = 256;

// Modifier bits as terminals encode them: the parameter is 1 + the bits.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

DecodeStep Event(size_t length, const KeyEvent& key) {
  DecodeStep s;
  s.kind = DecodeStep::Kind::kEvent;
  s.length = length;
  s.event.key = key;
  return s;
}

DecodeStep Drop(size_t length) {
  DecodeStep s;
  s.kind = DecodeStep::Kind::kDrop;
  s.length = length;
  return s;
}

DecodeStep Maybe(size_t length, const std::optional<KeyEvent>& key) {
  return key ? Event(length, *key) : Drop(length);
}

// A sequence that has begun but not ended: wait, or drop it once the terminal is quiet.
DecodeStep Unfinished(size_t length, bool idle) {
  if (idle) return Drop(length);
  DecodeStep s;
  s.length = length;
  return s;
}

bool IsLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

KeyEvent AltDigit(char32_t d) {
  return KeyEvent::Function(d == '0' ? 10 : static_cast<int>(d - '0'));
}

// A typed character as its cp437 byte. Bytes below 20h and 7Fh are the PC's pictures for
// control codes: delivered as characters they would read as Home, PgDn and so on.
std::optional<KeyEvent> TypedChar(char32_t cp) {
  std::optional<uint8_t> b = UnicodeToCp437(cp);
  if (!b || *b < 0x20 || *b == 0x7F) return std::nullopt;
  return KeyEvent::Char(*b);
}

// A typed character of `length` bytes: its cp437 byte, or the transliteration standing for it.
DecodeStep TypedText(size_t length, char32_t cp) {
  if (std::optional<KeyEvent> key = TypedChar(cp)) return Event(length, *key);
  DecodeStep s;
  s.kind = DecodeStep::Kind::kText;
  s.length = length;
  s.text = TransliterateToCp437(cp, &s.untranslatable);
  return s;
}

// A byte that begins no character (a stray continuation byte, a lead byte whose character is
// cut short): a "?" in its place, so that nothing typed vanishes without a sign.
DecodeStep MalformedByte() {
  DecodeStep s;
  s.kind = DecodeStep::Kind::kText;
  s.length = 1;
  s.text = "?";
  s.untranslatable = true;
  return s;
}

// A navigation or function key with the modifiers the sequence carried. Shift is ignored on
// navigation keys (the PC gave the same code); Ctrl gives the Ctrl forms that have codes;
// everything else has no code and is dropped.
std::optional<KeyEvent> Modified(const KeyEvent& base, int mods) {
  if (mods & (kAlt | kMeta)) return std::nullopt;
  if (mods & kCtrl) {
    switch (base.id) {
      case KeyId::kLeft: return KeyEvent::Named(KeyId::kCtrlLeft);
      case KeyId::kRight: return KeyEvent::Named(KeyId::kCtrlRight);
      case KeyId::kHome: return KeyEvent::Named(KeyId::kCtrlHome);
      case KeyId::kEnd: return KeyEvent::Named(KeyId::kCtrlEnd);
      case KeyId::kPgUp: return KeyEvent::Named(KeyId::kCtrlPgUp);
      case KeyId::kPgDn: return KeyEvent::Named(KeyId::kCtrlPgDn);
      default: return std::nullopt;
    }
  }
  if ((mods & kShift) && base.id == KeyId::kFunction) return std::nullopt;
  return base;
}

// A key reported by its code point (xterm's modifyOtherKeys "CSI 27;m;c~" and "CSI c;m u").
std::optional<KeyEvent> CodePointKey(char32_t cp, int mods) {
  bool alt = (mods & (kAlt | kMeta)) != 0;
  bool ctrl = (mods & kCtrl) != 0;
  if (alt && ctrl) return std::nullopt;
  if (cp < 0x80 && IsLetter(cp)) {
    char c = static_cast<char>(cp);
    if (alt) return KeyEvent::Alt(c);
    if (ctrl) return KeyEvent::Ctrl(c);
    if ((mods & kShift) && c >= 'a') c = static_cast<char>(c - 'a' + 'A');
    return KeyEvent::Char(static_cast<uint8_t>(c));
  }
  if (IsDigit(cp)) {
    if (alt) return AltDigit(cp);
    if (ctrl) return std::nullopt;
  }
  switch (cp) {
    case 13: return ctrl || alt ? std::nullopt : std::optional(KeyEvent::Named(KeyId::kEnter));
    case 27: return alt ? std::nullopt : std::optional(KeyEvent::Named(KeyId::kEsc));
    case 9:
      if (alt || ctrl) return std::nullopt;
      return KeyEvent::Named((mods & kShift) ? KeyId::kShiftTab : KeyId::kTab);
    case 8:
    case 127:
      if (alt) return std::nullopt;
      return KeyEvent::Named(ctrl ? KeyId::kCtrlBackspace : KeyId::kBackspace);
    default: break;
  }
  if (alt || ctrl) return std::nullopt;
  return TypedChar(cp);
}

// The VT220 "CSI n ~" numbers (rxvt's 7 and 8 are its Home and End).
std::optional<KeyEvent> TildeKey(int n) {
  switch (n) {
    case 1:
    case 7: return KeyEvent::Named(KeyId::kHome);
    case 2: return KeyEvent::Named(KeyId::kIns);
    case 3: return KeyEvent::Named(KeyId::kDel);
    case 4:
    case 8: return KeyEvent::Named(KeyId::kEnd);
    case 5: return KeyEvent::Named(KeyId::kPgUp);
    case 6: return KeyEvent::Named(KeyId::kPgDn);
    default: break;
  }
  if (n >= 11 && n <= 15) return KeyEvent::Function(n - 10);
  if (n >= 17 && n <= 21) return KeyEvent::Function(n - 11);
  return std::nullopt;  // F11, F12, the shifted function keys of VT220 and rxvt
}

std::optional<KeyEvent> LetterKey(char final) {
  switch (final) {
    case 'A': return KeyEvent::Named(KeyId::kUp);
    case 'B': return KeyEvent::Named(KeyId::kDown);
    case 'C': return KeyEvent::Named(KeyId::kRight);
    case 'D': return KeyEvent::Named(KeyId::kLeft);
    case 'H': return KeyEvent::Named(KeyId::kHome);
    case 'F': return KeyEvent::Named(KeyId::kEnd);
    case 'P': return KeyEvent::Function(1);
    case 'Q': return KeyEvent::Function(2);
    case 'R': return KeyEvent::Function(3);
    case 'S': return KeyEvent::Function(4);
    default: return std::nullopt;
  }
}

// Numeric parameters separated by ';'; -1 for an empty one. False when a parameter is not a
// number (only the first part of a ':'-separated parameter counts).
struct Params {
  std::array<int, 4> v{-1, -1, -1, -1};
  size_t count = 0;
  int get(size_t i, int dflt) const { return i < count && v[i] >= 0 ? v[i] : dflt; }
};

bool ParseParams(std::string_view s, Params& p) {
  if (s.empty()) return true;
  size_t i = 0;
  while (true) {
    if (p.count == p.v.size()) return false;
    int value = -1;
    bool sub = false;
    while (i < s.size() && s[i] != ';') {
      char c = s[i++];
      if (c == ':') {
        sub = true;
      } else if (!IsDigit(static_cast<unsigned char>(c))) {
        return false;
      } else if (!sub) {
        value = (value < 0 ? 0 : value) * 10 + (c - '0');
        if (value > 0x10FFFF) return false;
      }
    }
    p.v[p.count++] = value;
    if (i == s.size()) return true;
    ++i;  // the ';'
  }
}

DecodeStep SgrMouse(const Params& p, char final, size_t length) {
  if (p.count != 3 || p.v[0] < 0 || p.v[1] < 1 || p.v[2] < 1) return Drop(length);
  int b = p.v[0];
  if (b & (64 | 128)) return Drop(length);  // the wheel and extra buttons have no keystroke
  MouseEvent m;
  static constexpr MouseEvent::Button kButtons[] = {
      MouseEvent::Button::kLeft, MouseEvent::Button::kMiddle, MouseEvent::Button::kRight,
      MouseEvent::Button::kNone};
  m.button = kButtons[b & 3];
  if (final == 'm') {
    m.action = MouseEvent::Action::kRelease;
  } else {
    m.action = (b & 32) ? MouseEvent::Action::kMotion : MouseEvent::Action::kPress;
  }
  m.col = p.v[1] - 1;
  m.row = p.v[2] - 1;
  // A larger terminal shows the screen at the top left; beyond it there is nothing to point at.
  if (m.row >= kScreenRows || m.col >= kScreenCols) return Drop(length);
  DecodeStep s = Event(length, {KeyId::kMouse, 0, 0});
  s.event.mouse = m;
  return s;
}

DecodeStep DecodeCsi(std::string_view b, bool idle) {
  if (b.size() == 2) return Unfinished(2, idle);
  if (b[2] == '[') {  // Linux console: ESC [ [ A .. E are F1 .. F5
    if (b.size() < 4) return Unfinished(3, idle);
    char f = b[3];
    if (f >= 'A' && f <= 'E') return Event(4, KeyEvent::Function(f - 'A' + 1));
    return Drop(f >= 0x20 && f <= 0x7E ? 4 : 3);
  }
  if (b[2] == 'M') {  // X10 mouse report: three raw bytes follow
    if (b.size() < 6) return Unfinished(b.size(), idle);
    return Drop(6);
  }
  char prefix = 0;
  size_t i = 2;
  if (b[2] == '<' || b[2] == '=' || b[2] == '>' || b[2] == '?') prefix = b[i++];
  size_t params_begin = i;
  while (i < b.size() && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
  size_t params_end = i;
  // '$' ends rxvt's shifted keys ("ESC [ 2 $"), so it is taken as a final byte here.
  while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x2F && b[i] != '$') ++i;
  if (i >= b.size()) return i >= kMaxSequence ? Drop(i) : Unfinished(i, idle);
  char final = b[i];
  // A byte that cannot occur in a sequence ends it unfinished; it is then decoded by itself.
  if (!((final >= 0x40 && final <= 0x7E) || final == '$')) return Drop(i);
  size_t length = i + 1;
  Params p;
  if (params_end != i || !ParseParams(b.substr(params_begin, params_end - params_begin), p)) {
    return Drop(length);
  }
  if (prefix == '<' && (final == 'M' || final == 'm')) return SgrMouse(p, final, length);
  if (prefix != 0) return Drop(length);

  int mods = p.get(1, 1) - 1;
  if (mods < 0) mods = 0;
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      if (p.get(0, 1) != 1) return Drop(length);
      return Maybe(length, Modified(*LetterKey(final), mods));
    case 'Z': return Event(length, KeyEvent::Named(KeyId::kShiftTab));
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt's shifted arrows
      return Maybe(length, Modified(*LetterKey(static_cast<char>(final - 'a' + 'A')), kShift));
    case 'u':
      if (p.count == 0 || p.v[0] < 0) return Drop(length);
      return Maybe(length, CodePointKey(static_cast<char32_t>(p.v[0]), mods));
    case '~':
    case '^':
    case '@':
    case '$': {
      if (final == '~' && p.get(0, 0) == 27 && p.count == 3 && p.v[2] >= 0) {
        return Maybe(length, CodePointKey(static_cast<char32_t>(p.v[2]), mods));
      }
      std::optional<KeyEvent> key = TildeKey(p.get(0, 0));
      if (!key) return Drop(length);
      if (final == '^') mods = kCtrl;
      if (final == '$') mods = kShift;
      if (final == '@') mods = kCtrl | kShift;
      return Maybe(length, Modified(*key, mods));
    }
    default: return Drop(length);
  }
}

DecodeStep DecodeSs3(std::string_view b, bool idle) {
  if (b.size() == 2) return idle ? Event(2, KeyEvent::Alt('O')) : Unfinished(2, idle);
  size_t i = 2;
  while (i < b.size() && (IsDigit(static_cast<unsigned char>(b[i])) || b[i] == ';')) ++i;
  if (i >= b.size()) return i >= kMaxSequence ? Drop(i) : Unfinished(i, idle);
  char final = b[i];
  if (final < 0x40 || final > 0x7E) {
    // Alt-O followed by something unrelated.
    return i == 2 ? Event(2, KeyEvent::Alt('O')) : Drop(i);
  }
  size_t length = i + 1;
  Params p;
  if (!ParseParams(b.substr(2, i - 2), p)) return Drop(length);
  // Old xterms put the modifier alone ("ESC O 5 D"), newer ones after a 1 ("ESC O 1;5 D").
  int mods = p.count == 0 ? 0 : p.get(p.count - 1, 1) - 1;
  if (mods < 0) mods = 0;
  if (std::optional<KeyEvent> key = LetterKey(final)) return Maybe(length, Modified(*key, mods));
  switch (final) {
    case 'M': return Event(length, KeyEvent::Named(KeyId::kEnter));      // keypad Enter
    case 'c': return Event(length, KeyEvent::Named(KeyId::kCtrlRight));  // rxvt Ctrl-arrows
    case 'd': return Event(length, KeyEvent::Named(KeyId::kCtrlLeft));
    case 'X': return Event(length, KeyEvent::Char('='));
    default: break;
  }
  // The application keypad: j..y are * + , - . / 0..9.
  if (final >= 'j' && final <= 'y') {
    static constexpr char kKeypad[] = "*+,-./0123456789";
    return Event(length, KeyEvent::Char(static_cast<uint8_t>(kKeypad[final - 'j'])));
  }
  return Drop(length);
}

DecodeStep DecodeEscape(std::string_view b, bool idle) {
  if (b.size() == 1) return idle ? Event(1, KeyEvent::Named(KeyId::kEsc)) : Unfinished(1, idle);
  char c1 = b[1];
  if (c1 == '[') return DecodeCsi(b, idle);
  if (c1 == 'O') return DecodeSs3(b, idle);
  if (c1 == kEscByte) {
    // ESC before a sequence is the Alt form of that key, which has no code; otherwise the
    // first ESC was a key of its own.
    if (b.size() == 2) return idle ? Event(1, KeyEvent::Named(KeyId::kEsc)) : Unfinished(2, idle);
    if (b[2] != '[' && b[2] != 'O') return Event(1, KeyEvent::Named(KeyId::kEsc));
    DecodeStep inner = DecodeEscape(b.substr(1), idle);
    if (inner.kind == DecodeStep::Kind::kNeedMore) return Unfinished(inner.length + 1, idle);
    return Drop(inner.length + 1);
  }
  auto u1 = static_cast<unsigned char>(c1);
  if (IsLetter(u1)) return Event(2, KeyEvent::Alt(c1));
  if (IsDigit(u1)) return Event(2, AltDigit(u1));
  if (u1 >= 0x80) {  // Alt with a non-ASCII character
    Utf8Char u = DecodeUtf8(b.substr(1));
    if (u.kind == Utf8Char::Kind::kIncomplete) return Unfinished(1 + u.length, idle);
    return Drop(1 + u.length);
  }
  return Drop(2);
}

DecodeStep DecodeControl(uint8_t c) {
  switch (c) {
    case 8:
    case 0x7F: return Event(1, KeyEvent::Named(KeyId::kBackspace));
    case 9: return Event(1, KeyEvent::Named(KeyId::kTab));
    case 10:
    case 13: return Event(1, KeyEvent::Named(KeyId::kEnter));
    case 12: return Event(1, {KeyId::kRepaint, 0, 0});
    default: break;
  }
  if (c >= 1 && c <= 26) return Event(1, KeyEvent::Ctrl(static_cast<char>('A' + c - 1)));
  return Drop(1);  // NUL (Ctrl-Space) and 1Ch-1Fh
}

}  // namespace

DecodeStep DecodeInput(std::string_view bytes, bool idle, InputEncoding encoding) {
  if (bytes.empty()) return Unfinished(0, false);
  auto c = static_cast<uint8_t>(bytes[0]);
  if (c == kEscByte) return DecodeEscape(bytes, idle);
  if (c < 0x20 || c == 0x7F) return DecodeControl(c);
  if (c < 0x80) return Event(1, KeyEvent::Char(c));
  Utf8Char u = DecodeUtf8(bytes);
  if (encoding == InputEncoding::kLatin1) {
    // Terminals often send UTF-8 whatever the locale says, and two or more high bytes that
    // form a character are far likelier to be one than two Latin-1 letters.
    if (u.kind == Utf8Char::Kind::kIncomplete && !idle) return Unfinished(u.length, idle);
    if (u.kind != Utf8Char::Kind::kOk) return TypedText(1, c);
  }
  switch (u.kind) {
    case Utf8Char::Kind::kOk: return TypedText(u.length, u.cp);
    case Utf8Char::Kind::kIncomplete:
      if (!idle) return Unfinished(u.length, idle);
      break;
    case Utf8Char::Kind::kInvalid: break;
  }
  return MalformedByte();
}

std::optional<TerminalEvent> KeyDecoder::Next(bool idle) {
  if (queued_next_ < queued_.size()) {
    TerminalEvent e = queued_[queued_next_++];
    if (queued_next_ == queued_.size()) {
      queued_.clear();
      queued_next_ = 0;
    }
    return e;
  }
  while (!buffer_.empty()) {
    DecodeStep s = DecodeInput(buffer_, idle, encoding_);
    if (s.kind == DecodeStep::Kind::kNeedMore) return std::nullopt;
    buffer_.erase(0, s.length == 0 ? 1 : s.length);
    if (s.kind == DecodeStep::Kind::kEvent) return s.event;
    if (s.kind == DecodeStep::Kind::kText && !s.text.empty()) {
      for (size_t i = 1; i < s.text.size(); ++i) {
        queued_.push_back({KeyEvent::Char(static_cast<uint8_t>(s.text[i])), {}, false});
      }
      return TerminalEvent{KeyEvent::Char(static_cast<uint8_t>(s.text[0])), {}, s.untranslatable};
    }
  }
  return std::nullopt;
}

std::vector<TerminalEvent> DecodeAll(std::string_view bytes, InputEncoding encoding) {
  KeyDecoder d(encoding);
  d.Feed(bytes);
  std::vector<TerminalEvent> out;
  while (d.pending()) {
    std::optional<TerminalEvent> e = d.Next(false);
    if (!e) e = d.Next(true);
    if (e) out.push_back(*e);
  }
  return out;
}

}  // namespace platform
