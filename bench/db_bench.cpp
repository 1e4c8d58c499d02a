// db_bench: the table engine on a plan table made by gen_plans.py, side by side in the same run
// with sqlite3 doing the same work on the same rows (a table of the six header fields, used
// through prepared statements in this process), and with the physical limit of each operation
// (reading the table file once; copying the table, or table and memo, files).
//
// QB_BENCH_DATA names the data set's base (BASE.dbf, BASE.dbt, BASE.csv); scratch files go
// beside it. Each measurement runs in a child process, so its time and its peak memory
// (counter rss_mb) are its own; the fastest of QB_BENCH_REPEAT measurements is reported. Runs
// are named <operation>/<side>; pick them with
// --benchmark_filter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/db/filters.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_system.h"

namespace {

using namespace platform;

std::string g_base;  // full path without extension
std::string g_dir;   // its directory
std::string g_name;  // its file name

class Timer {
 public:
  void Start() { start_ = std::chrono::steady_clock::now(); }
  void Stop() {
    seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  double seconds() const { return seconds_; }

 private:
  std::chrono::steady_clock::time_point start_;
  double seconds_ = 0;
};

struct Outcome {
  double seconds = 0;
  double rss_mb = 0;
  long value = 0;
  int ok = 0;
};

// Runs `work` in a child process; the child times the part it marks and reports its peak RSS.
Outcome InChild(const std::function<long(Timer&)>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Timer t;
    long value = work(t);
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    Outcome o{t.seconds(), ru.ru_maxrss / 1024.0, value, 1};
    if (write(fds[1], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Outcome o;
  if (read(fds[0], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) o.ok = 0;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return o;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "db_bench: %s failed\n", what);
    std::_Exit(2);
  }
}

// The engine on drive C = the data directory; any failure ends the run.
struct Engine {
  Engine()
      : drives(fs, g_dir, [](const std::string&) { return std::optional<std::string>(); }),
        db(fs, clock, drives, hooks) {
    for (FailureKind k : {FailureKind::kExpr, FailureKind::kUndef, FailureKind::kMisc,
                          FailureKind::kDb, FailureKind::kOpen, FailureKind::kPrint}) {
      hooks.Install(k, [](const Failure& f) -> bool {
        std::fprintf(stderr, "db_bench: engine failure: %s\n", f.info.c_str());
        std::_Exit(2);
      });
    }
  }
  PosixFileSystem fs;
  SystemClock clock;
  Drives drives;
  FailureHooks hooks;
  WorkAreas db;
};

void Run(const std::string& sql, sqlite3* db) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "db_bench: sqlite: %s: %s\n", sql.c_str(), err ? err : "");
    std::_Exit(2);
  }
}

std::string SqlitePath() { return g_base + ".sqlite"; }

// Builds BASE.sqlite from BASE.csv once: the six header fields of every plan.
void EnsureSqlite() {
  if (access(SqlitePath().c_str(), R_OK) == 0) return;
  std::string tmp = SqlitePath() + ".tmp";
  std::remove(tmp.c_str());
  sqlite3* db = nullptr;
  Check(sqlite3_open(tmp.c_str(), &db) == SQLITE_OK, "sqlite open");
  Run("CREATE TABLE plans(title TEXT, class TEXT, start TEXT, end TEXT, dates INTEGER, "
      "lesson INTEGER)",
      db);
  Run("BEGIN", db);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO plans VALUES(?,?,?,?,?,?)", -1, &ins, nullptr);
  std::ifstream csv(g_base + ".csv");
  std::string line;
  std::getline(csv, line);  // the header line
  while (std::getline(csv, line)) {
    std::vector<std::string> cols;
    std::string cur;
    bool quoted = false;
    for (char c : line) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        cols.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    cols.push_back(cur);
    if (cols.size() != 6) continue;
    for (int i = 0; i < 4; ++i)
      sqlite3_bind_text(ins, i + 1, cols[i].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 5, std::atoi(cols[4].c_str()));
    sqlite3_bind_int(ins, 6, std::atoi(cols[5].c_str()));
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Run("COMMIT", db);
  sqlite3_close(db);
  std::rename(tmp.c_str(), SqlitePath().c_str());
}

long ReadFileOnce(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  std::vector<char> buf(1 << 20);
  long total = 0;
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) total += n;
  close(fd);
  return total;
}

long CopyFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(1 << 20);
  long total = 0;
  ssize_t n;
  while ((n = read(in, buf.data(), buf.size())) > 0) {
    if (write(out, buf.data(), static_cast<size_t>(n)) != n) break;
    total += n;
  }
  fdatasync(out);  // the engine's rewrites are durable before they are renamed in
  close(in);
  close(out);
  return total;
}

