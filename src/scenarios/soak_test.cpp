// The whole program driven by long random key sequences over plan tables of several sizes.
// After every run the files must be sound: tables open, every index passes the structural
// check and holds exactly the visible records, the plan count agrees with the plans, and no
// rebuild leaves a work file behind. A key that takes too long is a hang.
//
// QB_SOAK_SECONDS sets the time to spend (default 30); QB_SOAK_SEED the first seed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/db/ntx_check.h"
#include "platform/db/table.h"
#include "platform/db/work_areas.h"
#include "platform/dos/drives.h"
#include "program/program_test_fixture.h"

namespace scenarios {
namespace {

namespace fs = std::filesystem;
using program::ProgramTest;

using platform::KeyEvent;
using platform::KeyId;
using platform::Value;

#if defined(__SANITIZE_ADDRESS__)
// An AddressSanitizer build runs much slower, so it gets a longer limit before silence counts as a
// hang.
constexpr double kHangSeconds = 10.0;
#else
constexpr double kHangSeconds = 2.0;
#endif

// An unset or empty variable gives the fallback. Text that is not a number becomes 0 through atoi,
// and a budget of 0 seconds means no run at all.
int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// Keys weighted towards what the screens use.
class KeyMaker {
 public:
  // The seed alone fixes the sequence, so a reported seed gives the same keys again, as long as
  // the standard library is the same: uniform_int_distribution may differ between libraries.
  explicit KeyMaker(uint32_t seed) : rng_(seed) {}

  // Queues `count` picks, which are more than `count` keys since a word is several. One roll of 0
  // to 99 is tested against rising bounds, so a branch's share is its bound less the one before: a
  // roll of 40 passes 24 and 38, falls under 47 and gives Esc, whose share is 9 in 100.
  void Queue(platform::ScriptedTerminal& t, int count) {
    static const char kLetters[] = "acelfuyYnNcCdtlrgsmwzxpbiADTL0123456789 ";
    static const char* kWords[] = {"Fractions", "math", "Grade 5",        "poems", "12", "7",
                                   "010527",    "a",    "Ratio of parts", "\r",    "z",  "upgrade"};
    for (int i = 0; i < count; ++i) {
      int r = Pick(100);
      if (r < 24) {
        // The -1 leaves out the string's closing NUL. Letters listed twice, such as c and l, come
        // up twice as often.
        t.Type(std::string(1, kLetters[Pick(sizeof kLetters - 1)]));
      } else if (r < 38) {
        t.Keys({KeyId::kEnter});
      } else if (r < 47) {
        t.Keys({KeyId::kEsc});
      } else if (r < 61) {
        static const KeyId kMoves[] = {KeyId::kUp, KeyId::kDown, KeyId::kLeft, KeyId::kRight};
        t.Keys({kMoves[Pick(4)]});
      } else if (r < 66) {
        t.Keys({KeyId::kPgDn});
      } else if (r < 70) {
        t.Keys({KeyId::kPgUp});
      } else if (r < 76) {
        t.Key(KeyEvent::Function(1 + Pick(10)));
      } else if (r < 79) {
        t.Key(KeyEvent::Alt('W'));
      } else if (r < 81) {
        t.Keys({Pick(2) ? KeyId::kHome : KeyId::kEnd});
      } else if (r < 83) {
        t.Key(KeyEvent::Ctrl("YTBNW"[Pick(5)]));
      } else {
        t.Type(kWords[Pick(sizeof kWords / sizeof kWords[0])]);
      }
    }
  }

 private:
  // Gives 0 to n - 1, as both ends of the distribution are inclusive; n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::mt19937 rng_;
};

class SoakTest : public ProgramTest {
 protected:
  void SetUp() override {
    // The shell and the printer of a soak run go nowhere.
    setenv("SHELL", "/bin/true", 1);
    ProgramTest::SetUp();
    // The output lies in the program directory, so it is cleared with it at the next cycle.
    setenv("QUILLBINDER_PRINTER", (dir_ / "printer.out").c_str(), 1);
  }

