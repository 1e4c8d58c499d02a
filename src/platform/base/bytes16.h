// Sixteen bytes at a time in the compiler's vector type (SSE2 on x86-64, NEON on ARM), for
// scans that test every byte of a buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace platform {

using Bytes16 = uint8_t __attribute__((vector_size(16)));

inline Bytes16 Load16(const void* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The first and second eight lanes as words (lane 0 in the low byte on little-endian).
inline uint64_t LowLanes(Bytes16 v) {
  uint64_t w;
  std::memcpy(&w, &v, sizeof w);
  return w;
}
inline uint64_t HighLanes(Bytes16 v) {
  uint64_t w;
  std::memcpy(&w, reinterpret_cast<const char*>(&v) + sizeof w, sizeof w);
  return w;
}

inline bool AnyLane(Bytes16 v) { return (LowLanes(v) | HighLanes(v)) != 0; }

}  // namespace platform
