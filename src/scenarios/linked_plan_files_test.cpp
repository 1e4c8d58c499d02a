// Plan files kept elsewhere and named in the program directory by symbolic links: Build For
// Speed and Crunch File rewrite the real files, the links stay links, the files keep their
// permissions, and the lock the program holds is the real files' lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/db/table.h"
#include "platform/db/work_areas.h"
#include "platform/dos/file_lock.h"
#include "platform/testing/scripted_runtime.h"
#include "program/quillbnd.h"

namespace scenarios {
namespace {

namespace fs = std::filesystem;
using platform::KeyId;
using platform::Value;

class LinkedPlanFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string stem = fs::temp_directory_path() /
                             ("qb_link_" + std::to_string(getpid()) + "_" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    prog_ = stem + "_prog";
    real_ = stem + "_real";
    for (const fs::path& d : {prog_, real_}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    for (const auto& e : fs::directory_iterator(QB_SHARE_DIR))
      fs::copy(e.path(), prog_ / e.path().filename());
    NewRun();
    platform::WorkAreas& db = run_->rt->db();
    db.Select(5);
    db.Use("COLOUR.SET");
    db.Replace("DAT", Value{std::string("C")});
    db.Use("NEWUSER.DAT");
    db.CopyTo("C:PLANS.dat");
    db.Use("C:PLANS.dat");
    db.Zap();
    db.IndexOn("TITLE", "C:PLANS");
    // Plans whose sections were written three times: the memo file holds old texts to crunch.
    for (int i = 0; i < 6; ++i) {
      db.Append();
      db.Replace("TITLE", Value{Title(i)});
      db.Replace("LESSON", Value{static_cast<double>(6 - i)});
      for (int e = 1; e <= 3; ++e) db.Replace("METHOD", Value{Method(i, e)});
    }
    db.CloseAll();
    // The plan files move away; the program directory keeps links to them.
    for (const char* name : {"PLANS.DAT", "PLANS.DBT", "PLANS.NTX"}) {
      fs::rename(prog_ / name, real_ / name);
      fs::create_symlink(real_ / name, prog_ / name);
      fs::permissions(real_ / name, fs::perms::owner_read | fs::perms::owner_write);
    }
  }
  void TearDown() override {
    fs::remove_all(prog_);
    fs::remove_all(real_);
  }

  void NewRun() {
    platform::FileSetup files;
    files.fs = std::make_unique<platform::PosixFileSystem>();
    files.start_dir = prog_.string();
    files.env = [](const std::string&) { return std::optional<std::string>(); };
    run_ = std::make_unique<platform::ScriptedRuntime>(std::move(files));
  }
  static std::string Title(int i) { return "Plan " + std::to_string(i); }
  static std::string Method(int i, int edit) {
    return "Method of plan " + std::to_string(i) + ", version " + std::to_string(edit) +
           std::string(700, '.');
  }

  fs::path prog_, real_;
  std::unique_ptr<platform::ScriptedRuntime> run_;
};

TEST_F(LinkedPlanFilesTest, BuildForSpeedAndCrunchFileRewriteTheRealFilesUnderTheRealLock) {
  const auto memo_before = fs::file_size(real_ / "PLANS.DBT");
  platform::ScriptedTerminal& term = *run_->term;
  term.Type("x");
  term.Checkpoint([&](platform::ScriptedTerminal&) {
    // The program has the files: their own lock is taken, whatever name led to them.
    platform::FileLock probe;
    EXPECT_EQ(
        probe.Acquire((real_ / "PLANS.LCK").string(), platform::FileLock::Mode::kShared).code(),
        platform::Status::Code::kBusy);
  });
  term.Type("u");
  term.Type("b");            // Build For Speed
  term.Keys({KeyId::kEsc});  // back on the main menu
  term.Type("u");
  term.Type("c");  // Crunch File
  term.Keys({KeyId::kEsc});
  term.Keys({KeyId::kEsc});
  term.Keys({KeyId::kEnter});
  EXPECT_THROW(program::QUILLBND(*run_->rt), platform::ProgramEnd);

  for (const char* name : {"PLANS.DAT", "PLANS.DBT", "PLANS.NTX"}) {
    EXPECT_TRUE(fs::is_symlink(prog_ / name)) << name;
    EXPECT_EQ(fs::status(real_ / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }
  for (const fs::path& d : {prog_, real_}) EXPECT_FALSE(fs::exists(d / "TEMP.DBF")) << d;
  EXPECT_FALSE(fs::exists(prog_ / "PLANS.LCK"));                   // no second lock beside the link
  EXPECT_LT(fs::file_size(real_ / "PLANS.DBT") * 2, memo_before);  // crunched in place

  // Every plan with its own last text, in lesson order.
  platform::PosixFileSystem pfs;
  std::unique_ptr<platform::Table> t;
  ASSERT_TRUE(platform::Table::Open(pfs, (real_ / "PLANS.DAT").string(),
                                    (real_ / "PLANS.DBT").string(), false, &t)
                  .ok());
  ASSERT_EQ(t->count(), 6u);
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  for (uint32_t r = 1; r <= t->count(); ++r) {
    ASSERT_TRUE(t->Read(r, rec.data()).ok());
    const int i = static_cast<int>(6 - r);  // lesson 6 - i
    Value title, method;
    ASSERT_TRUE(t->Get(rec.data(), t->FieldIndex("TITLE"), &title).ok());
    ASSERT_TRUE(t->Get(rec.data(), t->FieldIndex("METHOD"), &method).ok());
    EXPECT_EQ(std::get<std::string>(title).substr(0, Title(i).size()), Title(i));
    EXPECT_EQ(std::get<std::string>(method), Method(i, 3)) << r;
  }
}

TEST_F(LinkedPlanFilesTest, TheProgramsOpenCutsTheTextsARebuildStoppedBeforeItsEndLeftBehind) {
  // Crunched first, so that every text in the memo file is in use.
  platform::ScriptedTerminal& term = *run_->term;
  for (const char* k : {"x", "u", "c"}) term.Type(k);
  term.Keys({KeyId::kEsc});
  term.Keys({KeyId::kEsc});
  term.Keys({KeyId::kEnter});
  EXPECT_THROW(program::QUILLBND(*run_->rt), platform::ProgramEnd);
  const fs::path memo = real_ / "PLANS.DBT";
  const auto compact = fs::file_size(memo);
  // The state after the table moved back to block 1: the copy of the texts still past them,
  // covered by the next free block.
  std::string bytes(compact, '\0');
  {
    std::ifstream in(memo, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const size_t blocks = (compact + 511) / 512;
  std::string stopped = bytes;
  stopped.resize(blocks * 512, '\0');
  stopped += bytes.substr(512);
  const uint32_t next_free = static_cast<uint32_t>((stopped.size() + 511) / 512);
  for (int i = 0; i < 4; ++i)
    stopped[static_cast<size_t>(i)] = static_cast<char>(next_free >> (8 * i));
  std::ofstream(memo, std::ios::binary | std::ios::trunc) << stopped;

  NewRun();
  run_->term->Type("x");
  run_->term->Checkpoint([&](platform::ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(19, 2, 14), "Quils:       6");
    EXPECT_EQ(fs::file_size(memo), compact);  // cut as the files opened
  });
  run_->term->Keys({KeyId::kEsc});
  run_->term->Keys({KeyId::kEnter});
  EXPECT_THROW(program::QUILLBND(*run_->rt), platform::ProgramEnd);
  EXPECT_TRUE(fs::is_symlink(prog_ / "PLANS.DBT"));
  platform::PosixFileSystem pfs;
  std::unique_ptr<platform::Table> t;
  ASSERT_TRUE(
      platform::Table::Open(pfs, (real_ / "PLANS.DAT").string(), memo.string(), false, &t).ok());
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  for (uint32_t r = 1; r <= t->count(); ++r) {
    ASSERT_TRUE(t->Read(r, rec.data()).ok());
    Value method;
    ASSERT_TRUE(t->Get(rec.data(), t->FieldIndex("METHOD"), &method).ok());
    EXPECT_EQ(std::get<std::string>(method), Method(static_cast<int>(r - 1), 3)) << r;
  }
}

}  // namespace
}  // namespace scenarios