  // Fills the table through the engine with its index open, so the index grows with the records.
  // Classes alternate and lessons repeat after 40: plan 41 is Maths, lesson 1.
  void MakePlans(int n) {
    CompleteSettings();
    platform::WorkAreas& db = rt().db();
    db.Select(1);
    db.Use("C:PLANS.dat", {"C:PLANS"});
    for (int i = 0; i < n; ++i) {
      db.Append();
      db.Replace("TITLE", Value{"Plan " + std::to_string(i)});
      db.Replace("CLASS", Value{std::string(i % 2 ? "Maths" : "English")});
      db.Replace("LESSON", Value{static_cast<double>(i % 40)});
      db.Replace("METHOD", Value{std::string("Some words of method ") + std::to_string(i)});
    }
    db.Close();
    // Appending directly bypasses the program's own counting, so the count is set here to match.
    SetSetting("FET", Value{static_cast<double>(n)});
  }

  // `live` leaves out records marked deleted and `total` includes them. When `known` stays false
  // the table figures are only defaults and must not be compared.
  struct Counts {
    bool known = false;  // the settings name a plan table on drive C that exists
    std::string table;
    double fet = 0;
    uint32_t live = 0, total = 0;
  };

  // The checks after a run; failures are reported with `label`. Returns what it counted.
  Counts CheckFiles(const std::string& label) {
    // ASSERT macros return from the function they stand in and need it to be void, so the checks
    // live in CheckFilesInto and this wrapper hands back whatever it had filled in.
    Counts counts;
    CheckFilesInto(label, &counts);
    return counts;
  }

  void CheckFilesInto(const std::string& label, Counts* counts) {
    EXPECT_FALSE(fs::exists(dir_ / "TEMP.DBF")) << label;
    EXPECT_FALSE(fs::exists(dir_ / "TEMP.DBT")) << label;
    NewRun();
    platform::WorkAreas& db = rt().db();
    std::string failure;
    for (auto kind : {platform::FailureKind::kExpr, platform::FailureKind::kUndef,
                      platform::FailureKind::kMisc, platform::FailureKind::kDb,
                      platform::FailureKind::kOpen, platform::FailureKind::kPrint}) {
      // The handlers hold a reference to the local `failure`, so a new run must replace this
      // runtime before the engine is used again after the return.
      rt().failures().Install(kind, [&failure](const platform::Failure& f) {
        failure = f.info + " " + (f.extra.empty() ? "" : f.extra[0]);
        return false;
      });
    }
    db.Select(2);
    ASSERT_TRUE(db.Use("COLOUR.SET")) << label << ": " << failure;
    std::string drive = std::get<std::string>(db.Get("DAT"));
    std::string name = frame_trim(std::get<std::string>(db.Get("FN")));
    double fet = std::get<double>(db.Get("FET"));
    counts->fet = fet;
    // Random keys may have changed the drive or the table's name, which is no failure; `known`
    // stays false and the caller skips its comparison.
    if (drive != "C" || name.empty() || !db.FileExists("C:" + name + ".dat")) return;
    db.Select(1);
    ASSERT_TRUE(db.Use("C:" + name + ".dat")) << label << ": " << failure;
    uint32_t total = db.RecCount();
    uint32_t live = 0;
    // Goes by record number with no index open and before deleted records are hidden, so this
    // count is independent of the index it is compared with below.
    for (uint32_t r = 1; r <= total; ++r) {
      db.Goto(r);
      if (!db.Deleted()) ++live;
    }
    counts->known = true;
    counts->table = name;
    counts->live = live;
    counts->total = total;
    if (!db.FileExists("C:" + name + ".NTX")) return;
    ASSERT_TRUE(db.Use("C:" + name + ".dat", {"C:" + name})) << label << ": " << failure;
    db.SetHideDeleted(true);
    uint32_t visible = 0;
    for (db.GoTop(); !db.Eof(); db.Skip(1)) ++visible;
    // A live record missing from the index makes `visible` too small, and one entered twice makes
    // it too large.
    EXPECT_EQ(visible, live) << label << ": the index does not hold exactly the visible plans";
    db.CloseAll();
    std::string table_path, index_path;
    // Table::Open and CheckIndexFile get resolved paths, not names with a drive letter as the work
    // areas do.
    ASSERT_TRUE(rt().drives().Resolve("C:" + name + ".dat", &table_path).ok());
    ASSERT_TRUE(rt().drives().Resolve("C:" + name + ".NTX", &index_path).ok());
    std::unique_ptr<platform::Table> table;
    std::string memo_path;
    ASSERT_TRUE(rt().drives().Resolve("C:" + name + ".dbt", &memo_path).ok());
    ASSERT_TRUE(platform::Table::Open(rt().fs(), table_path, memo_path, false, &table).ok())
        << label;
    platform::IndexCheckResult result;
    platform::Status s =
        platform::CheckIndexFile(rt().fs(), index_path, table.get(), false, &result);
    EXPECT_TRUE(s.ok()) << label << ": " << s.ToString();
  }

