#include "utilities/plan_rebuild.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "platform/db/coding.h"
#include "platform/db/db_test_util.h"
#include "platform/db/file_swap.h"
#include "platform/db/memo.h"
#include "platform/db/table.h"

namespace utilities {
namespace {

namespace fs = std::filesystem;
using platform::Status;
using platform::Value;

// The posix file system with a count of every operation that changes a file; at operation
// `trigger` it either kills the process outright or fails that operation.
class TrippingFs : public platform::FileSystem {
 public:
  enum class Action { kCount, kKill, kFail };
  TrippingFs(Action action, int trigger) : action_(action), trigger_(trigger) {}
  int operations() const { return count_; }

  // True when this operation must fail.
  bool Step() {
    if (++count_ != trigger_) return false;
    if (action_ == Action::kKill) raise(SIGKILL);
    return action_ == Action::kFail;
  }

  class CountedFile : public platform::File {
   public:
    CountedFile(std::unique_ptr<platform::File> f, TrippingFs& fs) : f_(std::move(f)), fs_(fs) {}
    Status Read(uint64_t o, size_t n, char* d, size_t* got) override {
      return f_->Read(o, n, d, got);
    }
    Status Write(uint64_t o, std::string_view data) override {
      return fs_.Step() ? Status::IOError("disk full") : f_->Write(o, data);
    }
    Status Size(uint64_t* s) override { return f_->Size(s); }
    Status Truncate(uint64_t s) override {
      return fs_.Step() ? Status::IOError("truncate failed") : f_->Truncate(s);
    }
    Status Sync() override { return fs_.Step() ? Status::IOError("sync failed") : f_->Sync(); }

   private:
    std::unique_ptr<platform::File> f_;
    TrippingFs& fs_;
  };

  Status Open(const std::string& path, platform::OpenMode mode,
              std::unique_ptr<platform::File>* file) override {
    if (mode == platform::OpenMode::kCreate && Step()) return Status::IOError("cannot create");
    std::unique_ptr<platform::File> f;
    Status s = posix_.Open(path, mode, &f);
    if (s.ok()) *file = std::make_unique<CountedFile>(std::move(f), *this);
    return s;
  }
  bool Exists(const std::string& p) override { return posix_.Exists(p); }
  bool IsDirectory(const std::string& p) override { return posix_.IsDirectory(p); }
  Status Remove(const std::string& p) override {
    return Step() ? Status::IOError("cannot remove") : posix_.Remove(p);
  }
  Status SyncDirectory(const std::string& d) override {
    return Step() ? Status::IOError("cannot sync directory") : posix_.SyncDirectory(d);
  }
  Status List(const std::string& d, std::vector<std::string>* n) override {
    return posix_.List(d, n);
  }
  Status FreeBytes(const std::string& d, uint64_t* b) override { return posix_.FreeBytes(d, b); }

 protected:
  Status RenameEntry(const std::string& a, const std::string& b) override {
    return Step() ? Status::IOError("cannot rename") : posix_.Rename(a, b);
  }

 private:
  platform::PosixFileSystem posix_;
  Action action_;
  int trigger_;
  int count_ = 0;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qb_rebuild_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    paths_.table = (dir_ / "PLANS.dat").string();
    paths_.memo = (dir_ / "PLANS.dbt").string();
    paths_.work = (dir_ / "TEMP.DBF").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // `lessons.size()` plans; every section is written `edits` times (the earlier texts stay in
  // the memo file as garbage), every third plan is marked deleted, and section texts grow with
  // the plan so that they span one to several blocks.
  void MakeTable(const std::vector<int>& lessons, int edits) {
    ASSERT_TRUE(
        platform::Table::Create(posix_, paths_.table, paths_.memo, platform::PlanFields(), today_)
            .ok());
    std::unique_ptr<platform::Table> t;
    ASSERT_TRUE(platform::Table::Open(posix_, paths_.table, paths_.memo, true, &t).ok());
    for (size_t i = 0; i < lessons.size(); ++i) {
      std::string rec = t->BlankRecord();
      ASSERT_TRUE(
          t->Set(rec.data(), t->FieldIndex("TITLE"), Value{"Plan " + std::to_string(i)}).ok());
      ASSERT_TRUE(
          t->Set(rec.data(), t->FieldIndex("LESSON"), Value{static_cast<double>(lessons[i])}).ok());
      if (i % 3 == 2) rec[0] = platform::kDeletedFlag;
      for (int e = 0; e < edits; ++e) {
        for (int m = 0; m < 5; ++m) {
          std::string text = "plan " + std::to_string(i) + " section " + std::to_string(m) +
                             " edit " + std::to_string(e) + "\r\n" +
                             std::string(40 * ((i * 7 + static_cast<size_t>(m)) % 40), 'x');
          if (m == 4 && i % 4 == 0) text.clear();  // some sections stay empty
          ASSERT_TRUE(t->Set(rec.data(), t->FieldIndex("METHOD") + m, Value{text}).ok());
        }
      }
      ASSERT_TRUE(t->Append(rec.data()).ok());
    }
    ASSERT_TRUE(t->Sync().ok());
  }

