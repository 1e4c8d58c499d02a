// Measures what the curses back-end sends to the terminal for one Present: after one cell
// changed, after a light bar moved one item (30 cells recoloured), and for a full redraw (after
// Ctrl-L or a resize). The back-end runs on a pipe as an xterm-256color in a UTF-8 locale; the
// figure of each run is the counter bytes_per_present (its time is the cost of producing them).
// Run a subset with --benchmark_filter=OneChangedCell|FullRedraw.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/screen/codepage.h"
#include "platform/terminal/curses_terminal.h"

namespace {

using platform::CellGrid;

// A curses terminal writing into a pipe whose bytes are counted and thrown away.
class CountingTerminal {
 public:
  CountingTerminal() {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (pipe(in_) != 0 || pipe(out_) != 0) return;
    fcntl(out_[0], F_SETFL, O_NONBLOCK);
    fcntl(out_[1], F_SETPIPE_SZ, 1 << 20);
    fin_ = fdopen(in_[0], "r");
    fout_ = fdopen(out_[1], "w");
    platform::CursesOptions o;
    o.in = fin_;
    o.out = fout_;
    o.term = "xterm-256color";
    o.rows = platform::kScreenRows;
    o.cols = platform::kScreenCols;
    o.require_tty = false;
    o.set_locale = false;
    o.handle_signals = false;
    terminal_ = platform::CursesTerminal::Open(o, &error_);
  }
  ~CountingTerminal() {
    terminal_.reset();
    if (fin_) fclose(fin_);
    if (fout_) fclose(fout_);
    close(in_[1]);
    close(out_[0]);
  }
  platform::CursesTerminal* get() { return terminal_.get(); }
  const std::string& error() const { return error_; }
  // Bytes written since the last call.
  size_t Drain() {
    fflush(fout_);
    size_t total = 0;
    char buf[65536];
    ssize_t n;
    while ((n = read(out_[0], buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
    return total;
  }

 private:
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  FILE* fin_ = nullptr;
  FILE* fout_ = nullptr;
  std::string error_;
  std::unique_ptr<platform::CursesTerminal> terminal_;
};

// A screen like the program's: a shaded background, two framed boxes, a menu, a message line.
CellGrid TypicalScreen() {
  CellGrid g;
  for (int r = 0; r < platform::kScreenRows; ++r) {
    for (int c = 0; c < platform::kScreenCols; ++c) g.at(r, c) = {0xB2, 0x17};
  }
  auto text = [&](int row, int col, std::string_view utf8, uint8_t attr) {
    std::string cp = platform::Utf8ToCp437(utf8);
    for (size_t i = 0; i < cp.size(); ++i) {
      g.at(row, col + static_cast<int>(i)) = {static_cast<uint8_t>(cp[i]), attr};
    }
  };
  text(1, 1, "╔═}Utilities{════╗", 0x1F);
  const char* items[] = {"Index Plans    ", "Resequence     ", "Compact        ",
                         "Default SetUp  ", "Shell To DOS   ", "Return         "};
  for (int i = 0; i < 6; ++i) {
    text(2 + i, 1, "║", 0x1F);
    text(2 + i, 2, items[i], i == 0 ? 0x70 : 0x1F);
    text(2 + i, 17, "║", 0x1F);
    text(2 + i, 18, "░░", 0x08);
  }
  text(8, 1, "╚═══════════════╝", 0x1F);
  text(10, 3, "╔════════════════════════════════════════════════════════════════════════╗", 0x4E);
  text(11, 3, "║                Choose An Option And Press Enter To Start It            ║", 0x4E);
  text(12, 3, "╚════════════════════════════════════════════════════════════════════════╝", 0x4E);
  text(24, 0, "Index The Plan Table By Date, Title Or Lesson Number", 0x0F);
  return g;
}

void Report(benchmark::State& state, size_t bytes, size_t presents) {
  state.counters["bytes_per_present"] =
      benchmark::Counter(presents ? static_cast<double>(bytes) / static_cast<double>(presents) : 0);
}

void BM_OneChangedCell(benchmark::State& state) {
  CountingTerminal t;
  if (!t.get()) return state.SkipWithError(t.error().c_str());
  CellGrid g = TypicalScreen();
  t.get()->Present(g, {24, 0, false});
  t.Drain();
  size_t bytes = 0, presents = 0;
  for (auto _ : state) {
    platform::Cell& cell = g.at(12, 40);
    cell.ch = cell.ch == 'A' ? 'B' : 'A';
    t.get()->Present(g, {24, 0, false});
    bytes += t.Drain();
    ++presents;
  }
  Report(state, bytes, presents);
}
BENCHMARK(BM_OneChangedCell);

void BM_LightBarMove(benchmark::State& state) {
  CountingTerminal t;
  if (!t.get()) return state.SkipWithError(t.error().c_str());
  CellGrid g = TypicalScreen();
  t.get()->Present(g, {24, 0, false});
  t.Drain();
  size_t bytes = 0, presents = 0;
  int bar = 0;
  for (auto _ : state) {
    int next = (bar + 1) % 6;
    for (int c = 2; c < 17; ++c) {
      g.at(2 + bar, c).attr = 0x1F;
      g.at(2 + next, c).attr = 0x70;
    }
    bar = next;
    t.get()->Present(g, {24, 0, false});
    bytes += t.Drain();
    ++presents;
  }
  Report(state, bytes, presents);
}
BENCHMARK(BM_LightBarMove);

void BM_FullRedraw(benchmark::State& state) {
  CountingTerminal t;
  if (!t.get()) return state.SkipWithError(t.error().c_str());
  CellGrid g = TypicalScreen();
  t.get()->Present(g, {24, 0, false});
  t.Drain();
  size_t bytes = 0, presents = 0;
  for (auto _ : state) {
    t.get()->Invalidate();
    t.get()->Present(g, {24, 0, false});
    bytes += t.Drain();
    ++presents;
  }
  Report(state, bytes, presents);
}
BENCHMARK(BM_FullRedraw);

}  // namespace

BENCHMARK_MAIN();
