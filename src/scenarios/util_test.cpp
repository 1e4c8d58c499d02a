/*
 * Drives the Utilities menu of the whole program through scripted keys and checks both the screen
 * and the files left on disk. The fixture gives a test its own directory, a settings file and an
 * empty, indexed plan table; a test adds plans, queues keys and checkpoints, and then lets the
 * program consume them. Results are read back through a separate plain file system or a new
 * run-time, so they reflect what reached the disk. Free space and rename failures are fixture
 * variables that the program's file system reads through pointers, so a checkpoint can change them
 * in mid-run.
 */
#include "utilities/util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/db/ntx_index.h"
#include "platform/db/table.h"
#include "platform/db/work_areas.h"
#include "platform/testing/scripted_runtime.h"
#include "program/quillbnd.h"

namespace scenarios {
namespace {

namespace fs = std::filesystem;
using platform::KeyId;
using platform::ScriptedTerminal;
using platform::Value;

// The host file system with the free space of every drive set by the test, and renames that
// fail while the test says so.
class FixedSpaceFs : public platform::PosixFileSystem {
 public:
  // Keeps the addresses, not the values, so a later change by the test takes effect in a run-time
  // that already exists. Both variables must outlive this object.
  FixedSpaceFs(uint64_t* free_bytes, bool* fail_renames)
      : free_(free_bytes), fail_renames_(fail_renames) {}
  // The path is ignored: whichever drive is asked about reports the same number. The number is
  // only reported; a write still succeeds when it is 0.
  platform::Status FreeBytes(const std::string&, uint64_t* bytes) override {
    *bytes = *free_;
    return platform::Status::OK();
  }

 protected:
  platform::Status RenameEntry(const std::string& from, const std::string& to) override {
    // Fails before the real rename is tried, so source and target stay as they were, as a caller
    // would find them after a rename the system refused.
    if (*fail_renames_) return platform::Status::IOError("disk full");
    return PosixFileSystem::RenameEntry(from, to);
  }

