// Form editing: the edit buffer of one field, its picture, and the moves between fields.
#include "platform/ui/form.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace platform {
namespace {

struct Picture {
  bool clear_on_first_key = false;  // @K
  bool upper_all = false;           // @!
  std::string tmpl;
};

// A string that starts with '@' has its functions up to the first blank and its template after it:
// "@k! AAA" sets both flags and leaves "AAA". Without a blank, as in "@!", there is no template;
// without '@' the whole string is one. Other function letters are ignored.
Picture ParsePicture(const std::string& picture) {
  Picture p;
  std::string rest = picture;
  if (!rest.empty() && rest[0] == '@') {
    size_t end = rest.find(' ');
    std::string functions = rest.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    for (char c : functions) {
      char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (u == 'K') p.clear_on_first_key = true;
      if (u == '!') p.upper_all = true;
    }
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
  }
  p.tmpl = rest;
  return p;
}

// Whether the column holds a fixed separator that keys must skip and keep: columns 2 and 5 of a
// date, or the decimal point of a number. With width 8 and 2 decimals the point is at 8 - 2 - 1 =
// 5.
bool IsLiteral(const FormField& f, const std::string& buffer_template, int pos) {
  if (f.type == FieldType::kDate) return pos == 2 || pos == 5;
  if (f.type == FieldType::kNumeric && f.decimals > 0) return pos == f.width - f.decimals - 1;
  (void)buffer_template;
  return false;
}

// One field while the cursor is in it.
class FieldEditor {
 public:
  // A template's length replaces the width in the caller's own FormField, before Reset looks for
  // the first editable column within that width.
  FieldEditor(Runtime& rt, FormField& field)
      : rt_(rt), f_(field), pic_(ParsePicture(field.picture)) {
    if (!pic_.tmpl.empty() && f_.type == FieldType::kCharacter) {
      f_.width = static_cast<int>(pic_.tmpl.size());
    }
    Reset();
  }

  // Loads the bound value afresh, dropping what was typed, and arms `first_key_` again, so that
  // the next visit to the field can clear it with its first character.
  void Reset() {
    buffer_ =
        FormatFieldValue(f_, f_.get ? f_.get() : Value{std::string()}, rt_.switches().date_format);
    pos_ = FirstEditable();
    edited_ = false;
    first_key_ = true;
  }

  void Show(bool with_cursor) {
    rt_.screen().SayEnhanced(f_.row, f_.col, buffer_);
    if (with_cursor) rt_.screen().SetCursor(f_.row, f_.col + std::min(pos_, f_.width - 1));
  }

  bool edited() const { return edited_; }
  // After a refused value the cursor goes back to the start of the field, to type it again.
  void Rewind() { pos_ = FirstEditable(); }

  // What the key did to the field.
  enum class Outcome { kStay, kFull };

  // Puts one character at the cursor and steps past separators; kFull tells ReadForm that the
  // field has no column left. With the cursor already past the end the character is dropped.
  Outcome Type(uint8_t ch) {
    if (pos_ >= f_.width) return Outcome::kFull;
    bool numeric_start = f_.type == FieldType::kNumeric && first_key_;
    if ((pic_.clear_on_first_key || numeric_start) && first_key_) {
      // Tested before the old value is wiped, so a refused first key leaves it in place. In a
      // number of width 8 with 2 decimals, typing 5 over "   12.50" gives "5    .  ", which Parse
      // reads as 5.
      if (!Accepts(FirstEditable(), ch)) return Refuse();
      buffer_ = Blank();
      pos_ = FirstEditable();
    }
    first_key_ = false;
    if (!Accepts(pos_, ch)) return Refuse();
    ch = Convert(pos_, ch);
    // Inserting pushes the last character off the end: x at column 1 of "ABCD", width 4, gives
    // "AxBC". Other types overwrite, which keeps their separators in place.
    if (rt_.switches().insert && f_.type == FieldType::kCharacter) {
      buffer_.insert(buffer_.begin() + pos_, static_cast<char>(ch));
      buffer_.resize(static_cast<size_t>(f_.width));
    } else {
      buffer_[static_cast<size_t>(pos_)] = static_cast<char>(ch);
    }
    edited_ = true;
    pos_ = NextEditable(pos_);
    if (pos_ >= f_.width) {
      if (rt_.switches().bell) rt_.Tone(800, 1);
      return Outcome::kFull;
    }
    return Outcome::kStay;
  }

