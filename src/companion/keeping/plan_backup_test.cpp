/*
 * Runs the backup command end to end: it packs a plan directory into an archive, restores that
 * into a second directory and compares the two by file bytes, stored plans and printed output.
 * Refusals are tested from the other side, with a damaged table or a hand-built archive, by taking
 * a snapshot of the destination before the restore and comparing it afterwards. The tests rely on
 * the fixture's own directory as the source, and on the plan count in the settings being set to
 * match the table before a backup is taken.
 */
#include "companion/keeping/plan_backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <ctime>

#include "companion/companion_test_util.h"
#include "platform/testing/scripted_runtime.h"
#include "program/quillbnd.h"

namespace companion {
namespace {

class BackupTest : public CompanionTest {
 protected:
  // The single archive the backup wrote into `dir`.
  fs::path ArchiveIn(const fs::path& dir) {
    // Directory order is unspecified, so with two archives present either might be returned; call
    // this while there is just one. With none the path comes back empty.
    fs::path found;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().string().ends_with(".tar.gz")) found = e.path();
    }
    return found;
  }
  // An archive holding `entries` (name, contents) as written by another tool.
  void WriteArchive(const fs::path& path,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
    // Built with libarchive directly, because the names and combinations the refusal tests need
    // cannot be had from the backup command. ASSERT_EQ leaves the enclosing function by a plain
    // return, so this helper has to return void.
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& [name, data] : entries) {
      archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, name.c_str());
      // A tar header carries the entry's size ahead of its data, so the size must be set before
      // the header is written.
      archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_write_header(a, e);
      archive_write_data(a, data.data(), data.size());
      archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
  }
};

TEST_F(BackupTest, ABackupRestoredIntoANewDirectoryOpensInTheProgram) {
  AddPlans(SamplePlans());
  SetPlanCount(3);
  fs::path store = MakeDir("store");
  RunResult b = Run({"backup", "--output", store.string()});
  ASSERT_EQ(b.exit, kExitOk) << b.err;
  // Looked up before the second backup below puts another .tar.gz into the same directory.
  const fs::path archive = ArchiveIn(store);
  char today[16];
  std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
  EXPECT_EQ(archive.filename().string(), std::string("PLANS-") + today + ".tar.gz");
  // COLOUR.SET is listed because its count was set for this table; settings that do not count it
  // are left out of a backup.
  EXPECT_EQ(b.out, archive.string() + "\n  PLANS.DAT\n  PLANS.DBT\n  PLANS.NTX\n  COLOUR.SET\n");
  // A second backup the same day gets a name of its own.
  EXPECT_EQ(Run({"backup", "--output", store.string()}).exit, kExitOk);
  EXPECT_TRUE(fs::exists(store / (std::string("PLANS-") + today + "-2.tar.gz")));

  // A new machine: the shipped files only, then the archive.
  fs::path fresh = MakeDir("fresh");
  // These files include a COLOUR.SET, so the restore has something to replace and must report the
  // copy it kept.
  for (const auto& e : fs::directory_iterator(QB_SHARE_DIR))
    fs::copy(e.path(), fresh / e.path().filename());
  RunResult r = Run({"backup", "--restore", archive.string()}, fresh);
  ASSERT_EQ(r.exit, kExitOk) << r.out << r.err;
  EXPECT_EQ(StoredPlans(fresh), StoredPlans());
  EXPECT_EQ(ReadFile(fresh / "COLOUR.SET"), ReadFile(dir_ / "COLOUR.SET"));
  EXPECT_NE(r.out.find("kept a copy: " + (fresh / "COLOUR.SET").string()), std::string::npos);

  platform::ScriptedRuntime run(ProgramSetup(fresh));
  run.term->Type("x");
  RunResult while_open;
  // The checks run in the middle of the scripted session, while the program still holds its files.
  // The result of the companion run is kept in `while_open` and judged once the session has ended.
  run.term->Checkpoint([&](platform::ScriptedTerminal& t) {
    EXPECT_EQ(t.Text(1, 3, 13), "}Quillbinder{");
    EXPECT_EQ(t.Text(19, 2, 14), "Quils:       3");
    std::string shade;
    // The shade character takes several bytes in UTF-8, so the row is built by appending a string
    // twenty times, not by repeating a char.
    for (int i = 0; i < 20; ++i) shade += "▓";
    EXPECT_EQ(t.Text(0, 0, 20), shade);  // no open failure reported on row 0
    while_open = Run({"check"}, fresh);
  });
  run.term->Keys({platform::KeyId::kEsc});
  run.term->Keys({platform::KeyId::kEnter});
  EXPECT_TRUE(RunsToEnd(run));
  // While the program had the files open the companion refused; afterwards it runs.
  EXPECT_EQ(while_open.exit, kExitFailed);
  EXPECT_NE(while_open.err.find("in use"), std::string::npos) << while_open.err;
  run.rt.reset();
  EXPECT_EQ(Run({"check"}, fresh).exit, kExitOk);
}