 private:
  uint64_t* free_;
  bool* fail_renames_;
};

struct Plan {
  std::string title;
  int lesson;
  bool deleted;
};

// A program directory seeded with the shipped files and a plan table on drive C; every drive
// letter names that directory.
class UtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("qb_util_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a directory of the same name, and its files would mix
    // with the fresh copies.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& e : fs::directory_iterator(QB_SHARE_DIR))
      fs::copy(e.path(), dir_ / e.path().filename());
    NewRun();
    platform::WorkAreas& db = rt().db();
    db.Select(5);
    db.Use("COLOUR.SET");
    db.Replace("DAT", Value{std::string("C")});
    db.Use("NEWUSER.DAT");
    // Copying NEWUSER.DAT gives the plan table its field layout; Zap then drops the copied
    // records, so record numbers and counts in the tests start from the plans they add themselves.
    db.CopyTo("C:PLANS.dat");
    db.Use("C:PLANS.dat");
    db.Zap();
    db.IndexOn("TITLE", "C:PLANS");
    db.Close();
    db.Select(1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts the program afresh on the same directory. Keys still queued on the old terminal go with
  // it, and references obtained from term() or rt() before the call no longer hold, so call this
  // before queueing keys.
  void NewRun() {
    platform::FileSetup files;
    files.fs = std::make_unique<FixedSpaceFs>(&free_bytes_, &fail_renames_);
    files.start_dir = dir_.string();
    std::string dir = dir_.string();
    files.env = [dir](const std::string& name) {
      // rfind with position 0 is a prefix test: a name beginning with QUILLBINDER_DRIVE_ yields
      // the test directory, and any other variable reads as unset.
      return name.rfind("QUILLBINDER_DRIVE_", 0) == 0 ? std::optional<std::string>(dir)
                                                      : std::optional<std::string>();
    };
    run_ = std::make_unique<platform::ScriptedRuntime>(std::move(files));
  }
  ScriptedTerminal& term() { return *run_->term; }
  platform::Runtime& rt() { return *run_->rt; }

  void SetDrive(const char* letter) {
    platform::WorkAreas& db = rt().db();
    db.Select(5);
    db.Use("COLOUR.SET");
    db.Replace("DAT", Value{std::string(letter)});
    db.Close();
    db.Select(1);
  }
  // Appends plans; each section is written `edits` times, so that earlier texts are garbage
  // in the memo file.
  void AddPlans(const std::vector<Plan>& plans, int edits = 1) {
    platform::WorkAreas& db = rt().db();
    db.Select(5);
    db.Use("C:PLANS.dat", {"C:PLANS"});
    // Plans are appended in list order, so in a table that was empty record r holds plans[r - 1].
    // The crunch test relies on this.
    for (const Plan& p : plans) {
      db.Append();
      db.Replace("TITLE", Value{p.title});
      db.Replace("LESSON", Value{static_cast<double>(p.lesson)});
      for (int e = 1; e <= edits; ++e) {
        db.Replace("METHOD", Value{Text(p.title, e)});
        db.Replace("GOALS", Value{Text(p.title + " goals", e)});
      }
      // Deleting marks the record that was just appended and leaves it in the table, so it still
      // counts: the five plans of kPlans give five records although one is deleted.
      if (p.deleted) db.Delete();
    }
    db.Close();
    db.Select(1);
  }
  static std::string Text(const std::string& title, int edit) {
    // Title and edit number make each text distinct, so a memo pointer that led to another plan or
    // an earlier edit would fail the comparison. The 600 dots give superseded texts enough bulk to
    // show in the file size.
    return title + " method, version " + std::to_string(edit) + "\r\n" + std::string(600, '.');
  }

  // Enters Utilities from the main menu; `then` runs inside, Esc leaves it and the program.
  bool RunInUtilities(const std::function<void()>& then) {
    term().Type("x");
    term().Type("u");
    // This runs before the program starts and merely queues input. Code that must see the
    // program's state belongs in a Checkpoint, which runs when the program has consumed the keys
    // queued ahead of it.
    then();
    term().Keys({KeyId::kEsc});  // Utilities
    term().Keys({KeyId::kEsc});  // main menu
    term().Keys({KeyId::kEnter});
    try {
      program::QUILLBND(rt());
    } catch (const platform::ProgramEnd&) {
      // Only an exit by ProgramEnd counts as success. Running out of scripted keys means the
      // program was waiting somewhere the script did not foresee, and a plain return from QUILLBND
      // also gives false.
      return true;
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
    return false;
  }

  std::unique_ptr<platform::Table> OpenPlans() {
    std::unique_ptr<platform::Table> t;
    // A failed open is recorded but does not stop the test here, so callers assert the pointer
    // before using it.
    EXPECT_TRUE(platform::Table::Open(posix_, (dir_ / "PLANS.DAT").string(),
                                      (dir_ / "PLANS.DBT").string(), false, &t)
                    .ok());
    return t;
  }
  std::string IndexKey() {
    std::unique_ptr<platform::NtxIndex> x;
    EXPECT_TRUE(
        platform::NtxIndex::Open(posix_, (dir_ / "PLANS.NTX").string(), false, 1000, &x).ok());
    return x ? x->header().expression : "";
  }
  // Titles in index order through the engine, deleted plans included.
  std::vector<std::string> TitlesInIndexOrder() {
    // Replaces the current run, so the order comes from the files and not from anything the
    // previous run-time still held.
    NewRun();
    platform::WorkAreas& db = rt().db();
    std::vector<std::string> out;
    db.Use("C:PLANS.dat", {"C:PLANS"});
    for (db.GoTop(); !db.Eof(); db.Skip()) {
      std::string t = std::get<std::string>(db.Get("TITLE"));
      // Cuts the padding of the fixed-width field: for "Maps" followed by blanks the last
      // non-blank is at 3, giving substr(0, 4). For an all-blank title npos + 1 wraps to 0 and the
      // result is empty.
      out.push_back(t.substr(0, t.find_last_not_of(' ') + 1));
    }
    db.Close();
    return out;
  }

  fs::path dir_;
  // 2^40 bytes, ample for the plan files, so the space check stays out of the way unless a test
  // lowers it.
  uint64_t free_bytes_ = uint64_t{1} << 40;
  bool fail_renames_ = false;
  // Declared after the two variables above because members are destroyed in reverse order: the
  // run-time's file system points at them and must go first.
  std::unique_ptr<platform::ScriptedRuntime> run_;
  platform::PosixFileSystem posix_;
};

// Chosen so that the orders differ: the lower-case "fractions" sorts last by title but has the
// lowest lesson, Atoms and Maps tie on lesson 1, and the deleted Poetry shows whether marked
// records are carried along.
const std::vector<Plan> kPlans = {{"Volcanoes", 3, false},
                                  {"Atoms", 1, false},
                                  {"Poetry", 2, true},
                                  {"Maps", 1, false},
                                  {"fractions", 0, false}};

TEST_F(UtilTest, TheMenuShowsItsOptionsAndTheHighlightedMessage) {
  EXPECT_TRUE(RunInUtilities([&] {
    term().Checkpoint([](ScriptedTerminal& t) {
      EXPECT_EQ(t.Text(5, 10, 17), "╔══}Utilities{══╗");
      EXPECT_EQ(t.Text(6, 11, 15), "Indexing       ");
      EXPECT_EQ(t.Text(12, 11, 15), "Shell To DOS   ");
      EXPECT_EQ(t.Text(13, 10, 19), "╚═══════════════╝▒▒");
      EXPECT_EQ(t.Text(14, 11, 18), "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒");
      EXPECT_EQ(t.Text(24, 0, 41), "Put Quils In Date, Title, or Number Order");
    });
  }));
}

TEST_F(UtilTest, IndexingBuildsTheChosenKeyAndAnyOtherAnswerBuildsNothing) {
  AddPlans(kPlans);
  struct Case {
    const char* answer;
    const char* key;
    std::vector<std::string> order;
  };
  // The order of the cases matters, since they work on the same files in turn. "X" expects START
  // because "D" built that key just before. Equal keys come out in record order: lesson 1 gives
  // Atoms (record 2) before Maps (record 4), and blank dates give the order in which the plans
  // were added.
  const Case cases[] = {
      {"t", "TITLE", {"Atoms", "Maps", "Poetry", "Volcanoes", "fractions"}},
      {"l", "LESSON", {"fractions", "Atoms", "Maps", "Poetry", "Volcanoes"}},
      {"D", "START", {"Volcanoes", "Atoms", "Poetry", "Maps", "fractions"}},  // all blank dates
      {"X", "START", {"Volcanoes", "Atoms", "Poetry", "Maps", "fractions"}},  // as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    NewRun();
    EXPECT_TRUE(RunInUtilities([&] {
      term().Type("i");
      term().Checkpoint([](ScriptedTerminal& t) {
        EXPECT_EQ(t.Text(11, 24, 31), "{D}ate, {T}itle, Or {L}esson # ");
        EXPECT_EQ(t.Text(12, 34, 12), "{D, T, or L}");
      });
      term().Type(c.answer);
      term().Checkpoint([](ScriptedTerminal& t) {
        EXPECT_EQ(t.Text(5, 13, 11), "}Utilities{");  // the menu again
      });
    }));
    EXPECT_EQ(IndexKey(), c.key);
    EXPECT_EQ(TitlesInIndexOrder(), c.order);
  }
}

TEST_F(UtilTest, EscAtTheIndexingQuestionBuildsNothing) {
  AddPlans(kPlans);
  // Taken after AddPlans, whose writes also update the index. An unchanged time shows that the
  // file was not even rewritten with the same key.
  const auto before = fs::last_write_time(dir_ / "PLANS.NTX");
  EXPECT_TRUE(RunInUtilities([&] {
    term().Type("i");
    term().Keys({KeyId::kEsc});
  }));
  EXPECT_EQ(fs::last_write_time(dir_ / "PLANS.NTX"), before);
}

TEST_F(UtilTest, BuildForSpeedPutsTheFileInLessonOrderAndCountsDeletedPlans) {
  AddPlans(kPlans);
  EXPECT_TRUE(RunInUtilities([&] {
    term().Type("b");
    term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(5, 13, 11), "}Utilities{"); });
    term().Keys({KeyId::kEsc});
    // The main menu shows the count, hence the Esc before this check. Five includes the deleted
    // Poetry.
    term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(19, 2, 14), "Quils:       5"); });
    term().Type("u");  // and back in, for the common exit
  }));
  std::unique_ptr<platform::Table> t = OpenPlans();
  ASSERT_TRUE(t);
  std::vector<std::pair<int, std::string>> in_file;
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  for (uint32_t r = 1; r <= t->count(); ++r) {
    ASSERT_TRUE(t->Read(r, rec.data()).ok());
    Value title, lesson, method;
    ASSERT_TRUE(t->Get(rec.data(), t->FieldIndex("TITLE"), &title).ok());
    ASSERT_TRUE(t->Get(rec.data(), t->FieldIndex("LESSON"), &lesson).ok());
    ASSERT_TRUE(t->Get(rec.data(), t->FieldIndex("METHOD"), &method).ok());
    std::string name = std::get<std::string>(title);
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    // Sorting moves records, so this checks that each one still leads to its own memo text and not
    // to that of the plan formerly in its place.
    EXPECT_EQ(std::get<std::string>(method), Text(name, 1));
    // The first byte of a record is its deletion mark, '*' when deleted. The rebuild must carry it
    // over for Poetry and set it on no other plan.
    EXPECT_EQ(rec[0] == '*', name == "Poetry") << name;
    in_file.push_back({static_cast<int>(std::get<double>(lesson)), name});
  }
  const std::vector<std::pair<int, std::string>> expected = {
      {0, "fractions"}, {1, "Atoms"}, {1, "Maps"}, {2, "Poetry"}, {3, "Volcanoes"}};
  EXPECT_EQ(in_file, expected);
  // Lesson order is in the file itself; the index that goes with it is still by title.
  EXPECT_EQ(IndexKey(), "TITLE");
  EXPECT_EQ(TitlesInIndexOrder(),
            (std::vector<std::string>{"Atoms", "Maps", "Poetry", "Volcanoes", "fractions"}));
  EXPECT_FALSE(fs::exists(dir_ / "TEMP.DBF"));
  EXPECT_FALSE(fs::exists(dir_ / "TEMP.DBT"));
}