  void Key(const KeyEvent& key) {
    // Any key that lands here, even a cursor move, means the old value is being edited, so the
    // next character no longer clears it.
    first_key_ = false;
    switch (key.id) {
      case KeyId::kLeft: pos_ = PrevEditable(pos_); break;
      case KeyId::kRight:
        if (pos_ < f_.width - 1) pos_ = std::min(NextEditable(pos_), f_.width - 1);
        break;
      case KeyId::kHome: pos_ = FirstEditable(); break;
      // Goes to just after the last nonblank: column 2 in "AB   ". A full field gives its last
      // column, a blank one its first editable column.
      case KeyId::kEnd: {
        int last = f_.width - 1;
        while (last > 0 && buffer_[static_cast<size_t>(last)] == ' ') --last;
        pos_ = buffer_[static_cast<size_t>(last)] == ' ' ? FirstEditable()
                                                         : std::min(last + 1, f_.width - 1);
        break;
      }
      case KeyId::kCtrlLeft: WordLeft(); break;
      case KeyId::kCtrlRight: WordRight(); break;
      case KeyId::kBackspace:
        if (pos_ > FirstEditable()) {
          pos_ = PrevEditable(pos_);
          DeleteAt(pos_);
        }
        break;
      case KeyId::kDel: DeleteAt(pos_); break;
      case KeyId::kCtrlLetter:
        if (key.ch == 'Y') {
          for (int i = pos_; i < f_.width; ++i) {
            if (!IsLiteral(f_, pic_.tmpl, i)) buffer_[static_cast<size_t>(i)] = ' ';
          }
          edited_ = true;
        } else if (key.ch == 'T' && f_.type == FieldType::kCharacter) {
          while (pos_ < f_.width && buffer_[static_cast<size_t>(pos_)] != ' ') DeleteAt(pos_);
          // DeleteAt refills the end with blanks, so without the search for a later nonblank this
          // loop would never end on a blank remainder. From column 0, "ONE TWO" becomes "TWO    ".
          while (pos_ < f_.width && buffer_[static_cast<size_t>(pos_)] == ' ' &&
                 buffer_.find_first_not_of(' ', static_cast<size_t>(pos_)) != std::string::npos) {
            DeleteAt(pos_);
          }
        }
        break;
      case KeyId::kIns: rt_.SetInsert(!rt_.switches().insert); break;
      default: break;
    }
  }

