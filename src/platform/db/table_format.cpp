// Table header, field descriptors and value encodings.
#include "platform/db/table_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/db/coding.h"

namespace platform {

// Converts between the bytes of a table file and the program's structures at three levels: the
// whole header, the text of one field, and a memo block number. For a new table LayoutTable has to
// run before EncodeTableHeader, which writes the lengths and version it finds without computing
// them. Reading starts with DecodeTableHeaderStart; DecodeFieldDescriptors then compares the
// descriptors with the two lengths that call stored. Both directions check their fields with
// ValidateField, so the value conversions can rely on field lengths being in range.
Status ValidateField(const FieldDesc& f) {
  if (f.name.empty() || f.name.size() > 10) return Status::InvalidArgument("bad field name");
  for (char c : f.name) {
    // Lower case is refused here, so LayoutTable can find duplicates with a plain comparison, and
    // DecodeFieldDescriptors has to fold names before it calls this.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return Status::InvalidArgument("bad field name " + f.name);
  }
  bool ok = false;
  switch (f.type) {
    case 'C': ok = f.length >= 1 && f.length <= 254 && f.decimals == 0; break;
    case 'N':
      // Decimals need room for the point and one digit before it: length 5 allows 3 decimals, as
      // in 1.234, and refuses 4.
      ok = f.length >= 1 && f.length <= 19 && f.decimals >= 0 &&
           (f.decimals == 0 || f.decimals <= f.length - 2);
      break;
    case 'D': ok = f.length == 8 && f.decimals == 0; break;
    case 'L': ok = f.length == 1 && f.decimals == 0; break;
    case 'M': ok = f.length == 10 && f.decimals == 0; break;
    default: return Status::InvalidArgument("bad type of field " + f.name);
  }
  if (!ok) return Status::InvalidArgument("bad length of field " + f.name);
  return Status::OK();
}

Status LayoutTable(TableHeader* h) {
  if (h->fields.empty() || h->fields.size() > kMaxFields) {
    return Status::InvalidArgument("a table has 1 to 128 fields");
  }
  // Offset 0 belongs to the deletion flag, so the final offset is also the record length. Fields
  // of 10 and 5 bytes get offsets 1 and 11 and make a record of 16 bytes.
  int offset = 1;
  bool memo = false;
  for (size_t i = 0; i < h->fields.size(); ++i) {
    FieldDesc& f = h->fields[i];
    Status s = ValidateField(f);
    if (!s.ok()) return s;
    for (size_t j = 0; j < i; ++j) {
      if (h->fields[j].name == f.name) return Status::InvalidArgument("field twice: " + f.name);
    }
    f.offset = offset;
    offset += f.length;
    memo = memo || f.type == 'M';
  }
  if (static_cast<size_t>(offset) > kMaxRecordLength) {
    return Status::InvalidArgument("record longer than 4000 bytes");
  }
  h->record_length = static_cast<uint16_t>(offset);
  h->header_length =
      static_cast<uint16_t>(kTableHeaderSize + kDescriptorSize * h->fields.size() + 1);
  h->version = memo ? kVersionMemo : kVersionNoMemo;
  return Status::OK();
}

Status DecodeTableHeaderStart(std::string_view b, TableHeader* h) {
  if (b.size() < kTableHeaderSize) return Status::Corruption("table header truncated");
  h->version = static_cast<uint8_t>(b[0]);
  // Just the low three bits must be 3, so 0x03 and 0x83 both pass while 0x02 fails.
  if ((h->version & 0x07) != 0x03) return Status::Corruption("not a dBASE III table");
  int year = 1900 + static_cast<uint8_t>(b[1]);
  // An impossible date becomes a blank one; it does not keep the table from opening.
  h->updated =
      Date::FromYmd(year, static_cast<uint8_t>(b[2]), static_cast<uint8_t>(b[3])).value_or(Date());
  h->count = GetU32(b.data() + 4);
  h->header_length = GetU16(b.data() + 8);
  h->record_length = GetU16(b.data() + 10);
  // The smallest header holds one descriptor and the terminator, 65 bytes. The upper bound leaves
  // one byte beyond the terminator of a table with 128 fields.
  if (h->header_length < kTableHeaderSize + kDescriptorSize + 1 ||
      h->header_length > kTableHeaderSize + kDescriptorSize * kMaxFields + 2) {
    return Status::Corruption("bad header length");
  }
  if (h->record_length < 2) return Status::Corruption("bad record length");
  return Status::OK();
}

// Steps through the descriptors 32 bytes at a time until a terminator stands where the next name
// would begin. The field list is cleared first, so a header can be reused; after a failure it may
// hold the fields read so far.
Status DecodeFieldDescriptors(std::string_view b, TableHeader* h) {
  h->fields.clear();
  size_t pos = kTableHeaderSize;
  int offset = 1;
  while (true) {
    if (pos >= b.size()) return Status::Corruption("field descriptors not terminated");
    // Tested before the room for a full descriptor, since the terminator may be the last byte
    // there is.
    if (b[pos] == kFieldTerminator) break;
    if (pos + kDescriptorSize > b.size()) return Status::Corruption("field descriptor truncated");
    if (h->fields.size() == kMaxFields) return Status::Corruption("too many fields");
    const char* d = b.data() + pos;
    FieldDesc f;
    // The name area need not end in NUL; a name that fills all 11 bytes is then refused by
    // ValidateField as too long.
    f.name.assign(d, strnlen(d, 11));
    // Lower-case names from careless writers are still the same names.
    for (char& c : f.name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    f.type = d[11];
    if (f.type >= 'a' && f.type <= 'z') f.type = static_cast<char>(f.type - 'a' + 'A');
    f.length = static_cast<uint8_t>(d[16]);
    // For other types byte 17 is ignored, as ValidateField would refuse the field for any value
    // but 0.
    f.decimals = f.type == 'N' ? static_cast<uint8_t>(d[17]) : 0;
    Status s = ValidateField(f);
    // A bad field is an invalid argument when a table is created but damage when it comes from a
    // file, hence the changed code.
    if (!s.ok()) return Status::Corruption(s.message());
    f.offset = offset;
    offset += f.length;
    h->fields.push_back(std::move(f));
    pos += kDescriptorSize;
  }
  if (h->fields.empty()) return Status::Corruption("table without fields");
  // The terminator itself must lie within header_length; a header that goes on after it is
  // accepted.
  if (pos + 1 > h->header_length) return Status::Corruption("bad header length");
  if (offset != h->record_length) return Status::Corruption("record length does not match fields");
  return Status::OK();
}

void EncodeDateAndCount(const Date& date, uint32_t count, char* out) {
  // A blank date has no day to store, so 1 January 1980 is written. Years outside 1900 to 2155 are
  // clamped to what one byte holds.
  Date d = date.blank() ? Date::FromYmd(1980, 1, 1).value() : date;
  int year = d.year() - 1900;
  out[0] = static_cast<char>(year < 0 ? 0 : year > 255 ? 255 : year);
  out[1] = static_cast<char>(d.month());
  out[2] = static_cast<char>(d.day());
  PutU32(out + 3, count);
}

std::string EncodeTableHeader(const TableHeader& h) {
  std::string out(kTableHeaderSize + kDescriptorSize * h.fields.size() + 1, '\0');
  out[0] = static_cast<char>(h.version);
  EncodeDateAndCount(h.updated, h.count, &out[1]);
  PutU16(&out[8], h.header_length);
  PutU16(&out[10], h.record_length);
  out[29] = static_cast<char>(kCodePage437);
  for (size_t i = 0; i < h.fields.size(); ++i) {
    char* d = &out[kTableHeaderSize + kDescriptorSize * i];
    const FieldDesc& f = h.fields[i];
    // At most 10 of the 11 name bytes are filled, so the zero fill leaves a NUL after the name.
    std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), 10));
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
  }
  out.back() = kFieldTerminator;
  return out;
}