TEST_F(UtilTest, AFailedRebuildKeepsTheOldFilesAndOffersRetryWithTheFileAndTheCause) {
  AddPlans(kPlans);
  std::ifstream in(dir_ / "PLANS.DAT", std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(RunInUtilities([&] {
    // Set from a checkpoint so that renames start to fail once Utilities is open. Set directly in
    // the lambda, it would already be in force while the program starts up.
    term().Checkpoint([&](ScriptedTerminal&) { fail_renames_ = true; });  // the disk fills up
    term().Type("b");
    term().Checkpoint([&](ScriptedTerminal& t) {
      EXPECT_EQ(t.Text(0, 0, 58), "Write Error(C:TEMP.DBF: disk full)! {R}etry,{A}bort? (R/A)");
      std::ifstream now(dir_ / "PLANS.DAT", std::ios::binary);
      // Compared while the question is still on the screen, before the retry can replace the file.
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(now)), {}), before);
      EXPECT_FALSE(fs::exists(dir_ / "TEMP.DBF"));
      fail_renames_ = false;  // room again: the retry succeeds
    });
    term().Type("r");
  }));
  std::unique_ptr<platform::Table> t = OpenPlans();
  ASSERT_TRUE(t);
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  ASSERT_TRUE(t->Read(1, rec.data()).ok());
  // Position 0 is the deletion mark, so the title starts at 1. Before the rebuild record 1 was
  // Volcanoes.
  EXPECT_EQ(rec.substr(1, 9), "fractions");  // lesson 0 first: the retry did the work
}

