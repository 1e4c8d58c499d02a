// Measures one key press that redraws the whole screen, through the run-time's wait on the
// scripted back-end: draw 2000 new cells, wait (present the changed cells, read the key).
// Beside it, the physical floor: copying the 4000-byte cell buffer once.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/testing/scripted_runtime.h"

namespace {

void BM_KeyPressWithFullRedraw(benchmark::State& state) {
  platform::ScriptedRuntime s;
  uint8_t ch = 'a';
  for (auto _ : state) {
    for (int r = 0; r < platform::kScreenRows; ++r) s.rt->screen().Fill(r, 0, ch, 80, 0x1F);
    ch = ch == 'z' ? 'a' : static_cast<uint8_t>(ch + 1);
    s.term->Type("k");
    benchmark::DoNotOptimize(s.rt->WaitForKey());
  }
}
BENCHMARK(BM_KeyPressWithFullRedraw);

void BM_CopyCellBuffer(benchmark::State& state) {
  platform::CellGrid a, b;
  for (auto _ : state) {
    std::memcpy(&b, &a, sizeof a);
    benchmark::DoNotOptimize(b);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyCellBuffer);

}  // namespace

BENCHMARK_MAIN();
