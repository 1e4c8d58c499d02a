// Faults a user meets by bad luck or by another program: plan files held elsewhere, a damaged
// help database, a full disk while a section is saved, a terminal that goes away while a section
// is edited. In each the program says what happened and nothing typed or kept is lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/db/work_areas.h"
#include "platform/dos/file_lock.h"
#include "platform/dos/file_names.h"
#include "program/program_test_fixture.h"

namespace scenarios {
namespace {

namespace fs = std::filesystem;
using program::ProgramTest;

using platform::KeyId;
using platform::ScriptedTerminal;

// The host's file system, with a disk that fills up on demand: while `full` is set, every write
// to a file whose name ends in `suffix` fails as a full disk does.
class FillingFileSystem : public platform::PosixFileSystem {
 public:
  FillingFileSystem(std::string suffix, const bool* full)
      : suffix_(std::move(suffix)), full_(full) {}
  platform::Status Open(const std::string& path, platform::OpenMode mode,
                        std::unique_ptr<platform::File>* file) override {
    platform::Status s = PosixFileSystem::Open(path, mode, file);
    if (s.ok() && path.size() >= suffix_.size() &&
        path.compare(path.size() - suffix_.size(), suffix_.size(), suffix_) == 0) {
      *file = std::make_unique<FillingFile>(std::move(*file), path, full_);
    }
    return s;
  }

 private:
  class FillingFile : public platform::File {
   public:
    FillingFile(std::unique_ptr<platform::File> inner, std::string path, const bool* full)
        : inner_(std::move(inner)), path_(std::move(path)), full_(full) {}
    platform::Status Read(uint64_t offset, size_t n, char* dst, size_t* got) override {
      return inner_->Read(offset, n, dst, got);
    }
    platform::Status Write(uint64_t offset, std::string_view data) override {
      if (*full_) {
        // Part of it goes in before the space runs out, as on a real disk.
        (void)inner_->Write(offset, data.substr(0, data.size() / 2));
        return platform::Status::IOError(path_ + ": No space left on device");
      }
      return inner_->Write(offset, data);
    }
    platform::Status Size(uint64_t* size) override { return inner_->Size(size); }
    platform::Status Truncate(uint64_t size) override { return inner_->Truncate(size); }
    platform::Status Sync() override { return inner_->Sync(); }

   private:
    std::unique_ptr<platform::File> inner_;
    std::string path_;
    const bool* full_;
  };
  std::string suffix_;
  const bool* full_;
};

class FaultsTest : public ProgramTest {
 protected:
  // A new start over a disk that is full while `*full` is set, for writes to files ending in
  // `suffix`.
  void NewRunOnFillingDisk(const std::string& suffix, const bool* full) {
    run_.reset();
    platform::FileSetup files;
    files.fs = std::make_unique<FillingFileSystem>(suffix, full);
    files.start_dir = dir_.string();
    files.env = [](const std::string&) { return std::optional<std::string>(); };
    run_ = std::make_unique<platform::ScriptedRuntime>(std::move(files));
  }
  // Plan table PLANS on drive C with one plan.
  void OnePlan() {
    CompleteSettings();
    platform::WorkAreas& db = rt().db();
    db.Select(1);
    db.Use("C:PLANS.dat", {"C:PLANS"});
    db.Append();
    db.Replace("TITLE", platform::Value{std::string("Fractions")});
    db.Close();
    SetSetting("FET", platform::Value{1.0});
    NewRun();
  }
  double SettingsCount() {
    platform::WorkAreas& db = rt().db();
    db.Select(7);
    db.Use("COLOUR.SET");
    platform::Value v = db.Get("FET");
    db.Close();
    const double* n = std::get_if<double>(&v);
    return n ? *n : -1;
  }
  double PlanCount() {
    platform::WorkAreas& db = rt().db();
    db.Select(7);
    db.Use("C:PLANS.dat");
    double n = db.RecCount();
    db.Close();
    return n;
  }  // Saves the open section, leaves the form for the main menu with two plans, ends the program
  // and checks the new plan's section text; `reached` counts the checkpoints passed, three in all.
  void SaveSectionExpectingMethod(int& reached, const std::string& method);
};

TEST_F(FaultsTest, PlanFilesHeldByAnotherProgramAreRefusedWithItsProcessAndRetryOrAbort) {
  OnePlan();
  platform::FileLock other;
  ASSERT_TRUE(
      other.Acquire((dir_ / "PLANS.LCK").string(), platform::FileLock::Mode::kExclusive).ok());
  const std::string holder = "Process " + std::to_string(getpid());
  term().Type("x");
  term().Checkpoint([&](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find("Plan Files C:PLANS.DAT In Use By " + holder + "!"),
              std::string::npos)
        << t.ScreenText();
    EXPECT_NE(t.RowText(12).find("{R}etry,{A}bort? (R/A)"), std::string::npos);
  });
  // Other keys are ignored; Retry while it is still held asks again; Abort ends the run.
  term().Type("xr");
  term().Checkpoint([&](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find(holder), std::string::npos) << t.ScreenText();
  });
  term().Type("a");
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(term().RowText(1).find("}Quillbinder{"), std::string::npos);