  // Drops trailing blanks only; a field of nothing but blanks becomes empty, which the caller
  // takes as no table named.
  static std::string frame_trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

// Each cycle starts from a fresh directory and makes up to three runs on it, each continuing with
// the files the last one left.
TEST_F(SoakTest, RandomKeysNeverCrashHangOrDamageTheFiles) {
  const double budget = EnvInt("QB_SOAK_SECONDS", 30);
  uint32_t seed = static_cast<uint32_t>(EnvInt("QB_SOAK_SEED", 1));
  const int sizes[] = {0, 1, 31, 500};
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::atomic<bool> running{true};
  std::atomic<platform::ScriptedTerminal*> watched{nullptr};
  std::atomic<uint32_t> current_seed{0};
  // Looks every 100 ms whether the watched terminal has read another event. The clock restarts on
  // progress and while no run is watched.
  std::thread watchdog([&] {
    uint64_t last = 0;
    auto since = std::chrono::steady_clock::now();
    while (running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      platform::ScriptedTerminal* t = watched.load();
      uint64_t now = t ? t->events_read() : 0;
      if (now != last || !t) {
        last = now;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count() >
                 kHangSeconds) {
        std::fprintf(stderr, "soak: no key read for %.0f s (seed %u): a hang\n", kHangSeconds,
                     current_seed.load());
        // A hung RunProgram cannot be stopped from another thread, so the whole process ends,
        // after the seed is printed.
        std::abort();
      }
    }
  });
  int runs = 0;
  uint64_t keys_read = 0;
  for (int cycle = 0; elapsed() < budget; ++cycle) {
    int plans = sizes[cycle % 4];
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& e : fs::directory_iterator(QB_SHARE_DIR))
      fs::copy(e.path(), dir_ / e.path().filename());
    NewRun();
    MakePlans(plans);
    Counts before = CheckFiles("start, " + std::to_string(plans) + " plans");
    // Seeds run on across cycles: from 1, seed 5 is the second run over the one-plan table.
    // Starting again with QB_SOAK_SEED=5 replays those keys over an empty table instead, so the
    // label names the table size too.
    for (int run = 0; run < 3 && elapsed() < budget; ++run, ++seed, ++runs) {
      NewRun();
      current_seed = seed;
      KeyMaker keys(seed);
      keys.Queue(term(), 600);
      // Switched on before the run because Showed is asked only afterwards, when the messages may
      // have left the screen.
      term().KeepHistory(true);
      watched = &term();
      RunProgram();  // ends by itself or when the keys run out; any other exception fails
      // Cleared at once, so the time spent checking files is not taken for a hang.
      watched = nullptr;
      keys_read += term().events_read();
      bool rebuilt =
          term().Showed("This May Take Up To 10 Minutes") || term().Showed("Crunching File!");
      std::string label = "seed " + std::to_string(seed) + ", " + std::to_string(plans) + " plans";
      Counts after = CheckFiles(label);
      // Adding and erasing move the count with the plans (one new plan may still be on its
      // form when the keys ran out); a rebuild sets it from the records, marked ones included.
      if (!rebuilt && before.known && after.known && before.table == after.table) {
        // The cast comes first because the counts are unsigned: 30 less 31 would wrap round
        // instead of giving -1.
        double plans_delta = static_cast<double>(after.live) - before.live;
        double count_delta = after.fet - before.fet;
        // Going from 31 to 33 live plans, the count may have moved by 2, or by 1 with the last
        // plan still on its form.
        EXPECT_TRUE(count_delta == plans_delta || count_delta == plans_delta - 1)
            << label << ": the count moved by " << count_delta << ", the plans by " << plans_delta;
      }
      before = after;
      // Later runs would start from files already found bad, so the first failure ends both loops.
      if (HasFailure()) break;
    }
    if (HasFailure()) break;
  }
  // Without this the join would wait for ever. An ASSERT in this body would return past both
  // lines, and destroying a thread not yet joined ends the process.
  running = false;
  watchdog.join();
  std::printf("soak: %d runs, %llu keys in %.0f s\n", runs,
              static_cast<unsigned long long>(keys_read), elapsed());
}

}  // namespace
}  // namespace scenarios
