// Test helpers for the companion: a program directory with the shipped files and a plan table
// PLANS on drive C, plans written through the engine, runs of the command line, and small
// byte-poking helpers for damaging files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "companion/files/plan_files.h"
#include "platform/base/failure.h"
#include "platform/db/table.h"
#include "platform/db/work_areas.h"
#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_system.h"
#include "platform/testing/scripted_runtime.h"
#include "program/quillbnd.h"

namespace companion {

namespace fs = std::filesystem;

// What the shell command `line` prints on its standard output (empty when it cannot start).
inline std::string CommandOutput(const std::string& line) {
  std::string out;
  FILE* p = popen(line.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct TestPlan {
  std::string title, cls;
  std::string start, end;  // stored form "CCYYMMDD", empty for blank
  std::optional<double> dates, lesson;
  std::array<std::string, 5> sections;  // stored bytes
  bool deleted = false;
};

// A plan as the table holds it: the raw bytes of the fixed fields and the memo texts.
struct StoredPlan {
  std::string fixed;  // the record without its memo references
  std::array<std::string, 5> sections;
  bool deleted = false;
  bool operator==(const StoredPlan&) const = default;
};

inline const char* const kSections[5] = {"METHOD", "GOALS", "OUTCOMES", "MATERIALS", "EVALUATION"};

struct RunResult {
  int exit = -1;
  std::string out, err;
};

class CompanionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeDir("prog");
    MakeProgramDir(dir_);
  }
  void TearDown() override {
    for (const fs::path& d : dirs_) fs::remove_all(d);
  }

  fs::path MakeDir(const std::string& what) {
    fs::path d = fs::temp_directory_path() /
                 ("qb_comp_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + what);
    fs::remove_all(d);
    fs::create_directories(d);
    dirs_.push_back(d);
    return d;
  }

  // The shipped files, the data drive set to C and an empty plan table PLANS indexed on `key`.
  void MakeProgramDir(const fs::path& dir, const std::string& key = "TITLE") {
    for (const auto& e : fs::directory_iterator(QB_SHARE_DIR)) {
      fs::copy(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
    }
    WithEngine(dir, [&](platform::WorkAreas& db) {
      db.Use("COLOUR.SET");
      db.Replace("DAT", platform::Value{std::string("C")});
      db.Use("NEWUSER.DAT");
      db.CopyTo("C:PLANS.dat");
      db.Use("C:PLANS.dat");
      db.Zap();
      db.IndexOn(key, "C:PLANS");
    });
  }

  // Runs `body` on the engine over `dir`; any failure it raises fails the test.
  template <typename Body>
  void WithEngine(const fs::path& dir, Body body) {
    platform::PosixFileSystem pfs;
    platform::ManualClock clock(platform::Date::FromDtos("20261221"));
    platform::Drives drives(pfs, dir.string(),
                            [](const std::string&) { return std::optional<std::string>(); });
    platform::FailureHooks hooks;
    for (auto k : {platform::FailureKind::kExpr, platform::FailureKind::kUndef,
                   platform::FailureKind::kMisc, platform::FailureKind::kDb,
                   platform::FailureKind::kOpen, platform::FailureKind::kPrint}) {
      hooks.Install(k, [](const platform::Failure& f) {
        ADD_FAILURE() << "engine failure: " << f.info;
        return false;
      });
    }
    platform::WorkAreas db(pfs, clock, drives, hooks);
    db.Select(1);
    body(db);
    db.CloseAll();
  }

  void AddPlans(const std::vector<TestPlan>& plans, const fs::path& dir = {}) {
    WithEngine(dir.empty() ? dir_ : dir, [&](platform::WorkAreas& db) {
      db.Use("C:PLANS.dat", {"C:PLANS"});
      for (const TestPlan& p : plans) {
        db.Append();
        db.Replace("TITLE", platform::Value{p.title});
        db.Replace("CLASS", platform::Value{p.cls});
        if (!p.start.empty())
          db.Replace("START", platform::Value{platform::Date::FromDtos(p.start)});
        if (!p.end.empty()) db.Replace("END", platform::Value{platform::Date::FromDtos(p.end)});
        if (p.dates) db.Replace("DATES", platform::Value{*p.dates});
        if (p.lesson) db.Replace("LESSON", platform::Value{*p.lesson});
        for (int i = 0; i < 5; ++i) {
          if (!p.sections[i].empty()) db.Replace(kSections[i], platform::Value{p.sections[i]});
        }
        if (p.deleted) db.Delete();
      }
    });
  }

  // The plans in record order as stored.
  std::vector<StoredPlan> StoredPlans(const fs::path& dir = {}) {
    const fs::path d = dir.empty() ? dir_ : dir;
    platform::PosixFileSystem pfs;
    std::unique_ptr<platform::Table> t;
    std::vector<StoredPlan> out;
    platform::Status s = platform::Table::Open(pfs, (d / "PLANS.DAT").string(),
                                               (d / "PLANS.DBT").string(), false, &t);
    EXPECT_TRUE(s.ok()) << s.ToString();
    if (!s.ok()) return out;
    std::string rec(static_cast<size_t>(t->record_length()), ' ');
    for (uint32_t r = 1; r <= t->count(); ++r) {
      EXPECT_TRUE(t->Read(r, rec.data()).ok());
      StoredPlan p;
      p.deleted = rec[0] == '*';
      for (const char* name : {"TITLE", "CLASS", "START", "END", "DATES", "LESSON"}) {
        const platform::FieldDesc& f = t->fields()[static_cast<size_t>(t->FieldIndex(name))];
        p.fixed += rec.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.length));
      }
      for (int i = 0; i < 5; ++i) {
        platform::Value v;
        EXPECT_TRUE(t->Get(rec.data(), t->FieldIndex(kSections[i]), &v).ok());
        p.sections[i] = std::get<std::string>(v);
      }
      out.push_back(p);
    }
    return out;
  }

  double PlanCount(const fs::path& dir = {}) {
    double fet = -1;
    WithEngine(dir.empty() ? dir_ : dir, [&](platform::WorkAreas& db) {
      db.Use("COLOUR.SET");
      fet = std::get<double>(db.Get("FET"));
    });
    return fet;
  }
  void SetPlanCount(double fet) {
    WithEngine(dir_, [&](platform::WorkAreas& db) {
      db.Use("COLOUR.SET");
      db.Replace("FET", platform::Value{fet});
    });
  }

  RunResult Run(const std::vector<std::string>& args, const fs::path& dir = {},
                const std::string& input = "") {
    Environment env;
    env.start_dir = (dir.empty() ? dir_ : dir).string();
    env.share_dir = QB_SHARE_DIR;
    env.env = [](const std::string&) { return std::optional<std::string>(); };
    std::ostringstream out, err;
    std::istringstream in(input);
    RunResult r;
    r.exit = RunCompanion(args, env, out, err, in);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  // The program's set-up on `dir` (dir_ when empty), without environment variables.
  platform::FileSetup ProgramSetup(const fs::path& dir = {}) const {
    platform::FileSetup files;
    files.start_dir = (dir.empty() ? dir_ : dir).string();
    files.env = [](const std::string&) { return std::optional<std::string>(); };
    return files;
  }
  // Runs the program through its script: true when it came to its end, false when the script
  // ran out first.
  static bool RunsToEnd(platform::ScriptedRuntime& run) {
    try {
      program::QUILLBND(*run.rt);
    } catch (const platform::ProgramEnd&) {
      return true;
    } catch (const platform::ScriptExhausted&) {
    }
    return false;
  }

  // Byte-poking helpers.
  std::string ReadFile(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void WriteFile(const fs::path& p, const std::string& bytes) const {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  void SetBytes(const fs::path& p, size_t offset, const std::string& bytes) const {
    std::string b = ReadFile(p);
    b.replace(offset, bytes.size(), bytes);
    WriteFile(p, b);
  }
  void SetU32(const fs::path& p, size_t offset, uint32_t v) const {
    SetBytes(p, offset,
             std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                         static_cast<char>(v >> 16), static_cast<char>(v >> 24)});
  }
  void Shrink(const fs::path& p, size_t by) const { fs::resize_file(p, fs::file_size(p) - by); }
  void AppendBytes(const fs::path& p, const std::string& bytes) const {
    std::ofstream(p, std::ios::binary | std::ios::app) << bytes;
  }
  // Every file of the directory with its contents, to show nothing changed.
  std::map<std::string, std::string> Snapshot(const fs::path& dir = {}) const {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir.empty() ? dir_ : dir)) {
      m[e.path().filename().string()] = ReadFile(e.path());
    }
    return m;
  }

  // The plan files COLOUR.SET in the program directory names, found through `fs`, with no
  // drive mapped from the environment.
  PlanFiles LocateHere(platform::FileSystem& fs) {
    Environment env;
    env.start_dir = dir_.string();
    env.env = [](const std::string&) { return std::optional<std::string>(); };
    PlanFiles files;
    EXPECT_TRUE(LocatePlanFiles(fs, env, "", &files).ok());
    return files;
  }

  fs::path Table() const { return dir_ / "PLANS.DAT"; }
  fs::path Memo() const { return dir_ / "PLANS.DBT"; }
  fs::path Index() const { return dir_ / "PLANS.NTX"; }

  fs::path dir_;
  std::vector<fs::path> dirs_;
};

// A few plans with everything a field can hold: code page 437 letters and box characters,
// commas and quotes, hard and soft line breaks, blank dates and numbers, an empty section.
inline std::vector<TestPlan> SamplePlans() {
  std::vector<TestPlan> p(4);
  p[0].title = "Volcanoes, \"hot\" rocks";
  p[0].cls = "7th Science";
  p[0].start = "20260105";
  p[0].end = "20260109";
  p[0].dates = 5;
  p[0].lesson = 12;
  p[0].sections = {"Lecture\r\nthen a lab with \x8D\nwrapped text", "Know magma", "",
                   "Baking soda, vinegar", "Quiz \xC9\xCD\xBB done"};
  p[1].title = "Atoms";
  p[1].cls = "Chemistry \x82l\x8Ave";  // é, è
  p[1].lesson = -3;
  p[1].sections = {"", "", "", "", ""};
  p[2].title = std::string(30, 'M');
  p[2].cls = "";
  p[2].start = "19991231";
  p[2].dates = 99;
  p[2].lesson = 9999;
  p[2].sections = {"  leading blanks kept", "trailing blanks kept  ", "a\rlone CR and a\nlone LF",
                   std::string(1500, 'x'), "\x8D alone"};
  p[3].title = "fractions";
  p[3].cls = "Math";
  p[3].lesson = 0;
  p[3].sections = {"marked for deletion", "", "", "", ""};
  p[3].deleted = true;
  return p;
}

// The host's file system, stopped (as a kill would stop the process) at the `stop_at`-th rename,
// before it is done when `before`, just after it otherwise: the rename throws Stopped, and
// nothing after it runs but the destructors on the way out.
class StoppingFileSystem : public platform::PosixFileSystem {
 public:
  struct Stopped {};
  StoppingFileSystem(int stop_at, bool before) : stop_at_(stop_at), before_(before) {}