// For a valid field layout, success yields exactly `length` characters, which EncodeField relies
// on when it copies that many bytes. On failure `*out` is unchanged.
bool FormatNumber(double value, int length, int decimals, std::string* out) {
  if (!std::isfinite(value)) return false;
  char buf[64];
  if (decimals == 0 && length > 0 && std::fabs(value) < 1e15 && value == std::trunc(value)) {
    // A whole number, the common case of keys and lesson numbers, without the formatter; what
    // it writes is what "%*.0f" writes (and 0 for -0).
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    const size_t n = static_cast<size_t>(r.ptr - buf);
    if (n > static_cast<size_t>(length)) return false;
    out->assign(static_cast<size_t>(length) - n, ' ');
    out->append(buf, n);
    return true;
  }
  // snprintf returns the length the full text needs, so a number that is too wide is caught before
  // buf is used. The check sees the rounded text: 9999.6 in 4 places becomes 10000 and is refused.
  int n = std::snprintf(buf, sizeof buf, "%*.*f", length, decimals, value);
  if (n < 0 || n > length) return false;
  // "-0" is not a number a user typed.
  std::string s(buf, static_cast<size_t>(n));
  if (s.find_first_of("123456789") == std::string::npos) {
    std::snprintf(buf, sizeof buf, "%*.*f", length, decimals, 0.0);
    s = buf;
  }
  *out = std::move(s);
  return true;
}