  // The buffer as a value; nothing when it is no valid value of the field's type.
  std::optional<Value> Parse() const {
    switch (f_.type) {
      case FieldType::kCharacter: return Value{buffer_};
      case FieldType::kLogical: {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(buffer_[0])));
        return Value{c == 'T' || c == 'Y'};
      }
      case FieldType::kDate: {
        auto d = ParseDate(buffer_, rt_.switches().date_format);
        if (!d) return std::nullopt;
        return Value{*d};
      }
      case FieldType::kNumeric: {
        std::string digits;
        // Blanks are dropped wherever they stand, since digits typed from the left can be apart
        // from the point. A blank number counts as 0, and text that strtod can't use up whole,
        // such as "1-2", is refused.
        for (char c : buffer_) {
          if (c != ' ') digits += c;
        }
        if (digits.empty() || digits == "-" || digits == ".") return Value{0.0};
        char* end = nullptr;
        double v = std::strtod(digits.c_str(), &end);
        if (!end || *end != '\0') return std::nullopt;
        return Value{v};
      }
    }
    return std::nullopt;
  }

 private:
  // A blank buffer that copies the separators from the current one, so dates keep whatever
  // FormatDate put there.
  std::string Blank() const {
    std::string b(static_cast<size_t>(f_.width), ' ');
    for (int i = 0; i < f_.width; ++i) {
      if (IsLiteral(f_, pic_.tmpl, i)) b[static_cast<size_t>(i)] = buffer_[static_cast<size_t>(i)];
    }
    return b;
  }
  int FirstEditable() const { return NextEditable(-1); }
  int NextEditable(int pos) const {
    int p = pos + 1;
    while (p < f_.width && IsLiteral(f_, pic_.tmpl, p)) ++p;
    return p;
  }
  int PrevEditable(int pos) const {
    int p = pos - 1;
    while (p >= 0 && IsLiteral(f_, pic_.tmpl, p)) --p;
    return p < 0 ? pos : p;
  }
  void WordLeft() {
    int p = pos_;
    while (p > 0 && buffer_[static_cast<size_t>(p - 1)] == ' ') --p;
    while (p > 0 && buffer_[static_cast<size_t>(p - 1)] != ' ') --p;
    pos_ = std::max(p, FirstEditable());
  }
  void WordRight() {
    int p = pos_;
    while (p < f_.width && buffer_[static_cast<size_t>(p)] != ' ') ++p;
    while (p < f_.width && buffer_[static_cast<size_t>(p)] == ' ') ++p;
    if (p < f_.width) pos_ = p;
  }
  // Text closes up and gains a blank at the end to keep its width; other types are blanked in
  // place so that their separators don't move. The range check covers a cursor past the last
  // column.
  void DeleteAt(int pos) {
    if (pos < 0 || pos >= f_.width || IsLiteral(f_, pic_.tmpl, pos)) return;
    if (f_.type == FieldType::kCharacter) {
      buffer_.erase(static_cast<size_t>(pos), 1);
      buffer_.push_back(' ');
    } else {
      buffer_[static_cast<size_t>(pos)] = ' ';
    }
    edited_ = true;
  }
  char TemplateAt(int pos) const {
    if (pic_.tmpl.empty()) return 'X';
    return pos < static_cast<int>(pic_.tmpl.size()) ? pic_.tmpl[static_cast<size_t>(pos)] : 'X';
  }
  bool Accepts(int pos, uint8_t ch) const {
    if (pos >= f_.width || IsLiteral(f_, pic_.tmpl, pos)) return false;
    bool digit = ch >= '0' && ch <= '9';
    switch (f_.type) {
      case FieldType::kDate: return digit || ch == ' ';
      case FieldType::kLogical: return std::strchr("TtFfYyNn", ch) != nullptr && ch != 0;
      case FieldType::kNumeric:
        return digit || ch == ' ' || ch == '-' || (ch == '.' && f_.decimals > 0);
      case FieldType::kCharacter: break;
    }
    switch (TemplateAt(pos)) {
      case '9': return digit;
      case '#': return digit || ch == ' ' || ch == '+' || ch == '-';
      case 'A': return std::isalpha(ch) != 0;
      case 'N': return std::isalnum(ch) != 0;
      default: return ch >= 32;
    }
  }
  uint8_t Convert(int pos, uint8_t ch) const {
    bool upper = pic_.upper_all || TemplateAt(pos) == '!' || f_.type == FieldType::kLogical;
    return upper && ch < 128 ? static_cast<uint8_t>(std::toupper(ch)) : ch;
  }
  Outcome Refuse() {
    if (rt_.switches().bell) rt_.Tone(800, 1);
    return Outcome::kStay;
  }

  Runtime& rt_;
  FormField& f_;
  Picture pic_;
  std::string buffer_;
  // Runs from 0 to the width, the width meaning that the last column has been typed; Show then
  // holds the cursor on the last cell.
  int pos_ = 0;
  bool edited_ = false;
  bool first_key_ = true;
};

// Trailing blanks don't count, because the buffer is padded to the field's width: "ABC" equals
// "ABC  ".
bool ValueEquals(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  if (std::holds_alternative<std::string>(a)) {
    std::string x = std::get<std::string>(a), y = std::get<std::string>(b);
    while (!x.empty() && x.back() == ' ') x.pop_back();
    while (!y.empty() && y.back() == ' ') y.pop_back();
    return x == y;
  }
  return a == b;
}

// Writes at row 0 from column 60 when the scoreboard switch is on, then puts the cursor back.
// ReadForm wipes the twelve characters of "Invalid date" with twelve blanks.
void ShowMessage(Runtime& rt, const char* text) {
  if (!rt.switches().scoreboard) return;
  CursorState keep = rt.screen().cursor();
  rt.screen().Say(0, 60, text);
  rt.screen().SetCursor(keep.row, keep.col);
}

}  // namespace