  // Let go meanwhile, Retry goes on to the main menu and a plan can be added.
  NewRun();
  term().Type("x");
  term().Checkpoint([&](ScriptedTerminal& t) {
    EXPECT_NE(t.RowText(11).find(holder), std::string::npos) << t.ScreenText();
  });
  term().Checkpoint([&](ScriptedTerminal&) { other.Release(); });
  term().Type("r");
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{"); });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(PlanCount(), 1);
}

// A lock file that cannot be made (here a dangling link) is no reason to run unlocked: the
// cause is shown before anything is changed, Retry tries again and Abort ends the run.
TEST_F(FaultsTest, APlanLockThatCannotBeTakenIsShownWithItsCauseAndNeverIgnored) {
  OnePlan();
  fs::create_symlink(dir_ / "gone" / "PLANS.LCK", dir_ / "PLANS.LCK");
  const std::string table_before = ReadFile("PLANS.DAT");
  term().Type("x");
  bool shown = false;
  auto expect_refusal = [&](ScriptedTerminal& t) {
    shown = true;
    EXPECT_EQ(t.RowText(0).rfind("No Lock, No Such File Or Directory (C:PLANS.dat)!", 0), 0u)
        << t.ScreenText();
    EXPECT_NE(t.RowText(0).find("{R}etry,{A}bort? (R/A)"), std::string::npos);
    EXPECT_EQ(t.Text(1, 3, 13) == "}Quillbinder{", false);
  };
  term().Checkpoint(expect_refusal);
  term().Type("r");
  term().Checkpoint(expect_refusal);
  term().Type("a");
  EXPECT_TRUE(RunProgram());
  EXPECT_TRUE(shown);
  EXPECT_EQ(exit_code(), 1);
  EXPECT_EQ(ReadFile("PLANS.DAT"), table_before);
}

// The work files a killed rebuild, import or copy leaves go at the next start, once the
// program holds the files; other files beside them stay.
TEST_F(FaultsTest, TheNextStartRemovesTheWorkFilesAKilledWriterLeft) {
  OnePlan();
  for (const char* f : {"TEMP.DBF.$$$", "TEMP.DBT.$$$", "PLANS.DBT.new", "NOTES.TXT"}) {
    WriteFile(f, "half a copy");
  }
  term().Type("x");
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{"); });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  for (const char* f : {"TEMP.DBF.$$$", "TEMP.DBT.$$$", "PLANS.DBT.new"}) {
    EXPECT_FALSE(fs::exists(dir_ / f)) << f;
  }
  EXPECT_TRUE(fs::exists(dir_ / "NOTES.TXT"));
  EXPECT_EQ(PlanCount(), 1);
}

TEST_F(FaultsTest, AnIncompleteSettingsRecordLeavesNoStrayLockFile) {
  OnePlan();
  SetSetting("DAT", platform::Value{std::string(" ")});
  SetSetting("FN", platform::Value{std::string("")});
  NewRun();
  term().Type("x");
  term().Type("axx");
  term().Keys({KeyId::kEsc, KeyId::kEnter});
  RunProgram();
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "PLANS.LCK" || n.find(".LCK") == std::string::npos) << n;
  }
}