  // Every plan as one string: mark, fixed fields and the five texts, in file order. Fails the
  // test when the files do not open or a memo does not read.
  std::vector<std::string> Plans() {
    std::vector<std::string> out;
    std::unique_ptr<platform::Table> t;
    Status s = platform::Table::Open(posix_, paths_.table, paths_.memo, false, &t);
    EXPECT_TRUE(s.ok()) << s.ToString();
    if (!s.ok()) return out;
    std::string rec(static_cast<size_t>(t->record_length()), ' ');
    for (uint32_t r = 1; r <= t->count(); ++r) {
      EXPECT_TRUE(t->Read(r, rec.data()).ok());
      std::string plan(1, rec[0]);
      for (size_t i = 0; i < t->fields().size(); ++i) {
        Value v;
        s = t->Get(rec.data(), static_cast<int>(i), &v);
        EXPECT_TRUE(s.ok()) << "record " << r << " field " << i << ": " << s.ToString();
        if (const std::string* text = std::get_if<std::string>(&v)) plan += "|" + *text;
        if (const double* d = std::get_if<double>(&v)) plan += "|" + std::to_string(*d);
      }
      out.push_back(plan);
    }
    return out;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // The memo file takes a new text after the rebuild (its header and size agree).
  void ExpectMemoFileTakesAppends() {
    std::unique_ptr<platform::MemoFile> m;
    ASSERT_TRUE(platform::MemoFile::Open(posix_, paths_.memo, true, &m).ok());
    uint32_t block = 0;
    EXPECT_TRUE(m->Append("one more", &block).ok());
    std::string text;
    EXPECT_TRUE(m->Read(block, &text).ok());
    EXPECT_EQ(text, "one more");
  }

  fs::path dir_;
  RebuildPaths paths_;
  platform::PosixFileSystem posix_;
  platform::Date today_ = *platform::Date::FromYmd(2024, 5, 6);
};

TEST_F(RebuildTest, CrunchKeepsOrderMarksAndTextsAndShrinksTheMemoFile) {
  std::vector<int> lessons(30);
  for (int i = 0; i < 30; ++i) lessons[static_cast<size_t>(i)] = 30 - i;
  MakeTable(lessons, 4);
  const std::vector<std::string> before = Plans();
  const auto memo_before = fs::file_size(paths_.memo);
  RebuildResult result;
  ASSERT_TRUE(RebuildPlanFiles(posix_, paths_, RebuildOrder::kPresent, today_, &result).ok());
  EXPECT_EQ(result.records, 30u);
  EXPECT_EQ(Plans(), before);
  EXPECT_LT(fs::file_size(paths_.memo) * 3, memo_before);  // four edits: about a quarter left
  EXPECT_FALSE(fs::exists(dir_ / "TEMP.DBF"));
  EXPECT_FALSE(fs::exists(dir_ / "TEMP.DBT"));
  EXPECT_FALSE(fs::exists(dir_ / "TEMP.DBF.$$$"));
  ExpectMemoFileTakesAppends();
}

TEST_F(RebuildTest, BuildForSpeedSortsOnLessonKeepingTheOrderOfEqualNumbers) {
  MakeTable({5, 1, 3, 1, 0, 5, 2}, 2);
  const std::vector<std::string> before = Plans();
  RebuildResult result;
  ASSERT_TRUE(RebuildPlanFiles(posix_, paths_, RebuildOrder::kLesson, today_, &result).ok());
  // Lessons 0, 1, 1, 2, 3, 5, 5: plans 4, 1, 3, 6, 2, 0, 5.
  const std::vector<std::string> after = Plans();
  ASSERT_EQ(after.size(), 7u);
  const size_t expected[] = {4, 1, 3, 6, 2, 0, 5};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(after[i], before[expected[i]]) << i;
  ExpectMemoFileTakesAppends();
}

TEST_F(RebuildTest, TextsSharedBetweenRecordsSurviveACopyLargerThanTheOldFile) {
  // Every record refers to the last record's (longest) texts: the compact copy holds them once
  // per record, more than the old file, so it cannot move down without overlapping itself.
  MakeTable({1, 2, 3, 4, 5, 6}, 1);
  {
    std::fstream f(paths_.table, std::ios::in | std::ios::out | std::ios::binary);
    std::string all = Slurp(paths_.table);
    std::unique_ptr<platform::Table> t;
    ASSERT_TRUE(platform::Table::Open(posix_, paths_.table, paths_.memo, false, &t).ok());
    const int len = t->record_length();
    const int first = t->fields()[static_cast<size_t>(t->FieldIndex("METHOD"))].offset;
    auto at = [&](uint32_t r) {
      return static_cast<size_t>(t->header_length()) + (r - 1) * static_cast<size_t>(len) +
             static_cast<size_t>(first);
    };
    const std::string refs = all.substr(at(t->count()), 50);
    for (uint32_t r = 1; r < t->count(); ++r) all.replace(at(r), 50, refs);
    f.write(all.data(), static_cast<std::streamsize>(all.size()));
  }
  const std::vector<std::string> before = Plans();
  RebuildResult result;
  ASSERT_TRUE(RebuildPlanFiles(posix_, paths_, RebuildOrder::kPresent, today_, &result).ok());
  EXPECT_EQ(Plans(), before);
  ExpectMemoFileTakesAppends();
}

// A failure at any step: before the first table is placed both files are as they were, byte
// for byte; after it the table in place holds every plan. No work table is left either way.
TEST_F(RebuildTest, AFailureAtAnyStepKeepsEveryPlan) {
  MakeTable({3, 2, 1, 2, 3, 1, 4, 4}, 3);
  const std::string table_bytes = Slurp(paths_.table), memo_bytes = Slurp(paths_.memo);
  const std::vector<std::string> before = Plans();
  for (RebuildOrder order : {RebuildOrder::kPresent, RebuildOrder::kLesson}) {
    TrippingFs counter(TrippingFs::Action::kCount, 0);
    RebuildResult result;
    // A run on a copy tells how many operations there are.
    fs::copy_file(paths_.table, dir_ / "COPY.dat");
    fs::copy_file(paths_.memo, dir_ / "COPY.dbt");
    RebuildPaths copy{(dir_ / "COPY.dat").string(), (dir_ / "COPY.dbt").string(), paths_.work};
    ASSERT_TRUE(RebuildPlanFiles(counter, copy, order, today_, &result).ok());
    fs::remove(dir_ / "COPY.dat");
    fs::remove(dir_ / "COPY.dbt");
    for (int n = 1; n <= counter.operations(); ++n) {
      SCOPED_TRACE("operation " + std::to_string(n));
      std::ofstream(paths_.table, std::ios::binary) << table_bytes;
      std::ofstream(paths_.memo, std::ios::binary) << memo_bytes;
      TrippingFs failing(TrippingFs::Action::kFail, n);
      Status s = RebuildPlanFiles(failing, paths_, order, today_, &result);
      if (s.ok()) continue;  // a failed clean-up of an already finished step
      // A reader sees the plans before the swap is finished; the next holder of the lock
      // finishes it.
      EXPECT_EQ(Sorted(Plans()), Sorted(before));
      ASSERT_TRUE(platform::FinishPendingSwap(posix_, paths_.table + ".SWP").ok());
      EXPECT_EQ(Sorted(Plans()), Sorted(before));
      if (Slurp(paths_.table) == table_bytes) {
        EXPECT_EQ(Slurp(paths_.memo), memo_bytes);
      }
      EXPECT_FALSE(fs::exists(dir_ / "TEMP.DBF"));
    }
  }
}

// Build For Speed and Crunch File in a child process killed at every operation that changes a
// file and at moments spread over the run: the plans are whole after every kill.
TEST_F(RebuildTest, KilledAtAnyMomentEveryPlanIsThereWithItsMemos) {
  MakeTable({9, 3, 7, 1, 8, 2, 6, 4, 5, 3, 7, 1, 0, 2, 9, 8, 6, 4}, 3);
  const std::string table_bytes = Slurp(paths_.table), memo_bytes = Slurp(paths_.memo);
  const std::vector<std::string> before = Sorted(Plans());
  std::mt19937 random(12345);
  int boundaries = 0, boundary_kills = 0, moment_kills = 0;
  int pending = 0;  // kills that left the swap journal for the next open to finish
  const fs::path journal = paths_.table + ".SWP";

  // Runs the rebuild in a child that is killed by `fs` or after `delay_us`; answers whether
  // the child was killed before it finished.
  auto run_child = [&](RebuildOrder order, TrippingFs::Action action, int trigger,
                       long delay_us) -> bool {
    std::ofstream(paths_.table, std::ios::binary | std::ios::trunc) << table_bytes;
    std::ofstream(paths_.memo, std::ios::binary | std::ios::trunc) << memo_bytes;
    pid_t pid = fork();
    if (pid == 0) {
      TrippingFs tripping(action, trigger);
      RebuildResult result;
      Status s = RebuildPlanFiles(tripping, paths_, order, today_, &result);
      _exit(s.ok() ? 0 : 1);
    }
    if (delay_us >= 0) {
      timespec ts{0, delay_us * 1000};
      nanosleep(&ts, nullptr);
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };

  for (RebuildOrder order : {RebuildOrder::kPresent, RebuildOrder::kLesson}) {
    TrippingFs counter(TrippingFs::Action::kCount, 0);
    std::ofstream(paths_.table, std::ios::binary | std::ios::trunc) << table_bytes;
    std::ofstream(paths_.memo, std::ios::binary | std::ios::trunc) << memo_bytes;
    RebuildResult result;
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    ASSERT_TRUE(RebuildPlanFiles(counter, paths_, order, today_, &result).ok());
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const long run_us =
        std::max<long>(1, (t1.tv_sec - t0.tv_sec) * 1000000 + (t1.tv_nsec - t0.tv_nsec) / 1000);
    // Every operation boundary, then random moments within the run (fork included).
    std::vector<std::pair<int, long>> points;
    for (int n = 1; n <= counter.operations(); ++n) points.push_back({n, -1});
    std::uniform_int_distribution<long> moment(0, 2 * run_us + 200);
    for (int i = 0; i < 30; ++i) points.push_back({0, moment(random)});
    for (auto [trigger, delay] : points) {
      SCOPED_TRACE("trigger " + std::to_string(trigger) + " delay " + std::to_string(delay));
      bool killed =
          run_child(order, delay < 0 ? TrippingFs::Action::kKill : TrippingFs::Action::kCount,
                    trigger, delay);
      (delay < 0 ? boundary_kills : moment_kills) += killed ? 1 : 0;
      boundaries += delay < 0 ? 1 : 0;
      pending += fs::exists(journal) ? 1 : 0;
      EXPECT_EQ(Sorted(Plans()), before);
      // The next holder of the lock (here the next rebuild's first step) finishes the swap.
      ASSERT_TRUE(platform::FinishPendingSwap(posix_, journal.string()).ok());
      EXPECT_EQ(Sorted(Plans()), before);
      EXPECT_FALSE(fs::exists(journal));
      // The next rebuild starts from whatever the kill left.
      fs::remove(paths_.work);
    }
  }
  // Every operation boundary kills; of the moments, many land before the run ends.
  EXPECT_EQ(boundary_kills, boundaries);
  EXPECT_GE(moment_kills, 10);
  // Killed after the journal was in place and before, between and after the renames it lists.
  EXPECT_GE(pending, 6);
}

}  // namespace
}  // namespace utilities