std::vector<int> Lessons() {
  std::mt19937 rng(42);
  std::vector<int> out(10000);
  for (int& l : out) l = static_cast<int>(rng() % 10000);
  return out;
}

void Report(benchmark::State& state, const Outcome& o) {
  for (auto _ : state) state.SetIterationTime(o.seconds);
  state.counters["rss_mb"] = o.rss_mb;
  state.counters["value"] = static_cast<double>(o.value);
  if (!o.ok) state.SkipWithError("measurement failed");
}

using Work = std::function<long(Timer&)>;

// Each run is measured QB_BENCH_REPEAT times (default 3); the figure is the fastest, the
// memory the largest.
void Register(const std::string& name, Work work) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [work](benchmark::State& state) {
                                 const char* env = std::getenv("QB_BENCH_REPEAT");
                                 int repeat = env != nullptr ? std::max(1, std::atoi(env)) : 3;
                                 Outcome best;
                                 for (int i = 0; i < repeat; ++i) {
                                   Outcome o = InChild(work);
                                   if (!o.ok) {
                                     best = o;
                                     break;
                                   }
                                   double rss = std::max(best.rss_mb, o.rss_mb);
                                   if (i == 0 || o.seconds < best.seconds) best = o;
                                   best.rss_mb = rss;
                                 }
                                 Report(state, best);
                               })
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