// Keys that add a plan "Poems" and open its first section; the caller types in it.
void OpenNewPlanSection(ScriptedTerminal& t) {
  t.Type("a");
  t.Keys({KeyId::kEnter});
  t.Type("Poems");
  t.Keys({KeyId::kPgDn, KeyId::kEnter});
}
// Keys that save the section, end the form and answer "Another?" with N.
void SaveSectionAndLeave(ScriptedTerminal& t) {
  t.Key(platform::KeyEvent::Alt('W'));
  t.Keys({KeyId::kPgDn});
  t.Type("n");
}

std::string FieldOfRecord(platform::Runtime& rt, int recno, const char* field) {
  platform::WorkAreas& db = rt.db();
  db.Select(7);
  db.Use("C:PLANS.dat");
  db.Goto(static_cast<uint32_t>(recno));
  platform::Value v = db.Get(field);
  db.Close();
  const std::string* text = std::get_if<std::string>(&v);
  return text ? *text : std::string();
}

void FaultsTest::SaveSectionExpectingMethod(int& reached, const std::string& method) {
  SaveSectionAndLeave(term());
  term().Checkpoint([&reached](ScriptedTerminal& t) {
    ++reached;
    EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{") << t.ScreenText();
    EXPECT_EQ(t.Text(19, 2, 14), "Quils:       2");
  });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(reached, 3);
  NewRun();
  EXPECT_EQ(FieldOfRecord(rt(), 2, "METHOD"), method);
}

TEST_F(FaultsTest, ADamagedHelpDatabaseAtF10InASectionSaysSoAndTheTextIsKept) {
  struct Case {
    const char* file;
    size_t keep;  // bytes of the file left
  };
  const Case cases[] = {{"HELP.PLS", 0}, {"HELP.PLS", 20}, {"HELP.PLS", 700}, {"HELP.DBT", 0}};
  OnePlan();
  term().Type("x");
  ExitProgram();
  ASSERT_TRUE(RunProgram());  // the first start indexes the help database
  std::map<std::string, std::string> sound;
  for (const auto& e : fs::directory_iterator(dir_)) {
    sound[e.path().filename().string()] = ReadFile(e.path().filename().string());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " cut to " + std::to_string(c.keep));
    for (const auto& [n, bytes] : sound) WriteFile(n, bytes);
    WriteFile(c.file, ReadFile(c.file).substr(0, c.keep));
    NewRun();
    term().Type("x");
    OpenNewPlanSection(term());
    term().Type("Read two poems");
    int reached = 0;
    term().Key(platform::KeyEvent::Function(10));
    term().Checkpoint([&reached](ScriptedTerminal& t) {
      ++reached;
      // A table cut inside its records reads as one with fewer entries.
      const std::string row = t.RowText(11);
      EXPECT_TRUE(
          (row.find("No HELP: ") != std::string::npos && row.find("HELP.") != std::string::npos) ||
          row.find("No HELP is available") != std::string::npos)
          << t.ScreenText();
    });
    term().Keys({KeyId::kEsc});
    term().Checkpoint([&reached](ScriptedTerminal& t) {
      ++reached;
      EXPECT_EQ(t.Text(6, 2, 14), "Read two poems") << t.ScreenText();
    });
    term().Type(" aloud");
    SaveSectionExpectingMethod(reached, "Read two poems aloud");
  }
}