// A value of another type than the field's shows as blanks, the default date, F or 0. Dates return
// early, at whatever length FormatDate gives.
std::string FormatFieldValue(const FormField& field, const Value& value, DateFormat format) {
  int width = field.width;
  Picture pic = ParsePicture(field.picture);
  if (!pic.tmpl.empty() && field.type == FieldType::kCharacter)
    width = static_cast<int>(pic.tmpl.size());
  std::string text;
  switch (field.type) {
    case FieldType::kCharacter:
      if (const auto* s = std::get_if<std::string>(&value)) text = *s;
      if (pic.upper_all) {
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      break;
    case FieldType::kDate: {
      const auto* d = std::get_if<Date>(&value);
      return FormatDate(d ? *d : Date(), format);
    }
    case FieldType::kLogical: {
      const auto* b = std::get_if<bool>(&value);
      text = b && *b ? "T" : "F";
      break;
    }
    case FieldType::kNumeric: {
      const auto* n = std::get_if<double>(&value);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%*.*f", width, field.decimals, n ? *n : 0.0);
      text = buf;
      // The width given to snprintf is a minimum: 123456 with no decimals in width 5 comes out six
      // long and is shown as "*****".
      if (static_cast<int>(text.size()) > width)
        text = std::string(static_cast<size_t>(width), '*');
      break;
    }
  }
  text.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  return text;
}

// Each editor loads its value at the start and again when its field is left, so a change that one
// field's `set` makes to another doesn't show in that one's buffer until then. An empty list
// returns at once without reading a key.
FormResult ReadForm(Runtime& rt, std::vector<FormField>& fields) {
  FormResult result;
  if (fields.empty()) return result;
  std::vector<FieldEditor> editors;
  editors.reserve(fields.size());
  for (FormField& f : fields) editors.emplace_back(rt, f);
  for (FieldEditor& e : editors) e.Show(false);

  const int n = static_cast<int>(fields.size());
  int current = 0;
  bool invalid_shown = false;
  // Validates and writes the current field; false when it must keep the cursor.
  auto leave = [&]() -> bool {
    FieldEditor& e = editors[static_cast<size_t>(current)];
    FormField& f = fields[static_cast<size_t>(current)];
    std::optional<Value> v = e.Parse();
    if (!v) {
      if (rt.switches().bell) rt.Tone(800, 1);
      ShowMessage(rt, "Invalid date");
      invalid_shown = true;
      e.Rewind();
      return false;
    }
    if (f.valid && !f.valid(*v)) {
      e.Rewind();
      return false;
    }
    // A field is written just when it was edited, and the old value is read first because `set`
    // may change what `get` returns.
    if (e.edited()) {
      Value before = f.get ? f.get() : Value{};
      if (f.set) f.set(*v);
      if (!ValueEquals(before, *v)) result.changed = true;
    }
    // Reloading shows the stored form: once 5 is stored, "5    .  " turns into "    5.00".
    e.Reset();
    e.Show(false);
    return true;
  };

  for (;;) {
    FieldEditor& e = editors[static_cast<size_t>(current)];
    rt.set_current_field(fields[static_cast<size_t>(current)].name);
    e.Show(true);
    KeyEvent key = rt.WaitForKey();
    if (invalid_shown) {
      ShowMessage(rt, "            ");
      invalid_shown = false;
    }
    int target = current;
    bool end = false;
    switch (key.id) {
      case KeyId::kEnter:
        if (current == n - 1) {
          end = true;
        } else {
          target = current + 1;
        }
        break;
      case KeyId::kDown: target = std::min(current + 1, n - 1); break;
      case KeyId::kUp: target = std::max(current - 1, 0); break;
      case KeyId::kPgDn:
      case KeyId::kPgUp: end = true; break;
      case KeyId::kCtrlLetter:
        if (key.ch == 'W') {
          end = true;
        } else {
          e.Key(key);
        }
        break;
      case KeyId::kCtrlEnd: end = true; break;
      case KeyId::kEsc:
        // Fields left earlier keep what was written; the typing in this one is dropped. With the
        // switch off Esc does nothing.
        if (rt.switches().escape) {
          e.Reset();
          e.Show(false);
          result.last_key = key.code;
          result.field = current;
          rt.set_current_field("");
          return result;
        }
        break;
      case KeyId::kChar:
        // Type must stay the left operand, so that the character goes in even when the confirm
        // switch stops the move.
        if (e.Type(key.ch) == FieldEditor::Outcome::kFull && !rt.switches().confirm) {
          if (current == n - 1) {
            end = true;
          } else {
            target = current + 1;
          }
        }
        break;
      default: e.Key(key); break;
    }
    // Down on the last field or Up on the first gives no move, so the value is neither checked nor
    // written.
    if (target == current && !end) continue;
    // A refused value cancels the end as well, so PgDn on a bad date stays in the form.
    if (!leave()) continue;
    if (end) {
      result.last_key = rt.last_key();
      result.field = current;
      rt.set_current_field("");
      return result;
    }
    current = target;
  }
}

}  // namespace platform
