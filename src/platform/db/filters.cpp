// The ready-made search filters. Each resolves its field once per table and then works on the
// stored bytes, so a scan costs little more than reading the file.
#include "platform/db/filters.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/base/bytes16.h"

namespace platform {
namespace {

unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Field position of `name` in the table a view shows, looked up again when the table changes.
class FieldSlot {
 public:
  explicit FieldSlot(std::string name) : name_(std::move(name)) {}
  int Resolve(const RecordView& r) {
    if (r.table_id() != table_id_) {
      table_id_ = r.table_id();
      index_ = r.FieldIndex(name_);
    }
    return index_;
  }

 private:
  std::string name_;
  uint64_t table_id_ = 0;
  int index_ = -1;
};

double NumberOf(const RecordView& r, int index) { return ParseNumber(r.Raw(index)); }

// The lanes of places `base` to `base` + 15 that lie below `places`.
Bytes16 LanesBelow(size_t base, size_t places) {
  Bytes16 m;
  for (size_t k = 0; k < 16; ++k) m[k] = base + k < places ? 0xFF : 0;
  return m;
}

}  // namespace

Value RecordView::Get(std::string_view name) const {
  int i = table_.FieldIndex(name);
  if (i < 0) return std::string();
  Value v;
  if (!table_.Get(record_, i, &v).ok()) return std::string();
  return v;
}

void RunFilter::JudgeRun(Table& table, uint64_t table_id, uint32_t first, const char* records,
                         uint32_t count, unsigned char* pass) {
  const size_t len = static_cast<size_t>(table.record_length());
  for (uint32_t i = 0; i < count; ++i) {
    pass[i] = Judge(RecordView(table, table_id, first + i, records + i * len)) ? 1 : 0;
  }
}

namespace {

// `needle` (upper case, not empty) occurs in `hay` upper-cased.
bool ContainsUpper(std::string_view hay, const std::string& needle) {
  const size_t n = needle.size();
  if (n > hay.size()) return false;
  // Candidates are the places of the first byte in either case, found with memchr.
  const unsigned char first = static_cast<unsigned char>(needle[0]);
  const unsigned char lower = first >= 'A' && first <= 'Z' ? first - 'A' + 'a' : first;
  const char* const begin = hay.data();
  const size_t last = hay.size() - n;  // the last place a match can start
  for (unsigned char c : {first, lower}) {
    for (const char* p = begin; p <= begin + last;) {
      const void* hit = std::memchr(p, c, static_cast<size_t>(begin + last - p) + 1);
      if (hit == nullptr) break;
      const char* at = static_cast<const char*>(hit);
      size_t k = 1;
      while (k < n &&
             Upper(static_cast<unsigned char>(at[k])) == static_cast<unsigned char>(needle[k])) {
        ++k;
      }
      if (k == n) return true;
      p = at + 1;
    }
    if (lower == first) break;
  }
  return false;
}

class ContainsFilter : public RunFilter {
 public:
  ContainsFilter(std::string field, std::string needle)
      : slot_(std::move(field)), needle_(std::move(needle)) {}

  bool Judge(const RecordView& r) override {
    int i = slot_.Resolve(r);
    if (i < 0) return false;
    return needle_.empty() || ContainsUpper(r.Raw(i), needle_);
  }

  // Over a run the field's bytes are first tested for the needle's first two bytes with the
  // case bit set (every byte that upper-cases to a needle byte passes that test); only the
  // records that pass it are compared in full.
  void JudgeRun(Table& table, uint64_t table_id, uint32_t first, const char* records,
                uint32_t count, unsigned char* pass) override {
    if (count == 0) return;
    int i = slot_.Resolve(RecordView(table, table_id, first, records));
    const size_t n = needle_.size();
    if (i < 0 || n == 0) {
      std::memset(pass, i < 0 ? 0 : 1, count);
      return;
    }
    const FieldDesc& f = table.fields()[static_cast<size_t>(i)];
    const size_t width = static_cast<size_t>(f.length);
    if (n > width) {
      std::memset(pass, 0, count);
      return;
    }
    const size_t len = static_cast<size_t>(table.record_length());
    const unsigned char c0 = static_cast<unsigned char>(needle_[0]) | 0x20;
    const unsigned char c1 = n > 1 ? static_cast<unsigned char>(needle_[1]) | 0x20 : 0;
    const size_t places = width - n + 1;
    const char* field = records + f.offset;
    // Sixteen places at a time where the bytes read stay inside the record (the second byte
    // of the last place read may lie one past the field, never past the record).
    const size_t chunks = (places + 15) / 16;
    if (chunks <= 4 && static_cast<size_t>(f.offset) + 16 * chunks + 1 <= len) {
      Bytes16 valid[4];
      for (size_t k = 0; k < chunks; ++k) valid[k] = LanesBelow(16 * k, places);
      const Bytes16 case_bit = Bytes16{} | 0x20;
      for (uint32_t r = 0; r < count; ++r, field += len) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(field);
        Bytes16 any = Bytes16{};
        for (size_t k = 0; k < chunks; ++k) {
          Bytes16 hit = reinterpret_cast<Bytes16>((Load16(b + 16 * k) | case_bit) == c0);
          if (n > 1) hit &= reinterpret_cast<Bytes16>((Load16(b + 16 * k + 1) | case_bit) == c1);
          any |= hit & valid[k];
        }
        pass[r] = AnyLane(any) && ContainsUpper(std::string_view(field, width), needle_) ? 1 : 0;
      }
      return;
    }
    for (uint32_t r = 0; r < count; ++r, field += len) {
      const unsigned char* b = reinterpret_cast<const unsigned char*>(field);
      unsigned char any = 0;  // byte wide, so that the vector lanes are bytes
      if (n > 1) {
        for (size_t j = 0; j < places; ++j) {
          any |= static_cast<unsigned char>(((b[j] | 0x20) == c0) & ((b[j + 1] | 0x20) == c1));
        }
      } else {
        for (size_t j = 0; j < places; ++j) {
          any |= static_cast<unsigned char>((b[j] | 0x20) == c0);
        }
      }
      pass[r] = any != 0 && ContainsUpper(std::string_view(field, width), needle_) ? 1 : 0;
    }
  }

 private:
  FieldSlot slot_;
  std::string needle_;
};

}  // namespace

Filter FieldContains(std::string field, std::string_view text) {
  std::string needle;
  for (char c : text) needle += static_cast<char>(Upper(static_cast<unsigned char>(c)));
  while (!needle.empty() && needle.back() == ' ') needle.pop_back();
  return RunFilterCall{std::make_shared<ContainsFilter>(std::move(field), std::move(needle))};
}

Filter FieldEquals(std::string field, double n) { return FieldInRange(std::move(field), n, n); }

Filter FieldInRange(std::string field, double low, double high) {
  auto slot = std::make_shared<FieldSlot>(std::move(field));
  return [slot, low, high](const RecordView& r) {
    int i = slot->Resolve(r);
    if (i < 0) return false;
    double v = NumberOf(r, i);
    return low <= v && v <= high;
  };
}

Filter DateWithin(std::string start_field, std::string end_field, Date date) {
  auto start = std::make_shared<FieldSlot>(std::move(start_field));
  auto end = std::make_shared<FieldSlot>(std::move(end_field));
  return [start, end, date](const RecordView& r) {
    int s = start->Resolve(r), e = end->Resolve(r);
    if (s < 0 || e < 0) return false;
    return Date::FromDtos(r.Raw(s)) <= date && date <= Date::FromDtos(r.Raw(e));
  };
}

}  // namespace platform
