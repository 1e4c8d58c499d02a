// Key expression parser and evaluator.
#include "platform/db/key_expr.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/dos/file_names.h"

namespace platform {

constexpr int kMaxKeySize = 250;  // what a 1024-byte page with two items can hold, and more

// One step of a parsed expression. Parsing fixes `width`, so the key size is known before any
// record is read. `type` starts as 'C' and only a field node changes it, which is why DTOS and STR
// give character results without setting it. `a` is a function's argument or the left side of "+",
// `b` the right side.
struct KeyExpr::Node {
  enum class Op { kField, kLiteral, kUpper, kDtos, kStr, kSubstr, kConcat } op = Op::kField;
  char type = 'C';
  int width = 0;
  int decimals = 0;
  int field = -1;  // kField
  // Copied from the field's description, so evaluation needs the record alone and not the field
  // list.
  int field_offset = 0;
  std::string literal;  // kLiteral
  int start = 0;        // kSubstr (0-based), kStr: unused
  std::unique_ptr<Node> a, b;
};

namespace {

// A recursive descent parser: ParseConcat reads terms joined by "+", ParseTerm reads a literal, a
// field or a function, and a function's argument goes back to ParseConcat. Text and fields are
// only referred to, so both must outlive the parser; the nodes copy what they need.
class Parser {
 public:
  Parser(std::string_view text, const std::vector<FieldDesc>& fields, std::vector<int>* used)
      : text_(text), fields_(fields), used_(used) {}

  Status ParseAll(std::unique_ptr<KeyExpr::Node>* out) {
    Status s = ParseConcat(out);
    if (!s.ok()) return s;
    SkipBlanks();
    // A valid start is not enough: "TITLE)" and "LESSON*2" both parse as a field and are refused
    // for what is left over.
    if (pos_ != text_.size()) return Unsupported();
    return Status::OK();
  }

 private:
  using Node = KeyExpr::Node;