TEST_F(UtilTest, CrunchFileShrinksTheMemoFileAfterManyEditsAndEveryMemoReadsBack) {
  AddPlans(kPlans, 8);
  const auto before = fs::file_size(dir_ / "PLANS.DBT");
  EXPECT_TRUE(RunInUtilities([&] {
    term().Type("c");
    term().Checkpoint([](ScriptedTerminal& t) {
      EXPECT_EQ(t.Text(5, 13, 11), "}Utilities{");  // drawn again over the main menu
      EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{");
    });
  }));
  // One text in eight is still in use, so about an eighth of the size should remain. Asking for
  // less than a quarter leaves room for the header and for rounding.
  EXPECT_LT(fs::file_size(dir_ / "PLANS.DBT") * 4, before);
  std::unique_ptr<platform::Table> t = OpenPlans();
  ASSERT_TRUE(t);
  ASSERT_EQ(t->count(), kPlans.size());
  std::string rec(static_cast<size_t>(t->record_length()), ' ');
  for (uint32_t r = 1; r <= t->count(); ++r) {
    ASSERT_TRUE(t->Read(r, rec.data()).ok());
    Value method, goals;
    ASSERT_TRUE(t->Get(rec.data(), t->FieldIndex("METHOD"), &method).ok());
    ASSERT_TRUE(t->Get(rec.data(), t->FieldIndex("GOALS"), &goals).ok());
    // Crunching keeps the records in their present order, unlike Build For Speed, so record r must
    // still be kPlans[r - 1].
    const std::string& title = kPlans[r - 1].title;
    EXPECT_EQ(std::get<std::string>(method), Text(title, 8));
    EXPECT_EQ(std::get<std::string>(goals), Text(title + " goals", 8));
  }
}

// Drives A, B and C are checked before options 1, 2 and 4; other drives are not.
TEST_F(UtilTest, TooLittleFreeSpaceShowsTheShortfallAndRunsNothing) {
  struct Case {
    const char* drive;
    bool refused;
  };
  for (const Case& c : {Case{"A", true}, Case{"c", true}, Case{"D", false}}) {
    SCOPED_TRACE(c.drive);
    // The letter changes which rule applies but not which files are found, because all drive
    // letters lead to the same directory. The new run then starts from the changed setting.
    SetDrive(c.drive);
    NewRun();
    // The empty table on a full drive still needs its header and one byte.
    std::unique_ptr<platform::Table> t = OpenPlans();
    ASSERT_TRUE(t);
    free_bytes_ = 0;
    // With nothing free, the shortfall equals the whole need.
    const uint64_t shortfall = static_cast<uint64_t>(t->header_length()) + 1;
    EXPECT_TRUE(RunInUtilities([&] {
      term().Type("i");
      term().Checkpoint([&](ScriptedTerminal& tt) {
        if (c.refused) {
          EXPECT_EQ(tt.Text(11, 23, 34), "You Do Not Have Enough Disk Space!");
          std::string line = utilities::ShortfallMessage(shortfall);
          EXPECT_EQ(
              tt.Text(12, 40 - static_cast<int>(line.size()) / 2, static_cast<int>(line.size())),
              line);
          // The prompt has 29 characters, and the 46 blanks after it show that the longer menu
          // message on this row was wiped.
          EXPECT_EQ(tt.Text(24, 0, 75), "Strike Any Key To Continue..." + std::string(46, ' '));
        } else {
          EXPECT_EQ(tt.Text(11, 24, 30), "{D}ate, {T}itle, Or {L}esson #");
        }
      });
      if (c.refused) {
        term().Type("x");
        term().Checkpoint([](ScriptedTerminal& tt) {
          EXPECT_EQ(tt.Text(6, 11, 15), "Indexing       ");  // the Utilities screen again
        });
      } else {
        term().Keys({KeyId::kEsc});
      }
    }));
  }
}

TEST_F(UtilTest, DefaultSetUpThenIndexingIndexesThePlanTable) {
  AddPlans(kPlans);
  EXPECT_TRUE(RunInUtilities([&] {
    term().Type("d");
    term().Keys({KeyId::kEsc});  // a usable drive: Esc leaves Default SetUp
    term().Type("i");
    term().Type("l");
  }));
  EXPECT_EQ(IndexKey(), "LESSON");
  EXPECT_EQ(TitlesInIndexOrder(),
            (std::vector<std::string>{"fractions", "Atoms", "Maps", "Poetry", "Volcanoes"}));
  // This file would appear if the index had been built on the settings table instead of the plan
  // table.
  EXPECT_FALSE(fs::exists(dir_ / "COLOUR.NTX"));
}

// The shell starts on a cleared screen, with the plan table closed, and Utilities comes back
// as it was. The user's shell is one that leaves at once.
TEST_F(UtilTest, ShellToDosClearsTheScreenBeforeTheShellStarts) {
  AddPlans(kPlans);
  const char* user_shell = getenv("SHELL");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  std::string saved = user_shell != nullptr ? user_shell : "";
  setenv("SHELL", "/bin/true", 1);
  std::string before;
  EXPECT_TRUE(RunInUtilities([&] {
    term().Checkpoint([&](ScriptedTerminal& t) { before = t.ScreenText(); });
    term().Type("s");
    term().Checkpoint([&](ScriptedTerminal& t) {
      // Newlines alone: 25 empty rows with 24 breaks between them.
      EXPECT_EQ(t.screen_at_suspend(), std::string(24, '\n'));
      EXPECT_FALSE(t.suspended());
      EXPECT_EQ(t.ScreenText(), before);
      EXPECT_EQ(rt().db().RecCount(), kPlans.size());  // the plan table open again
    });
  }));
  // The environment belongs to the whole process, so later tests would inherit the change. A
  // variable that was unset is removed again, since an empty value is not the same as none.
  if (user_shell != nullptr) {
    setenv("SHELL", saved.c_str(), 1);
  } else {
    unsetenv("SHELL");
  }
}

}  // namespace
}  // namespace scenarios