 protected:
  platform::Status RenameEntry(const std::string& from, const std::string& to) override {
    const bool stop = ++renames_ == stop_at_;
    if (stop && before_) throw Stopped{};
    platform::Status s = PosixFileSystem::RenameEntry(from, to);
    if (stop) throw Stopped{};
    return s;
  }

 private:
  int stop_at_, renames_ = 0;
  bool before_;
};

// The host's file system, stopped (as a kill stops the process) at its `stop_at`-th change of
// any file: a file made, a write, a sync, a truncation, a rename or a removal; before the change
// when `before`, just after it otherwise. The change throws Stopped, and nothing after it runs
// but the destructors on the way out. `changes()` counts the changes made so far.
class KillingFileSystem : public platform::PosixFileSystem {
 public:
  struct Stopped {};
  KillingFileSystem(int stop_at, bool before) : stop_at_(stop_at), before_(before) {}
  int changes() const { return changes_; }

  platform::Status Open(const std::string& path, platform::OpenMode mode,
                        std::unique_ptr<platform::File>* file) override {
    std::unique_ptr<platform::File> inner;
    platform::Status s = mode == platform::OpenMode::kCreate
                             ? Change([&] { return PosixFileSystem::Open(path, mode, &inner); })
                             : PosixFileSystem::Open(path, mode, &inner);
    if (s.ok()) *file = std::make_unique<KillingFile>(std::move(inner), this);
    return s;
  }
  platform::Status Remove(const std::string& path) override {
    return Change([&] { return PosixFileSystem::Remove(path); });
  }
  // The sync of the directory after a rename is a change too.
  platform::Status SyncDirectory(const std::string& dir) override {
    return Change([&] { return PosixFileSystem::SyncDirectory(dir); });
  }

