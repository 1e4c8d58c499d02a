// Fuzzes the memo reader: the input is a memo file; every block a record might name is read,
// then texts are appended.
#include "fuzz_common.h"
#include "platform/db/memo.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDrive d;
  d.fs.SetContents("M.DBT", std::string(reinterpret_cast<const char*>(data), size));
  std::unique_ptr<MemoFile> memo;
  if (!MemoFile::Open(d.fs, "M.DBT", true, &memo).ok()) return 0;
  std::string text;
  // Any answer will do for damaged input; only a crash or a hang is a finding.
  for (uint32_t b = 0; b < 80; ++b) memo->Read(b, &text).IgnoreError();
  memo->Read(UINT32_MAX, &text).IgnoreError();
  uint32_t block = 0;
  if (memo->Append("appended\x1A text", &block).ok()) {
    if (!memo->Read(block, &text).ok() || text != "appended text") __builtin_trap();
  }
  return 0;
}