  Status Unsupported() const {
    return Status::NotSupported("key expression not supported: " + std::string(text_));
  }
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // Blanks are skipped even when `c` is not there, so a failed Eat may move the position, but only
  // past blanks.
  bool Eat(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Builds the tree from the left, so A+B+C becomes (A+B)+C. Both sides must be character values:
  // a date has to go through DTOS and a number through STR first.
  Status ParseConcat(std::unique_ptr<Node>* out) {
    Status s = ParseTerm(out, 0);
    while (s.ok() && Eat('+')) {
      std::unique_ptr<Node> rhs;
      s = ParseTerm(&rhs, 0);
      if (!s.ok()) break;
      if ((*out)->type != 'C' || rhs->type != 'C') return Unsupported();
      auto n = std::make_unique<Node>();
      n->op = Node::Op::kConcat;
      n->width = (*out)->width + rhs->width;
      // Checked at every "+", so the sum of widths stays small however many terms follow.
      if (n->width > kMaxKeySize) return Unsupported();
      n->a = std::move(*out);
      n->b = std::move(rhs);
      *out = std::move(n);
    }
    return s;
  }

  Status ParseInt(int* v) {
    SkipBlanks();
    size_t b = pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    // At most four digits, so std::stoi can't go out of range. A sign is not a digit and is
    // refused here too.
    if (b == pos_ || pos_ - b > 4) return Unsupported();
    *v = std::stoi(std::string(text_.substr(b, pos_ - b)));
    return Status::OK();
  }

  Status ParseTerm(std::unique_ptr<Node>* out, int depth) {
    if (depth > 16) return Unsupported();
    SkipBlanks();
    if (pos_ >= text_.size()) return Unsupported();
    char q = text_[pos_];
    if (q == '"' || q == '\'') {
      // A literal runs to the next quote of the same kind. There is no escape, but the other kind
      // of quote may stand inside. An empty literal has width 0 and is allowed as a part of a
      // longer key.
      size_t end = text_.find(q, pos_ + 1);
      if (end == std::string_view::npos) return Unsupported();
      auto n = std::make_unique<Node>();
      n->op = Node::Op::kLiteral;
      n->literal = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
      n->width = static_cast<int>(n->literal.size());
      pos_ = end + 1;
      *out = std::move(n);
      return Status::OK();
    }
    size_t b = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      ++pos_;
    }
    if (b == pos_) return Unsupported();
    std::string name = ToUpperAscii(text_.substr(b, pos_ - b));
    // The parenthesis alone tells a function from a field, so a field may share a function's name.
    if (!Eat('(')) {
      for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].name != name) continue;
        const FieldDesc& f = fields_[i];
        if (f.type == 'M' || f.type == 'L') return Unsupported();
        auto n = std::make_unique<Node>();
        n->op = Node::Op::kField;
        n->type = f.type;
        n->width = f.length;
        n->decimals = f.decimals;
        n->field = static_cast<int>(i);
        n->field_offset = f.offset;
        // A field named twice in the expression is listed twice.
        used_->push_back(static_cast<int>(i));
        *out = std::move(n);
        return Status::OK();
      }
      return Unsupported();
    }
    auto n = std::make_unique<Node>();
    Status s = ParseConcat(&n->a);
    if (!s.ok()) return s;
    const Node& arg = *n->a;
    if (name == "UPPER") {
      if (arg.type != 'C') return Unsupported();
      n->op = Node::Op::kUpper;
      n->width = arg.width;
    } else if (name == "DTOS") {
      if (arg.type != 'D') return Unsupported();
      n->op = Node::Op::kDtos;
      n->width = 8;
    } else if (name == "STR") {
      // Only field nodes can have type 'N', so the argument is a bare field, and Eval can read the
      // number straight from its offset and width.
      if (arg.type != 'N') return Unsupported();
      n->op = Node::Op::kStr;
      n->width = 10;
      n->decimals = 0;
      if (Eat(',')) {
        s = ParseInt(&n->width);
        if (s.ok() && Eat(',')) s = ParseInt(&n->decimals);
        if (!s.ok()) return s;
      }
      if (n->width < 1 || n->width > 30 || n->decimals > n->width) return Unsupported();
    } else if (name == "SUBSTR") {
      if (arg.type != 'C' || !Eat(',')) return Unsupported();
      int start = 0, len = 0;
      s = ParseInt(&start);
      if (!s.ok()) return s;
      // The start counts from 1 and must lie inside the argument, so Eval's cut never begins past
      // the end.
      if (start < 1 || start > arg.width) return Unsupported();
      len = arg.width - start + 1;
      if (Eat(',')) {
        s = ParseInt(&len);
        if (!s.ok()) return s;
      }
      n->op = Node::Op::kSubstr;
      n->start = start - 1;
      // A length that runs past the argument is cut: SUBSTR(TITLE,8,9) on a 10-byte field has
      // start 7 and width min(9, 3) = 3. A length of 0 is accepted here, and Parse refuses it if
      // the whole key is empty.
      n->width = std::max(0, std::min(len, arg.width - n->start));
    } else {
      return Unsupported();
    }
    if (!Eat(')')) return Unsupported();
    *out = std::move(n);
    return Status::OK();
  }

  std::string_view text_;
  const std::vector<FieldDesc>& fields_;
  std::vector<int>* used_;
  size_t pos_ = 0;
};

