// KeySorter: sorts (key, record number) pairs, optionally each with a payload of fixed size,
// in bounded memory, spilling sorted runs to a scratch file and merging them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"
#include "platform/dos/file_system.h"

namespace platform {

class KeySorter {
 public:
  // Runs beyond `run_entries` pairs (or 16 MB) go to `scratch_path`, removed again by the
  // destructor. Every pair carries `payload_size` bytes that take no part in the order. The
  // merge reads `run_read_bytes` of each run at a time: a sort of many runs that must stay
  // small reads less at once.
  KeySorter(FileSystem& fs, std::string scratch_path, int key_size, size_t run_entries = 262144,
            size_t payload_size = 0, size_t run_read_bytes = 64 * 1024);
  ~KeySorter();
  KeySorter(const KeySorter&) = delete;
  KeySorter& operator=(const KeySorter&) = delete;

  // Adds a pair; `key` holds exactly key_size bytes, `payload` payload_size bytes.
  Status Add(const char* key, uint32_t recno, const char* payload = nullptr);
  // Ends adding; the pairs are then read in ascending (key, record number) order with Next,
  // from the start again after each Rewind.
  Status Finish();
  Status Rewind();
  // `*done` is set after the last pair; `key` and `payload` stay valid until the next call.
  Status Next(std::string_view* key, uint32_t* recno, bool* done,
              std::string_view* payload = nullptr);
  // Reads the pairs left in order, handing each payload to `take` (Status(const char*)),
  // until the last pair or the first failure.
  template <typename Take>
  Status DrainPayloads(Take take) {
    for (;;) {
      std::string_view key, payload;
      uint32_t recno = 0;
      bool done = false;
      Status s = Next(&key, &recno, &done, &payload);
      if (!s.ok() || done) return s;
      s = take(payload.data());
      if (!s.ok()) return s;
    }
  }
  uint64_t size() const { return total_; }

 private:
  struct Run {
    uint64_t offset = 0;  // in the scratch file
    uint64_t entries = 0;
    uint64_t read = 0;  // entries consumed
    std::string buf;
    size_t pos = 0;  // in buf
  };
  Status SortBuffer();
  Status SpillBuffer();
  Status Fill(Run& run);

  FileSystem& fs_;
  std::string scratch_path_;
  std::unique_ptr<File> scratch_;
  size_t order_width_;  // key bytes + 4 big-endian record-number bytes: memcmp gives the order
  size_t width_;        // order_width_ + payload
  size_t run_entries_;
  size_t run_read_bytes_;
  std::string buffer_;
  struct Slot {
    uint64_t lead[2];  // the first 16 ordering bytes, big-endian
    uint32_t index;    // entry number in buffer_
  };
  std::vector<Slot> order_;
  std::vector<Run> runs_;
  uint64_t scratch_size_ = 0;
  uint64_t total_ = 0;
  size_t mem_pos_ = 0;  // in order_, when everything fitted in memory
  bool in_memory_ = true;
};

}  // namespace platform
