// search_index_bench: the site's search index alone, over the texts of a plan table made by
// gen_plans.py, held in memory so that only the index is timed. The plans go through it as the
// site sends them: in batches of 32 plans (none across a part), each batch its own index.
//   add     every batch's index built from its plans' titles, classes and sections;
//   merge   the batches' indexes merged in plan order into one index per part (and let go);
//   script  the script of every part, from its merged index;
//   all     the three one after another, as one thread of the site would do them.
// QB_BENCH_DATA names the data set's base (BASE.dbf, BASE.dbt; default plans10000). After the
// runs one line gives the parts' script bytes and a digest of them, to compare two builds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/files/plan_reading.h"
#include "companion/site/search_index.h"
#include "platform/dos/file_system.h"

namespace {

using companion::SearchIndex;

struct Texts {
  uint32_t in_part = 0;
  std::vector<std::string> pieces;  // title, class, the five sections, as stored
};

std::vector<Texts> g_plans;
std::vector<std::vector<std::string>> g_part_plans;  // per part, its plans as JSON strings

// Every batch's index, in plan order.
std::vector<SearchIndex> AddAll() {
  std::vector<SearchIndex> batches;
  for (size_t i = 0; i < g_plans.size();) {
    SearchIndex& words = batches.emplace_back();
    const size_t part_end = (i / SearchIndex::kPlansPerPart + 1) * SearchIndex::kPlansPerPart;
    const size_t end = std::min({i + 32, part_end, g_plans.size()});
    for (; i < end; ++i) {
      for (const std::string& piece : g_plans[i].pieces) words.Add(g_plans[i].in_part, piece);
    }
  }
  return batches;
}

std::vector<SearchIndex> MergeAll(std::vector<SearchIndex>&& batches) {
  std::vector<SearchIndex> parts(g_part_plans.size());
  const size_t per_part = (SearchIndex::kPlansPerPart + 31) / 32;
  for (size_t b = 0; b < batches.size(); ++b) parts[b / per_part].Merge(std::move(batches[b]));
  batches.clear();
  return parts;
}

uint64_t ScriptAll(const std::vector<SearchIndex>& parts, uint64_t* digest) {
  uint64_t bytes = 0;
  for (size_t p = 0; p < parts.size(); ++p) {
    const std::string script = parts[p].Script(g_part_plans[p]);
    bytes += script.size();
    if (digest != nullptr) {
      for (unsigned char c : script) *digest = (*digest ^ c) * 0x100000001B3ull;
    }
    benchmark::DoNotOptimize(script.data());
  }
  return bytes;
}

void Add(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<SearchIndex> batches = AddAll();
    state.PauseTiming();
    batches.clear();
    state.ResumeTiming();
  }
}

void Merge(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<SearchIndex> batches = AddAll();
    state.ResumeTiming();
    std::vector<SearchIndex> parts = MergeAll(std::move(batches));
    state.PauseTiming();
    parts.clear();
    state.ResumeTiming();
  }
}

void Script(benchmark::State& state) {
  const std::vector<SearchIndex> parts = MergeAll(AddAll());
  for (auto _ : state) benchmark::DoNotOptimize(ScriptAll(parts, nullptr));
}

void All(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ScriptAll(MergeAll(AddAll()), nullptr));
}

bool Load(const std::string& base) {
  platform::PosixFileSystem posix;
  companion::PlanFiles files;
  files.table = base + ".dbf";
  files.memo = base + ".dbt";
  companion::PlanParts all;
  const platform::Status s =
      companion::ReadEachPlan(posix, files, all, nullptr, [](const companion::PlanRecord& p) {
        const uint32_t n = static_cast<uint32_t>(g_plans.size());
        Texts& t = g_plans.emplace_back();
        t.in_part = n % SearchIndex::kPlansPerPart;
        t.pieces = {p.title, p.cls};
        for (const std::string& section : p.sections) t.pieces.push_back(section);
        if (t.in_part == 0) g_part_plans.emplace_back();
        // A plan's entry as the site writes it, near enough in size.
        g_part_plans.back().push_back("[" + companion::JsonString(p.title) + "," +
                                      companion::JsonString(p.cls) +
                                      ",\"01/02/2027\",\"plan/00/00000000.html\"]");
        return true;
      });
  if (!s.ok()) std::fprintf(stderr, "cannot read %s: %s\n", base.c_str(), s.ToString().c_str());
  return s.ok() && !g_plans.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const char* base = std::getenv("QB_BENCH_DATA");
  if (!Load(base != nullptr ? base : "/work/benchdata/plans10000")) return 1;
  using Run = void (*)(benchmark::State&);
  const std::pair<const char*, Run> runs[] = {
      {"add", Add}, {"merge", Merge}, {"script", Script}, {"all", All}};
  for (const auto& [name, run] : runs) {
    benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  uint64_t digest = 0xCBF29CE484222325ull;
  const uint64_t bytes = ScriptAll(MergeAll(AddAll()), &digest);
  std::printf("%zu plans, %zu parts, %llu script bytes, digest %016llx\n", g_plans.size(),
              g_part_plans.size(), static_cast<unsigned long long>(bytes),
              static_cast<unsigned long long>(digest));
  return 0;
}