void RegisterAll() {
  const std::string table = g_name + ".dbf";
  const std::string table_path = g_base + ".dbf";
  const std::string memo_path = g_base + ".dbt";

  // A full scan counting plans whose upper-cased title contains "ABC".
  Register("scan_title_contains/engine", [table](Timer& t) -> long {
    Engine e;
    e.db.Use(table);
    t.Start();
    e.db.SetFilter(FieldContains("TITLE", "abc"));
    long n = e.db.Count();
    t.Stop();
    return n;
  });
  Register("scan_title_contains/sqlite", [](Timer& t) -> long {
    sqlite3* db = nullptr;
    sqlite3_open(SqlitePath().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM plans WHERE upper(title) LIKE '%ABC%'", -1, &st,
                       nullptr);
    t.Start();
    sqlite3_step(st);
    long n = sqlite3_column_int64(st, 0);
    t.Stop();
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  });
  Register("read_table_file/physical", [table_path](Timer& t) -> long {
    t.Start();
    long n = ReadFileOnce(table_path);
    t.Stop();
    return n;
  });

  // Index builds on a character, a date and a numeric field.
  for (const char* field : {"TITLE", "START", "LESSON"}) {
    std::string f = field;
    Register("index_" + f + "/engine", [table, f](Timer& t) -> long {
      Engine e;
      e.db.Use(table);
      t.Start();
      e.db.IndexOn(f, "QBBENCH");
      e.db.FlushAll();
      t.Stop();
      long n = e.db.RecCount();
      e.db.CloseAll();
      e.db.EraseFile("QBBENCH.NTX");
      return n;
    });
    Register("index_" + f + "/sqlite", [f](Timer& t) -> long {
      sqlite3* db = nullptr;
      sqlite3_open(SqlitePath().c_str(), &db);
      Run("DROP INDEX IF EXISTS qbbench", db);
      t.Start();
      Run("CREATE INDEX qbbench ON plans(" + f + ")", db);
      t.Stop();
      Run("DROP INDEX qbbench", db);
      sqlite3_close(db);
      return 0;
    });
  }

  // 10,000 seeks by lesson number, each landing on its first plan.
  // A lookup that finds nothing: the filter over every plan, in index order and in file order.
  for (const auto& [name, field, filter] :
       {std::tuple<const char*, const char*, Filter>{"lookup_title_nomatch", "TITLE",
                                                     FieldContains("TITLE", "qqzzqq")},
        {"select_date_nomatch", "START", DateWithin("START", "END", Date::FromDtos("18000101"))}}) {
    Register(std::string(name) + "/index_order", [table, field, filter](Timer& t) -> long {
      Engine e;
      e.db.Use(table);
      e.db.IndexOn(field, "QBWALK");
      t.Start();
      e.db.SetFilter(filter);
      e.db.GoTop();
      long n = e.db.Eof() ? 0 : 1;
      t.Stop();
      e.db.CloseAll();
      e.db.EraseFile("QBWALK.NTX");
      return n;
    });
    Register(std::string(name) + "/file_order", [table, filter](Timer& t) -> long {
      Engine e;
      e.db.Use(table);
      t.Start();
      e.db.SetFilter(filter);
      e.db.GoTop();
      long n = e.db.Eof() ? 0 : 1;
      t.Stop();
      return n;
    });
  }
  Register("seek_lesson_10000/engine", [table](Timer& t) -> long {
    Engine e;
    e.db.Use(table);
    e.db.IndexOn("LESSON", "QBSEEK");
    std::vector<int> lessons = Lessons();
    long found = 0;
    t.Start();
    for (int l : lessons) found += e.db.Seek(static_cast<double>(l)) ? 1 : 0;
    t.Stop();
    e.db.CloseAll();
    e.db.EraseFile("QBSEEK.NTX");
    return found;
  });
  Register("seek_lesson_10000/sqlite", [](Timer& t) -> long {
    sqlite3* db = nullptr;
    sqlite3_open(SqlitePath().c_str(), &db);
    Run("CREATE INDEX IF NOT EXISTS qbseek ON plans(lesson)", db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, title FROM plans WHERE lesson = ? LIMIT 1", -1, &st,
                       nullptr);
    std::vector<int> lessons = Lessons();
    long found = 0;
    t.Start();
    for (int l : lessons) {
      sqlite3_bind_int(st, 1, l);
      if (sqlite3_step(st) == SQLITE_ROW) ++found;
      sqlite3_reset(st);
    }
    t.Stop();
    sqlite3_finalize(st);
    Run("DROP INDEX qbseek", db);
    sqlite3_close(db);
    return found;
  });

  // Pack after marking every hundredth record deleted.
  Register("pack_1pct/engine", [table_path, memo_path](Timer& t) -> long {
    std::string scratch = g_dir + "/QBPACK.DBF", scratch_memo = g_dir + "/QBPACK.DBT";
    CopyFile(table_path, scratch);
    std::remove(scratch_memo.c_str());
    Check(symlink(memo_path.c_str(), scratch_memo.c_str()) == 0,
          "memo link");  // pack leaves it alone
    Engine e;
    e.db.Use("QBPACK.DBF");
    for (uint32_t r = 100; r <= e.db.RecCount(); r += 100) {
      e.db.Goto(r);
      e.db.Delete();
    }
    e.db.FlushAll();
    t.Start();
    e.db.Pack();
    t.Stop();
    long n = e.db.RecCount();
    e.db.CloseAll();
    std::remove(scratch.c_str());
    std::remove(scratch_memo.c_str());
    return n;
  });
  Register("pack_1pct/sqlite", [](Timer& t) -> long {
    std::string scratch = g_dir + "/qbpack.sqlite";
    CopyFile(SqlitePath(), scratch);
    sqlite3* db = nullptr;
    sqlite3_open(scratch.c_str(), &db);
    Run("DELETE FROM plans WHERE rowid % 100 = 0", db);
    t.Start();
    Run("VACUUM", db);
    t.Stop();
    sqlite3_close(db);
    std::remove(scratch.c_str());
    return 0;
  });
  Register("copy_table_file/physical", [table_path](Timer& t) -> long {
    std::string scratch = g_dir + "/QBCOPY.DBF";
    t.Start();
    long n = CopyFile(table_path, scratch);
    t.Stop();
    std::remove(scratch.c_str());
    return n;
  });

  // A copy sorted on LESSON with every memo written anew.
  Register("copy_sorted_lesson/engine", [table](Timer& t) -> long {
    Engine e;
    e.db.Use(table);
    t.Start();
    e.db.CopyTo("QBSORTED.DBF", "LESSON");
    t.Stop();
    e.db.CloseAll();
    e.db.EraseFile("QBSORTED.DBF");
    e.db.EraseFile("QBSORTED.DBT");
    return 0;
  });
  Register("copy_sorted_lesson/sqlite", [](Timer& t) -> long {
    sqlite3* db = nullptr;
    sqlite3_open(SqlitePath().c_str(), &db);
    Run("DROP TABLE IF EXISTS qbsorted", db);
    t.Start();
    Run("CREATE TABLE qbsorted AS SELECT * FROM plans ORDER BY lesson", db);
    t.Stop();
    Run("DROP TABLE qbsorted", db);
    Run("VACUUM", db);
    sqlite3_close(db);
    return 0;
  });
  Register("copy_table_and_memo_files/physical", [table_path, memo_path](Timer& t) -> long {
    std::string a = g_dir + "/QBCOPY.DBF", b = g_dir + "/QBCOPY.DBT";
    t.Start();
    long n = CopyFile(table_path, a) + CopyFile(memo_path, b);
    t.Stop();
    std::remove(a.c_str());
    std::remove(b.c_str());
    return n;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const char* base = std::getenv("QB_BENCH_DATA");
  if (base == nullptr) {
    std::fprintf(stderr, "db_bench: set QB_BENCH_DATA to the data set's base name\n");
    return 2;
  }
  g_base = base;
  size_t slash = g_base.rfind('/');
  g_dir = slash == std::string::npos ? "." : g_base.substr(0, slash);
  g_name = g_base.substr(slash == std::string::npos ? 0 : slash + 1);
  EnsureSqlite();
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