// Appends the node's bytes to `out` and leaves what is already there alone, so the parts of a
// concatenation build up in one string.
void Eval(const KeyExpr::Node& n, const char* rec, std::string* out) {
  using Op = KeyExpr::Node::Op;
  switch (n.op) {
    case Op::kField:
      if (n.type == 'D') {
        // A stored date of eight digits is its own key; anything else is read as a date.
        const char* d = rec + n.field_offset;
        bool digits = true;
        for (int i = 0; i < 8 && digits; ++i) digits = d[i] >= '0' && d[i] <= '9';
        // Eight zeros pass the digit test but are not a date, so they take the same way as blanks
        // or other text, through Date.
        if (digits && std::memcmp(d, "00000000", 8) != 0) {
          out->append(d, 8);
        } else {
          out->append(Date::FromDtos(std::string_view(d, 8)).Dtos());
        }
      } else {
        out->append(rec + n.field_offset, static_cast<size_t>(n.width));
      }
      return;
    case Op::kLiteral: out->append(n.literal); return;
    case Op::kUpper: {
      // Remembers where this argument begins, so in TITLE+UPPER(NAME) the bytes of TITLE keep
      // their case. Only a to z change; bytes above ASCII stay as they are.
      size_t b = out->size();
      Eval(*n.a, rec, out);
      for (size_t i = b; i < out->size(); ++i) {
        char& c = (*out)[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      return;
    }
    case Op::kDtos: Eval(*n.a, rec, out); return;  // a date evaluates to its stored form
    case Op::kStr: {
      double v =
          ParseNumber(std::string_view(rec + n.a->field_offset, static_cast<size_t>(n.a->width)));
      std::string text;
      // A number too wide for the field becomes asterisks, which keeps the key's length fixed.
      if (!FormatNumber(v, n.width, n.decimals, &text))
        text.assign(static_cast<size_t>(n.width), '*');
      out->append(text);
      return;
    }
    case Op::kSubstr: {
      // The start counts from the argument's own first byte, so it is evaluated apart from what
      // `out` already holds.
      std::string inner;
      Eval(*n.a, rec, &inner);
      out->append(inner, static_cast<size_t>(n.start), static_cast<size_t>(n.width));
      return;
    }
    case Op::kConcat:
      Eval(*n.a, rec, out);
      Eval(*n.b, rec, out);
      return;
  }
}

}  // namespace

// These are defined here because destroying or moving the unique_ptr to Node needs the complete
// Node, which the header only declares.
KeyExpr::KeyExpr() = default;
KeyExpr::~KeyExpr() = default;
KeyExpr::KeyExpr(KeyExpr&&) noexcept = default;
KeyExpr& KeyExpr::operator=(KeyExpr&&) noexcept = default;

Status KeyExpr::Parse(std::string_view text, const std::vector<FieldDesc>& fields, KeyExpr* out) {
  // Built in a local object, so `*out` is untouched when parsing fails.
  KeyExpr e;
  Parser p(text, fields, &e.fields_used_);
  Status s = p.ParseAll(&e.root_);
  if (!s.ok()) return s;
  // STR() of a bare numeric field needs the field's offset for evaluation.
  if (e.root_->op == Node::Op::kStr && e.root_->a->op != Node::Op::kField) {
    return Status::NotSupported("key expression not supported: " + std::string(text));
  }
  e.type_ = e.root_->type;
  e.size_ = e.root_->width;
  e.decimals_ = e.root_->type == 'N' ? e.root_->decimals : 0;
  if (e.size_ == 0) return Status::InvalidArgument(Fault::kZeroLengthKey);
  // Concatenations were checked while parsing; this catches a single field that is too long.
  if (e.size_ > kMaxKeySize) return Status::NotSupported("index key too long");
  // A bare date field is left out, since its bytes must be checked before they can serve as a key.
  if (e.root_->op == Node::Op::kField && e.type_ == 'C')
    e.fast_field_offset_ = e.root_->field_offset;
  *out = std::move(e);
  return Status::OK();
}

// Takes one of three ways: a bare character field is copied, a number is normalised, and
// everything else goes through Eval. Each appends, so the caller clears `key` if it wants this key
// alone.
void KeyExpr::Evaluate(const char* record, std::string* key) const {
  if (fast_field_offset_ >= 0) {
    key->append(record + fast_field_offset_, static_cast<size_t>(size_));
    return;
  }
  if (type_ == 'N') {
    // Text stored the way this engine writes it (right-aligned, non-negative, the key's
    // decimals) is its own key once the leading blanks are zeros.
    const char* t = record + root_->field_offset;
    const int n = root_->width;
    int i = 0;
    while (i < n && t[i] == ' ') ++i;
    bool canonical = i < n && n == size_;
    // Where the decimal point must stand: width 7 with 2 decimals gives 4. "  12.50" has its first
    // digit at 2 and its point at 4, so it becomes "0012.50" without being converted to a number.
    const int point = decimals_ > 0 ? n - decimals_ - 1 : n;
    for (int j = i; canonical && j < n; ++j) {
      canonical = j == point ? t[j] == '.' : (t[j] >= '0' && t[j] <= '9');
    }
    // Text that starts after the point's place has no point to check. "     50" with 2 decimals
    // would pass as digits and become "0000050", while its value needs "0050.00".
    if (canonical && (decimals_ == 0 || i < point)) {
      size_t b = key->size();
      key->append(t, static_cast<size_t>(n));
      for (int j = 0; j < i; ++j) (*key)[b + static_cast<size_t>(j)] = '0';
      return;
    }
    // The slow way, for signs, blank fields and other layouts: "12.5   " is read as 12.5 and
    // written as "0012.50".
    double v = ParseNumber(
        std::string_view(record + root_->field_offset, static_cast<size_t>(root_->width)));
    size_t b = key->size();
    key->resize(b + static_cast<size_t>(size_));
    EncodeNumericKey(v, size_, decimals_, key->data() + b);
    return;
  }
  size_t b = key->size();
  Eval(*root_, record, key);
  // Pads or cuts to exactly size_ bytes, counted from `b`, so earlier contents of `key` don't
  // matter.
  key->resize(b + static_cast<size_t>(size_), ' ');
}

// Unlike Evaluate, this replaces `key`. A character value is cut to the key size but not padded,
// because a padded "Fra" would no longer match "Fractions" by its leading part.
Status KeyExpr::SeekKey(const Value& value, std::string* key) const {
  key->clear();
  switch (type_) {
    case 'C': {
      const auto* s = std::get_if<std::string>(&value);
      if (s == nullptr) return Status::InvalidArgument(Fault::kTypeMismatch);
      *key = s->substr(0, static_cast<size_t>(size_));
      return Status::OK();
    }
    case 'N': {
      const auto* d = std::get_if<double>(&value);
      if (d == nullptr) return Status::InvalidArgument(Fault::kTypeMismatch);
      key->resize(static_cast<size_t>(size_));
      EncodeNumericKey(*d, size_, decimals_, key->data());
      return Status::OK();
    }
    default: {
      const auto* d = std::get_if<Date>(&value);
      if (d == nullptr) return Status::InvalidArgument(Fault::kTypeMismatch);
      *key = d->Dtos();
      return Status::OK();
    }
  }
}

void EncodeNumericKey(double value, int size, int decimals, char* out) {
  bool negative = value < 0;
  std::string text;
  // The magnitude is formatted without a sign, which therefore takes no place in the key; the
  // digits alone carry it.
  if (!FormatNumber(std::fabs(value), size, decimals, &text)) {
    text.assign(static_cast<size_t>(size), '9');  // larger than any key that fits
    // Size 7 with 2 decimals gives "9999.99". All values too large for the size share this one
    // key.
    if (decimals > 0 && decimals < size) text[static_cast<size_t>(size - decimals - 1)] = '.';
  }
  for (char& c : text) {
    // Blanks must become zeros before digits are mapped, so that -7 in 4 characters goes from "
    // 7" to "0007" to ",,,%". Mapped digits run from 0x23 for 9 to 0x2C for 0, all below '0'
    // (0x30): negatives sort before positives, and larger magnitudes sort first.
    if (c == ' ') c = '0';
    if (negative && c >= '0' && c <= '9') c = static_cast<char>(0x5C - c);
  }
  std::memcpy(out, text.data(), static_cast<size_t>(size));
}

}  // namespace platform
