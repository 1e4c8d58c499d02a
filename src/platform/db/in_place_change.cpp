// The cut-back record is two lines of text, "size N" and "next-free M", and an end line; the
// redo log is a magic line, then per patch its offset (u64 as two u32, low first), its length
// (u32) and its bytes, then an end mark with the number of patches and a checksum of all before.
// Both are written whole under another name and renamed, so a file that exists is complete;
// the end marks catch damage done to them since.
#include "platform/db/in_place_change.h"

#include <cstdlib>
#include <memory>

#include "platform/db/coding.h"
#include "platform/db/memo_format.h"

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

// "size N\nnext-free M\nend\n" back into its two numbers.
bool ParseCutBack(const std::string& text, uint64_t* size, uint32_t* next_free) {
  char* end = nullptr;
  if (text.compare(0, 5, "size ") != 0) return false;
  *size = std::strtoull(text.c_str() + 5, &end, 10);
  if (std::string_view(end).substr(0, 11) != "\nnext-free ") return false;
  const unsigned long long nf = std::strtoull(end + 11, &end, 10);
  if (std::string_view(end) != "\nend\n" || nf == 0 || nf > UINT32_MAX) return false;
  *next_free = static_cast<uint32_t>(nf);
  return true;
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

std::string MemoCutBackPath(const std::string& table_path) { return table_path + ".MCB"; }
std::string RetiredMemoCutBackPath(const std::string& table_path) { return table_path + ".MCX"; }
std::string TableRedoPath(const std::string& table_path) { return table_path + ".RDO"; }

Status WriteMemoCutBack(FileSystem& fs, const std::string& table_path,
                        const std::string& memo_path) {
  std::unique_ptr<File> m;
  Status s = fs.Open(memo_path, OpenMode::kRead, &m);
  uint64_t size = 0;
  char head[kMemoNextFreeBytes];
  if (s.ok()) s = m->Size(&size);
  if (s.ok()) s = ReadExact(*m, 0, sizeof head, head, memo_path);
  if (!s.ok()) return s;
  return ReplaceFileContents(fs, MemoCutBackPath(table_path),
                             "size " + std::to_string(size) + "\nnext-free " +
                                 std::to_string(DecodeMemoNextFree(head)) + "\nend\n");
}

Status CutMemoBack(FileSystem& fs, const std::string& table_path, const std::string& memo_path) {
  const std::string record = MemoCutBackPath(table_path);
  if (!fs.Exists(record)) return Status::OK();
  std::string text;
  Status s = ReadWhole(fs, record, 256, &text);
  if (!s.ok()) return s;
  uint64_t old_size = 0;
  uint32_t old_next_free = 0;
  if (!ParseCutBack(text, &old_size, &old_next_free)) {
    return Status::Corruption(record + " is damaged");
  }
  std::unique_ptr<File> m;
  uint64_t size = 0;
  s = fs.Open(memo_path, OpenMode::kReadWrite, &m);
  if (s.ok()) s = m->Size(&size);
  // The texts before the old end were durable before the record was written, so they are all
  // there; only what the append added goes.
  if (s.ok() && size > old_size) s = m->Truncate(old_size);
  if (s.ok()) s = m->Write(0, EncodeMemoNextFree(old_next_free));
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
  const std::string retired = RetiredMemoCutBackPath(table_path);
  if (fs.Exists(retired)) {
    Status s = fs.Remove(retired);
    if (!s.ok()) return s;
  }
  Status s = CutMemoBack(fs, table_path, memo_path);
  if (s.ok()) s = ApplyTableRedo(fs, table_path);
  return s;
}

}  // namespace platform