TEST_F(BackupTest, ARestoreOfDamagedFilesChangesNothing) {
  AddPlans(SamplePlans());
  SetPlanCount(3);
  // The ten characters, six blanks and 9999, overwrite the memo reference at byte 468, which the
  // message expected below identifies as METHOD of record 1. The backup still succeeds: damage is
  // judged on restore, not on packing.
  SetBytes(Table(), 385 + 83, "      9999");  // a section past the memo file's end
  fs::path store = MakeDir("store");
  ASSERT_EQ(Run({"backup", "--output", (store / "b.tar.gz").string()}).exit, kExitOk);
  fs::path other = MakeDir("other");
  MakeProgramDir(other);
  const auto before = Snapshot(other);
  RunResult r = Run({"backup", "--restore", (store / "b.tar.gz").string()}, other);
  // A set that fails the check ends with kExitProblems, whereas an archive refused for its entries
  // ends with kExitFailed.
  EXPECT_EQ(r.exit, kExitProblems);
  EXPECT_NE(r.out.find("PLANS.DBT: record 1, METHOD: refers to block 9999"), std::string::npos)
      << r.out;
  auto after = Snapshot(other);
  // The restore takes the destination's lock, and the lock file may stay behind; it is no change
  // to the plans.
  after.erase("PLANS.LCK");
  EXPECT_EQ(after, before);
}

TEST_F(BackupTest, ArchivesWithEntriesOutsideTheirPlaceAreRefused) {
  const std::string table = ReadFile(Table());
  // Settings that name the plan table by a path: the plan files would go where it leads.
  fs::path evil_settings = MakeDir("evil_settings");
  // A copy of real settings with just FN changed, so that the name is what gets refused and not a
  // malformed file.
  fs::copy(dir_ / "COLOUR.SET", evil_settings / "COLOUR.SET");
  WithEngine(evil_settings, [](platform::WorkAreas& db) {
    db.Use("COLOUR.SET");
    db.Replace("FN", platform::Value{std::string("../zz")});
  });
  const std::string climbing = ReadFile(evil_settings / "COLOUR.SET");
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string why;
  };
  // Each `why` is searched for in the error output, so a case passes only when refused for its own
  // reason. In the last one 2 << 20 is 2 * 1048576 = 2097152, the size the message quotes.
  const Case cases[] = {
      {{{"../PLANS.DAT", table}}, "\"../PLANS.DAT\" is not a plain file"},
      {{{"/tmp/PLANS.DAT", table}}, "\"/tmp/PLANS.DAT\" is not a plain file"},
      {{{"PLANS.DAT", table}, {"OTHER.DAT", table}}, "holds both PLANS.DAT and OTHER.DAT"},
      {{{"PLANS.DBT", "x"}}, "holds no plan table"},
      {{{"PLANS.DAT", table}, {"PLANS.RCY", table}}, "holds PLANS.RCY without the other file"},
      {{{"COLOUR.SET", climbing}, {"PLANS.DAT", table}},
       "the settings name the plan table \"../zz\", which is no plain name"},
      // Settings are one record: a bomb of zeros is refused before a byte of it is written.
      {{{"PLANS.DAT", table}, {"COLOUR.SET", std::string(2 << 20, '\0')}},
       "COLOUR.SET declares 2097152 bytes, more than a plan file can be"},
  };
  fs::path other = MakeDir("other");
  MakeProgramDir(other);
  const auto before = Snapshot(other);
  for (const Case& c : cases) {
    // Written to the fixture's directory, not to `other`, so the archive never shows up in the
    // snapshots compared below.
    WriteArchive(dir_ / "evil.tar.gz", c.entries);
    RunResult r = Run({"backup", "--restore", (dir_ / "evil.tar.gz").string()}, other);
    EXPECT_EQ(r.exit, kExitFailed) << c.why;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    auto after = Snapshot(other);
    after.erase("PLANS.LCK");
    EXPECT_EQ(after, before);
    fs::remove(dir_ / "evil.tar.gz");
  }
  // The snapshots cover `other` alone, so places outside it are looked at separately.
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "PLANS.DAT"));
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "ZZ.DAT"));
  // Nor does any other command follow such settings.
  fs::copy(evil_settings / "COLOUR.SET", other / "COLOUR.SET",
           fs::copy_options::overwrite_existing);
  RunResult check = Run({"check"}, other);
  EXPECT_NE(check.err.find("which is no plain name"), std::string::npos) << check.err;
}