double ParseNumber(std::string_view text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return 0;
  text.remove_prefix(b);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // Text such as **** holds no number and reads as 0, as does a number beyond the range of a
  // double.
  if (r.ec != std::errc()) return 0;
  return v;
}

Value DecodeField(const FieldDesc& f, const char* p) {
  switch (f.type) {
    case 'N': return ParseNumber(std::string_view(p, static_cast<size_t>(f.length)));
    case 'D': return Date::FromDtos(std::string_view(p, 8));
    case 'L': return *p == 'T' || *p == 't' || *p == 'Y' || *p == 'y';
    // Trailing blanks are kept: "ab" stored in five places comes back as five characters.
    default: return std::string(p, static_cast<size_t>(f.length));
  }
}

// The value must already be of the field's kind; nothing is converted. Each refusal returns before
// the first byte is written, so the record keeps its old content.
Status EncodeField(const FieldDesc& f, const Value& v, char* p) {
  const size_t len = static_cast<size_t>(f.length);
  switch (f.type) {
    case 'C': {
      const auto* s = std::get_if<std::string>(&v);
      if (s == nullptr) return Status::InvalidArgument(Fault::kTypeMismatch);
      // Text longer than the field is cut without an error, and no NUL is written after it.
      size_t n = std::min(s->size(), len);
      std::memcpy(p, s->data(), n);
      std::memset(p + n, ' ', len - n);
      return Status::OK();
    }
    case 'N': {
      const auto* d = std::get_if<double>(&v);
      if (d == nullptr) return Status::InvalidArgument(Fault::kTypeMismatch);
      std::string text;
      if (!FormatNumber(*d, f.length, f.decimals, &text)) {
        return Status::InvalidArgument(Fault::kNumericOverflow);
      }
      std::memcpy(p, text.data(), len);
      return Status::OK();
    }
    case 'D': {
      const auto* d = std::get_if<Date>(&v);
      if (d == nullptr) return Status::InvalidArgument(Fault::kTypeMismatch);
      std::string text = d->Dtos();
      std::memcpy(p, text.data(), 8);
      return Status::OK();
    }
    case 'L': {
      const auto* b = std::get_if<bool>(&v);
      if (b == nullptr) return Status::InvalidArgument(Fault::kTypeMismatch);
      *p = *b ? 'T' : 'F';
      return Status::OK();
    }
    default: return Status::InvalidArgument(Fault::kTypeMismatch);
  }
}

// `*block` is set only on success; a field of blanks alone succeeds with 0.
bool DecodeMemoRef(const char* p, uint32_t* block) {
  uint64_t v = 0;
  bool digits = false;
  for (int i = 0; i < 10; ++i) {
    char c = p[i];
    if (c == ' ' || c == '\0') {
      if (digits) {
        // Blanks may only pad on the left (or fill a field some writers NUL-terminate).
        for (int j = i; j < 10; ++j) {
          if (p[j] != ' ' && p[j] != '\0') return false;
        }
        break;
      }
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // Ten digits reach 9999999999, which fits the 64-bit sum but not a block number.
  if (v > UINT32_MAX) return false;
  *block = static_cast<uint32_t>(v);
  return true;
}

void EncodeMemoRef(uint32_t block, char* p) {
  if (block == 0) {
    std::memset(p, ' ', 10);
    return;
  }
  // The digits right-aligned in ten places, blanks before them.
  int i = 10;
  // 907 puts 7, 0 and 9 in places 9, 8 and 7 and leaves i at 7, the number of blanks still to
  // write. UINT32_MAX has ten digits, so i cannot drop below 0.
  for (; block != 0; block /= 10) p[--i] = static_cast<char>('0' + block % 10);
  std::memset(p, ' ', static_cast<size_t>(i));
}

}  // namespace platform