 protected:
  platform::Status RenameEntry(const std::string& from, const std::string& to) override {
    return Change([&] { return PosixFileSystem::RenameEntry(from, to); });
  }

 private:
  class KillingFile : public platform::File {
   public:
    KillingFile(std::unique_ptr<platform::File> inner, KillingFileSystem* fs)
        : inner_(std::move(inner)), fs_(fs) {}
    platform::Status Read(uint64_t offset, size_t n, char* dst, size_t* got) override {
      return inner_->Read(offset, n, dst, got);
    }
    platform::Status Write(uint64_t offset, std::string_view data) override {
      return fs_->Change([&] { return inner_->Write(offset, data); });
    }
    platform::Status Size(uint64_t* size) override { return inner_->Size(size); }
    platform::Status Truncate(uint64_t size) override {
      return fs_->Change([&] { return inner_->Truncate(size); });
    }
    platform::Status Sync() override {
      return fs_->Change([&] { return inner_->Sync(); });
    }

   private:
    std::unique_ptr<platform::File> inner_;
    KillingFileSystem* fs_;
  };

  template <typename Op>
  platform::Status Change(Op op) {
    const bool stop = ++changes_ == stop_at_;
    if (stop && before_) throw Stopped{};
    platform::Status s = op();
    if (stop) throw Stopped{};
    return s;
  }

  int stop_at_, changes_ = 0;
  bool before_;
};

}  // namespace companion