TEST_F(FaultsTest, AFullDiskWhileSavingASectionSaysWhyAndKeepsTheTextInTheEditor) {
  OnePlan();
  bool full = false;
  NewRunOnFillingDisk("PLANS.DBT", &full);
  std::string memo_before, table_before;
  int reached = 0;
  // Longer than the window, the cursor inside it: the editor must come back on the same view.
  std::string text = "Read two poems";
  for (int i = 2; i <= 30; ++i) text += "\r\nLine " + std::to_string(i);
  std::vector<std::string> rows_before;
  platform::CursorState cursor_before;
  term().Type("x");
  OpenNewPlanSection(term());
  term().Type("Read two poems");
  for (int i = 2; i <= 30; ++i) term().Type("\rLine " + std::to_string(i));
  for (KeyId k : {KeyId::kUp, KeyId::kUp, KeyId::kUp, KeyId::kRight, KeyId::kRight})
    term().Keys({k});
  term().Checkpoint([&](ScriptedTerminal& t) {
    full = true;
    memo_before = ReadFile("PLANS.DBT");
    for (int r = 0; r < 25; ++r) rows_before.push_back(t.RowText(r));
    cursor_before = t.cursor();
  });
  term().Key(platform::KeyEvent::Alt('W'));
  term().Checkpoint([&](ScriptedTerminal& t) {
    ++reached;
    EXPECT_NE(t.RowText(11).find("Section Not Saved: "), std::string::npos) << t.ScreenText();
    EXPECT_NE(t.RowText(11).find("PLANS.DBT: No space left on device"), std::string::npos);
    EXPECT_EQ(ReadFile("PLANS.DBT"), memo_before) << "the failed save left bytes behind";
  });
  term().Type("x");
  term().Checkpoint([&](ScriptedTerminal& t) {
    ++reached;
    // Exactly as before Alt-W: status row, view and cursor.
    for (int r = 0; r < 25; ++r)
      EXPECT_EQ(t.RowText(r), rows_before[static_cast<size_t>(r)]) << "row " << r;
    EXPECT_EQ(t.cursor().row, cursor_before.row);
    EXPECT_EQ(t.cursor().col, cursor_before.col);
    full = false;  // space freed
  });
  // Saved again, untouched since the failure.
  SaveSectionExpectingMethod(reached, text);
}

TEST_F(FaultsTest, DamagedPlanFilesAtStartUpAreCalledDamagedWithTheirNames) {
  OnePlan();
  struct Case {
    const char* what;
    const char* file;
    std::function<std::string(std::string)> damage;
    const char* row0;
    const char* hint;  // on row 24 after "Press any key to continue...", or ""
  };
  auto set16 = [](std::string b, size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
    return b;
  };
  const Case cases[] = {
      {"no fields", "PLANS.DAT", [&](std::string b) { return set16(b, 8, 33); },
       "TABLE FILE DAMAGED: C:PLANS.DAT", ""},
      {"wrong record length", "PLANS.DAT", [&](std::string b) { return set16(b, 10, 7); },
       "TABLE FILE DAMAGED: C:PLANS.DAT", ""},
      {"header length past the file", "PLANS.DAT",
       [&](std::string b) { return set16(b, 8, 0xFFF1); }, "TABLE FILE DAMAGED: C:PLANS.DAT", ""},
      {"empty memo file", "PLANS.DBT", [](std::string) { return std::string(); },
       "MEMO FILE DAMAGED: C:PLANS.DBT", ""},
      {"index cut short", "PLANS.NTX", [](std::string b) { return b.substr(0, 700); },
       "INDEX FILE CORRUPTED: C:PLANS.NTX", "(quillbinder-files repair rebuilds it)"},
      // The table's own fault, not its index's, and one a repair mends.
      {"table cut short", "PLANS.DAT", [](std::string b) { return b.substr(0, b.size() - 40); },
       "TABLE FILE DAMAGED: C:PLANS.DAT", "(quillbinder-files repair mends it)"},
      {"header count too high", "PLANS.DAT", [&](std::string b) { return set16(b, 4, 7); },
       "TABLE FILE DAMAGED: C:PLANS.DAT", "(quillbinder-files repair mends it)"},
      {"swap journal damaged", "PLANS.DAT.SWP",
       [](std::string) { return std::string("swap 2\nx\n"); }, "TABLE FILE DAMAGED: C:PLANS.DAT",
       "(quillbinder-files check tells more)"},
  };
  std::map<std::string, std::string> sound;
  for (const char* n : {"PLANS.DAT", "PLANS.DBT", "PLANS.NTX"}) sound[n] = ReadFile(n);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "PLANS.DAT.SWP");
    for (const auto& [n, bytes] : sound) WriteFile(n, bytes);
    WriteFile(c.file, c.damage(sound[c.file]));
    NewRun();
    bool shown = false;
    term().Type("x");
    term().Checkpoint([&](ScriptedTerminal& t) {
      shown = true;
      EXPECT_EQ(t.RowText(0).substr(0, std::strlen(c.row0)), c.row0) << t.ScreenText();
      EXPECT_EQ(t.RowText(24).find("Can't Find"), std::string::npos);
      if (*c.hint) {
        EXPECT_EQ(t.Text(24, 30, static_cast<int>(std::strlen(c.hint))), c.hint);
      }
    });
    term().Type("x");
    EXPECT_TRUE(RunProgram());
    EXPECT_TRUE(shown);
  }
}

