// The cut-back record is lines of text, "size N" and "next-free M", for a table appended to in
// place also "table-size N", "table-head HEX" and "table-tail HEX", then an end line; the
// redo log is a magic line, then per patch its offset (u64 as two u32, low first), its length
// (u32) and its bytes, then an end mark with the number of patches and a checksum of all before.
// Both are written whole under another name and renamed, so a file that exists is complete;
// the end marks catch damage done to them since.
#include "platform/db/in_place_change.h"

#include <cstdlib>
#include <memory>

#include "platform/db/coding.h"
#include "platform/db/memo_format.h"
#include "platform/db/table_format.h"

namespace platform {
namespace {

constexpr char kRedoMagic[] = "qb redo 1\n";
constexpr char kRedoEnd[] = "end\n";

uint32_t Checksum(std::string_view bytes) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

Status ReadWhole(FileSystem& fs, const std::string& path, uint64_t most, std::string* out) {
  std::unique_ptr<File> f;
  Status s = fs.Open(path, OpenMode::kRead, &f);
  uint64_t size = 0;
  if (s.ok()) s = f->Size(&size);
  if (!s.ok()) return s;
  if (size > most) return Status::Corruption(path + " is damaged");
  out->resize(static_cast<size_t>(size));
  return ReadExact(*f, 0, out->size(), out->data(), path);
}

// What a cut-back record says: where the memo file ended and, when recorded, the table file.
struct CutBackRecord {
  uint64_t size = 0;
  uint32_t next_free = 0;
  bool table = false;
  uint64_t table_size = 0;
  std::string table_head;  // the header's bytes from kTableHeadAt, kTableHeadBytes of them
  std::string table_tail;  // the bytes that ended the file, up to table_size
};

constexpr uint64_t kTableHeadAt = 1;  // the date of the last change and the record count
constexpr size_t kTableHeadBytes = 7;
// More than a lone end mark after the last record is what a stop between a record and its
// count leaves: a few records at most, else the table is not appended to in place.
constexpr uint64_t kMostTableTail = 16 * 1024;

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

bool FromHex(std::string_view hex, std::string* out) {
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// One "NAME VALUE\n" line at `*at`, the value as text; false when the line is not that name's.
bool TakeLine(std::string_view text, size_t* at, std::string_view name, std::string_view* value) {
  if (text.compare(*at, name.size(), name) != 0 || text.substr(*at + name.size(), 1) != " ") {
    return false;
  }
  const size_t from = *at + name.size() + 1, eol = text.find('\n', from);
  if (eol == std::string_view::npos) return false;
  *value = text.substr(from, eol - from);
  *at = eol + 1;
  return true;
}

bool TakeNumber(std::string_view text, size_t* at, std::string_view name, uint64_t most,
                uint64_t* n) {
  std::string_view v;
  if (!TakeLine(text, at, name, &v) || v.empty() || v.size() > 20) return false;
  *n = 0;
  for (char c : v) {
    if (c < '0' || c > '9' || *n > (most - static_cast<uint64_t>(c - '0')) / 10) return false;
    *n = *n * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

std::string FormatCutBack(const CutBackRecord& r) {
  std::string text =
      "size " + std::to_string(r.size) + "\nnext-free " + std::to_string(r.next_free) + "\n";
  if (r.table) {
    text += "table-size " + std::to_string(r.table_size) + "\ntable-head " + Hex(r.table_head) +
            "\ntable-tail " + Hex(r.table_tail) + "\n";
  }
  return text + "end\n";
}

// The record's lines back into what they say; the table's lines are there only when it was
// recorded.
bool ParseCutBack(std::string_view text, CutBackRecord* r) {
  size_t at = 0;
  uint64_t next_free = 0;
  if (!TakeNumber(text, &at, "size", UINT64_MAX, &r->size) ||
      !TakeNumber(text, &at, "next-free", UINT32_MAX, &next_free) || next_free == 0) {
    return false;
  }
  r->next_free = static_cast<uint32_t>(next_free);
  std::string_view head, tail;
  if (TakeNumber(text, &at, "table-size", UINT64_MAX, &r->table_size)) {
    r->table = TakeLine(text, &at, "table-head", &head) && FromHex(head, &r->table_head) &&
               r->table_head.size() == kTableHeadBytes &&
               TakeLine(text, &at, "table-tail", &tail) && FromHex(tail, &r->table_tail) &&
               r->table_tail.size() <= r->table_size &&
               r->table_size >= kTableHeadAt + kTableHeadBytes;
    if (!r->table) return false;
  }
  return text.substr(at) == "end\n";
}

// Reads the table file's end into `*r` when it is short enough to keep.
Status RecordTableEnd(FileSystem& fs, const std::string& table_path, CutBackRecord* r) {
  std::unique_ptr<File> t;
  Status s = fs.Open(table_path, OpenMode::kRead, &t);
  char head[kTableHeaderSize];
  if (s.ok()) s = t->Size(&r->table_size);
  if (s.ok()) s = ReadExact(*t, 0, sizeof head, head, table_path);
  if (!s.ok()) return s;
  const uint64_t end = GetU16(head + 8) + uint64_t{GetU32(head + 4)} * GetU16(head + 10);
  if (end > r->table_size || r->table_size - end > kMostTableTail) return Status::OK();
  r->table_head.assign(head + kTableHeadAt, kTableHeadBytes);
  r->table_tail.resize(static_cast<size_t>(r->table_size - end));
  s = ReadExact(*t, end, r->table_tail.size(), r->table_tail.data(), table_path);
  r->table = s.ok();
  return s;
}

// The table file as the record says it was: its old length, its last bytes and its header's
// date and count.
Status PutTableBack(FileSystem& fs, const std::string& table_path, const CutBackRecord& r) {
  std::unique_ptr<File> t;
  uint64_t size = 0;
  Status s = fs.Open(table_path, OpenMode::kReadWrite, &t);
  if (s.ok()) s = t->Size(&size);
  if (s.ok() && size > r.table_size) s = t->Truncate(r.table_size);
  if (s.ok() && !r.table_tail.empty())
    s = t->Write(r.table_size - r.table_tail.size(), r.table_tail);
  if (s.ok()) s = t->Write(kTableHeadAt, r.table_head);
  if (s.ok()) s = t->Sync();
  return s;
}

bool ParseRedo(const std::string& log, std::vector<FilePatch>* patches) {
  const size_t magic = sizeof kRedoMagic - 1, end = sizeof kRedoEnd - 1;
  if (log.size() < magic + end + 8 || log.compare(0, magic, kRedoMagic) != 0) return false;
  const size_t body_end = log.size() - end - 8;
  if (log.compare(body_end, end, kRedoEnd) != 0) return false;
  const uint32_t count = GetU32(log.data() + body_end + end);
  if (GetU32(log.data() + body_end + end + 4) !=
      Checksum(std::string_view(log).substr(0, body_end + end + 4))) {
    return false;
  }
  for (size_t at = magic; at < body_end;) {
    if (body_end - at < 12) return false;
    const uint64_t offset = GetU32(log.data() + at) | (uint64_t{GetU32(log.data() + at + 4)} << 32);
    const uint32_t length = GetU32(log.data() + at + 8);
    at += 12;
    if (body_end - at < length) return false;
    patches->emplace_back(offset, log.substr(at, length));
    at += length;
  }
  return patches->size() == count;
}

}  // namespace

std::string CutBackPath(const std::string& table_path) { return table_path + ".MCB"; }
std::string RetiredCutBackPath(const std::string& table_path) { return table_path + ".MCX"; }
std::string TableRedoPath(const std::string& table_path) { return table_path + ".RDO"; }

Status WriteCutBack(FileSystem& fs, const std::string& table_path, const std::string& memo_path,
                    bool* table_recorded) {
  CutBackRecord r;
  std::unique_ptr<File> m;
  Status s = fs.Open(memo_path, OpenMode::kRead, &m);
  char head[kMemoNextFreeBytes];
  if (s.ok()) s = m->Size(&r.size);
  if (s.ok()) s = ReadExact(*m, 0, sizeof head, head, memo_path);
  if (s.ok()) r.next_free = DecodeMemoNextFree(head);
  if (s.ok() && table_recorded != nullptr) s = RecordTableEnd(fs, table_path, &r);
  if (!s.ok()) return s;
  if (table_recorded != nullptr) *table_recorded = r.table;
  return ReplaceFileContents(fs, CutBackPath(table_path), FormatCutBack(r));
}

Status CutBack(FileSystem& fs, const std::string& table_path, const std::string& memo_path) {
  const std::string record = CutBackPath(table_path);
  if (!fs.Exists(record)) return Status::OK();
  std::string text;
  Status s = ReadWhole(fs, record, 64 * 1024, &text);
  if (!s.ok()) return s;
  CutBackRecord r;
  if (!ParseCutBack(text, &r)) return Status::Corruption(record + " is damaged");
  // The records and texts before the old ends were durable before the record was written, so
  // they are all there; only what the append added goes. Each step gives the same bytes
  // however often it is done, so a stop in the middle is finished by the next open.
  if (r.table) s = PutTableBack(fs, table_path, r);
  std::unique_ptr<File> m;
  uint64_t size = 0;
  if (s.ok()) s = fs.Open(memo_path, OpenMode::kReadWrite, &m);
  if (s.ok()) s = m->Size(&size);
  if (s.ok() && size > r.size) s = m->Truncate(r.size);
  if (s.ok()) s = m->Write(0, EncodeMemoNextFree(r.next_free));
  if (s.ok()) s = m->Sync();
  m.reset();
  if (s.ok()) s = fs.Remove(record);
  return s;
}

Status WriteRedoLog(FileSystem& fs, const std::string& path,
                    const std::vector<FilePatch>& patches) {
  std::string log = kRedoMagic;
  char word[4];
  auto put = [&](uint32_t v) {
    PutU32(word, v);
    log.append(word, 4);
  };
  for (const auto& [offset, bytes] : patches) {
    put(static_cast<uint32_t>(offset));
    put(static_cast<uint32_t>(offset >> 32));
    put(static_cast<uint32_t>(bytes.size()));
    log += bytes;
  }
  log += kRedoEnd;
  put(static_cast<uint32_t>(patches.size()));
  put(Checksum(log));
  // Made in place: `path` is a work name, and the rename that makes the log live is the swap's.
  std::unique_ptr<File> f;
  Status s = fs.Open(path, OpenMode::kCreate, &f);
  if (s.ok()) s = f->Write(0, log);
  if (s.ok()) s = f->Sync();
  return s;
}

Status ApplyTableRedo(FileSystem& fs, const std::string& table_path) {
  const std::string path = TableRedoPath(table_path);
  if (!fs.Exists(path)) return Status::OK();
  std::string log;
  Status s = ReadWhole(fs, path, uint64_t{1} << 32, &log);
  if (!s.ok()) return s;
  std::vector<FilePatch> patches;
  if (!ParseRedo(log, &patches)) return Status::Corruption(path + " is damaged");
  log.clear();
  std::unique_ptr<File> t;
  s = fs.Open(table_path, OpenMode::kReadWrite, &t);
  for (size_t i = 0; s.ok() && i < patches.size(); ++i)
    s = t->Write(patches[i].first, patches[i].second);
  if (s.ok()) s = t->Sync();
  t.reset();
  if (s.ok()) s = fs.Remove(path);
  return s;
}

Status FinishInPlaceChanges(FileSystem& fs, const std::string& table_path,
                            const std::string& memo_path) {
  const std::string retired = RetiredCutBackPath(table_path);
  if (fs.Exists(retired)) {
    Status s = fs.Remove(retired);
    if (!s.ok()) return s;
  }
  Status s = CutBack(fs, table_path, memo_path);
  if (s.ok()) s = ApplyTableRedo(fs, table_path);
  return s;
}

}  // namespace platform
