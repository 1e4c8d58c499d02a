// Measures the memo editor on 64 KB texts, in the section editor's window (rows 6 to 21,
// columns 2 to 78, lines of 75):
//   key_in_64k_text       one key (alternately a letter and Backspace) at the start of a 64 KB
//                         text of paragraphs of about 600 characters, through the run-time's
//                         wait: edit, re-wrap, draw the window, present, the idle call
//   key_in_64k_paragraph  the same at the start of one 64 KB paragraph
//   ctrl_b_64k_paragraph  one Ctrl-B (reformat) in a 64 KB paragraph, through the wait
//   rewrap_64k_paragraph  re-wrapping a 64 KB paragraph that was stored wrapped at 40 columns
//   copy_64k              the physical floor: copying 64 KB once
// Each editor run also reports x_copy_64k: its time per iteration over the floor's, measured in
// the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/scripted_runtime.h"
#include "platform/ui/memo_editor.h"
#include "platform/ui/memo_text.h"

namespace {

constexpr size_t kTextSize = 64 * 1024;
constexpr int kLineLength = 75;
const platform::Window kSectionWindow{6, 2, 21, 78};

// Words of 1 to 10 letters; a hard break every `paragraph` characters (0: none).
std::string MakeText(size_t paragraph) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> len(1, 10);
  std::string text;
  size_t since_break = 0;
  while (text.size() + 12 < kTextSize) {
    int n = len(rng);
    for (int i = 0; i < n; ++i) text += static_cast<char>('a' + (i * 7 + n) % 26);
    since_break += static_cast<size_t>(n) + 1;
    if (paragraph != 0 && since_break >= paragraph) {
      text += "\r\n";
      since_break = 0;
    } else {
      text += ' ';
    }
  }
  return text;
}

double CopyFloorNs() {
  std::vector<char> a(kTextSize, 'a'), b(kTextSize);
  constexpr int kRounds = 2000;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    a[static_cast<size_t>(i) % kTextSize] = static_cast<char>(i);
    std::memcpy(b.data(), a.data(), kTextSize);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / kRounds;
}

// Runs one editor session in which every benchmark iteration is one fed key: the idle call
// that precedes each wait ends the previous iteration and feeds the next key.
void RunKeys(benchmark::State& state, const std::string& text,
             const std::vector<platform::KeyEvent>& cycle) {
  double floor_ns = CopyFloorNs();
  platform::ScriptedRuntime s;
  s.rt->SetInsert(true);
  auto it = state.begin();
  auto end = state.end();
  bool started = false;
  size_t n = 0;
  auto t0 = std::chrono::steady_clock::now();
  platform::KeyFunction fn = [&](int mode, int, int) {
    if (mode != platform::memo_mode::kIdle) return platform::memo_answer::kDefault;
    if (started) ++it;
    if (!started) t0 = std::chrono::steady_clock::now();
    started = true;
    if (it != end) {
      s.rt->type_ahead().Feed(cycle[n++ % cycle.size()]);
    } else {
      s.rt->type_ahead().Feed(platform::KeyEvent::Ctrl('W'));
    }
    return platform::memo_answer::kDefault;
  };
  platform::MemoEditResult r =
      platform::MemoEdit(*s.rt, text, kSectionWindow, true, kLineLength, 4, fn);
  auto t1 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(r.text.data());
  double per_key = std::chrono::duration<double, std::nano>(t1 - t0).count() /
                   static_cast<double>(std::max<size_t>(n, 1));
  state.counters["x_copy_64k"] = per_key / floor_ns;
}

void BM_KeyIn64KText(benchmark::State& state) {
  RunKeys(state, MakeText(600),
          {platform::KeyEvent::Char('x'), platform::KeyEvent::Named(platform::KeyId::kBackspace)});
}
BENCHMARK(BM_KeyIn64KText)->Name("key_in_64k_text");

void BM_KeyIn64KParagraph(benchmark::State& state) {
  RunKeys(state, MakeText(0),
          {platform::KeyEvent::Char('x'), platform::KeyEvent::Named(platform::KeyId::kBackspace)});
}
BENCHMARK(BM_KeyIn64KParagraph)->Name("key_in_64k_paragraph");

void BM_CtrlB64KParagraph(benchmark::State& state) {
  RunKeys(state, MakeText(0), {platform::KeyEvent::Ctrl('B')});
}
BENCHMARK(BM_CtrlB64KParagraph)->Name("ctrl_b_64k_paragraph");

void BM_Rewrap64KParagraph(benchmark::State& state) {
  double floor_ns = CopyFloorNs();
  const std::string stored = platform::MemoText(MakeText(0), 40, 4).Stored();
  const platform::MemoText loaded(stored, kLineLength, 4);  // soft breaks stand at 40
  double total_ns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::MemoText t = loaded;
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(t.Reformat({0, 0}));
    total_ns +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["x_copy_64k"] = total_ns / static_cast<double>(state.iterations()) / floor_ns;
}
BENCHMARK(BM_Rewrap64KParagraph)->Name("rewrap_64k_paragraph");

void BM_Copy64K(benchmark::State& state) {
  std::vector<char> a(kTextSize, 'a'), b(kTextSize);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kTextSize);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Copy64K)->Name("copy_64k");

}  // namespace

BENCHMARK_MAIN();