TEST_F(FaultsTest, AHangUpWhileEditingKeepsTheTextAndTheNextStartTellsWhereOnce) {
  OnePlan();
  term().Type("x");
  OpenNewPlanSection(term());
  term().Type("Read two poems");
  term().Hangup();
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(ReadFile("RECOVER.TXT"), "Read two poems");
  // The plan with its title stays, and is counted.
  NewRun();
  EXPECT_EQ(FieldOfRecord(rt(), 2, "TITLE").substr(0, 5), "Poems");
  EXPECT_EQ(PlanCount(), 2);
  EXPECT_EQ(SettingsCount(), 2);

  NewRun();
  bool told = false;
  term().Type("x");
  term().Checkpoint([&](ScriptedTerminal& t) {
    told = t.RowText(11).find("RECOVER.TXT") != std::string::npos;
    EXPECT_TRUE(told) << t.ScreenText();
    EXPECT_NE(t.RowText(12).find("F8"), std::string::npos);
  });
  term().Type("x");
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{"); });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_TRUE(told);

  // Told once; a second hang-up keeps its text beside the first.
  NewRun();
  term().Type("x");
  term().Checkpoint(
      [](ScriptedTerminal& t) { EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{") << t.ScreenText(); });
  OpenNewPlanSection(term());
  term().Type("Write a sonnet");
  term().Hangup();
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(ReadFile("RECOVER.TXT"), "Read two poems");
  EXPECT_EQ(ReadFile("RECOVER1.TXT"), "Write a sonnet");

  // A plan still blank goes with the terminal: the count stays the number of plans.
  NewRun();
  term().Type("xa");
  term().Keys({KeyId::kEnter});
  term().Hangup();
  EXPECT_TRUE(RunProgram());
  NewRun();
  EXPECT_EQ(SettingsCount(), 3);
  rt().SetHideDeleted(true);
  platform::WorkAreas& db = rt().db();
  db.Select(7);
  db.Use("C:PLANS.dat");
  double visible = 0;
  for (db.GoTop(); !db.Eof(); db.Skip(1)) ++visible;
  db.Close();
  EXPECT_EQ(visible, 3);
}

TEST_F(FaultsTest, AHangUpNeverReplacesAKeptTextNorFollowsALinkAndSaysSoWhenNoneCanBeKept) {
  OnePlan();
  struct Case {
    const char* what;
    std::function<void()> before;
    const char* kept_in;
  };
  const Case cases[] = {
      {"all ten first names taken",
       [&] {
         WriteFile("RECOVER.TXT", "0");
         for (int i = 1; i <= 9; ++i)
           WriteFile("RECOVER" + std::to_string(i) + ".TXT", std::to_string(i));
       },
       "RECOVE10.TXT"},
      {"a directory", [&] { fs::create_directory(dir_ / "RECOVER.TXT"); }, "RECOVER1.TXT"},
      {"a link that leads nowhere",
       [&] { fs::create_symlink("gone/kept.txt", dir_ / "recover.txt"); }, "RECOVER1.TXT"},
  };
  auto clear_kept = [&] {
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (platform::ToUpperAscii(e.path().filename().string()).starts_with("RECOVE"))
        fs::remove_all(e.path());
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_kept();
    c.before();
    NewRun();
    term().Type("x");
    OpenNewPlanSection(term());
    term().Type("Read two poems");
    term().Hangup();
    EXPECT_TRUE(RunProgram());
    EXPECT_EQ(ReadFile(c.kept_in), "Read two poems");
    EXPECT_EQ(ReadFile("RECOVER.NEW"), c.kept_in);
    EXPECT_EQ(end_note(), "");
    if (fs::exists(dir_ / "RECOVER9.TXT")) {
      EXPECT_EQ(ReadFile("RECOVER9.TXT"), "9");
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "gone"));

  // No name can be written: the shell is told, as the program ends, that the text is lost.
  clear_kept();
  bool full = true;
  NewRunOnFillingDisk(".$$$", &full);
  term().Type("x");
  OpenNewPlanSection(term());
  term().Type("Read two poems");
  term().Hangup();
  EXPECT_TRUE(RunProgram());
  EXPECT_EQ(end_note(), "the section being edited could not be kept (" +
                            (dir_ / "RECOVER.TXT").string() +
                            ": No space left on device): its changes are lost");
  EXPECT_FALSE(fs::exists(dir_ / "RECOVER.TXT"));
}

TEST_F(FaultsTest, ASettingsFileNameWithAFolderInItOpensNothingOffTheDataDrive) {
  OnePlan();
  fs::create_directory(dir_ / "sub");
  for (const char* ext : {".DAT", ".DBT", ".NTX"}) {
    fs::copy_file(dir_ / (std::string("PLANS") + ext), dir_ / "sub" / (std::string("ZZ") + ext));
  }
  for (const char* fn : {"sub/zz", "sub\\zz", "sub/ZZ.x"}) {
    SCOPED_TRACE(fn);
    SetSetting("FN", platform::Value{std::string(fn)});
    NewRun();
    bool refused = false;
    term().Type("x");
    term().Checkpoint([&](ScriptedTerminal& t) {
      refused = t.RowText(0).starts_with("Can't Find Drive/File(C:" + platform::ToUpperAscii(fn) +
                                         ".DAT)! {R}etry,{A}bort,{C}reate/Change? (R/A/C)");
      EXPECT_TRUE(refused) << t.ScreenText();
    });
    term().Type("ra");  // Retry asks again while the name is as it was
    EXPECT_TRUE(RunProgram());
    EXPECT_TRUE(refused);
    EXPECT_FALSE(fs::exists(dir_ / "sub" / "ZZ.LCK")) << "the table off the data drive was taken";
  }
}

TEST_F(FaultsTest, AHelpDatabaseThatCannotBeIndexedAtStartUpSaysSoAndTheProgramGoesOn) {
  OnePlan();
  WriteFile("HELP.PLS", "");
  bool told = false;
  term().Checkpoint([&told](ScriptedTerminal& t) {
    told = t.RowText(11).find("No HELP: table file damaged: HELP.PLS") != std::string::npos;
    EXPECT_TRUE(told) << t.ScreenText();
  });
  term().Type("xx");
  term().Checkpoint([](ScriptedTerminal& t) { EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{"); });
  ExitProgram();
  EXPECT_TRUE(RunProgram());
  EXPECT_TRUE(told);
  EXPECT_EQ(ReadFile("HELP.PLS"), "");
}

}  // namespace
}  // namespace scenarios