// Erased plans are part of a backup: the recycle table goes into the archive and comes back
// with the plans, so that what was erased can still be recovered after a restore.
TEST_F(BackupTest, TheRecycleTableIsBackedUpAndRestored) {
  // The last sample plan is the one marked deleted; without it three live plans remain.
  std::vector<TestPlan> plans = SamplePlans();
  plans.pop_back();  // none marked deleted: the erase below is the only one
  AddPlans(plans);
  WithEngine(dir_, [](platform::WorkAreas& db) {
    db.Use("C:PLANS.dat", {"C:PLANS"});
    db.Goto(1);
    db.Delete();
    // RecycleMarked has to come before Pack: it keeps the marked records, and Pack then removes
    // them from the table.
    uint32_t kept = 0;
    ASSERT_TRUE(db.RecycleMarked(&kept).ok());
    db.Pack();
  });
  // Three plans less the erased one; the settings have to agree with the packed table.
  SetPlanCount(2);
  const RunResult listed = Run({"recover", "--list"});
  ASSERT_NE(listed.out.find("Volcanoes"), std::string::npos) << listed.out;
  fs::path store = MakeDir("store");
  RunResult b = Run({"backup", "--output", (store / "b.tar.gz").string()});
  ASSERT_EQ(b.exit, kExitOk) << b.err;
  EXPECT_EQ(b.out, (store / "b.tar.gz").string() +
                       "\n  PLANS.DAT\n  PLANS.DBT\n  PLANS.NTX\n  PLANS.RCY\n  PLANS.RCT\n"
                       "  COLOUR.SET\n");

  fs::path fresh = MakeDir("fresh");
  for (const auto& e : fs::directory_iterator(QB_SHARE_DIR))
    fs::copy(e.path(), fresh / e.path().filename());
  RunResult r = Run({"backup", "--restore", (store / "b.tar.gz").string()}, fresh);
  ASSERT_EQ(r.exit, kExitOk) << r.out << r.err;
  EXPECT_EQ(ReadFile(fresh / "PLANS.RCY"), ReadFile(dir_ / "PLANS.RCY"));
  EXPECT_EQ(ReadFile(fresh / "PLANS.RCT"), ReadFile(dir_ / "PLANS.RCT"));
  // The same listing means that the kept plan's number, dates and title all survived the round
  // trip.
  EXPECT_EQ(Run({"recover", "--list"}, fresh).out, listed.out);
  ASSERT_EQ(Run({"recover", "1"}, fresh).exit, kExitOk);
  // The two live plans restored plus the one just recovered.
  EXPECT_EQ(StoredPlans(fresh).size(), 3u);
  EXPECT_EQ(Run({"check"}, fresh).exit, kExitOk);
}

TEST_F(BackupTest, AnExistingArchiveIsNeverReplaced) {
  // The content need not be an archive: the name being taken is enough. A file named outright gets
  // no number added, unlike a backup into a directory, so the command has to fail.
  WriteFile(dir_ / "mine.tar.gz", "precious");
  RunResult r = Run({"backup", "--output", "mine.tar.gz"});
  EXPECT_EQ(r.exit, kExitFailed);
  EXPECT_EQ(ReadFile(dir_ / "mine.tar.gz"), "precious");
}

}  // namespace
}  // namespace companion
