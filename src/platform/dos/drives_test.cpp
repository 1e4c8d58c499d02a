/*
 * Checks drive mapping, name resolution, rename, erase and free space against an in-memory file
 * system, so no host directory is touched. The fixture feeds the drives a map in place of the
 * process environment, and a test changes that map or adds files before it asks for a DOS name.
 * Most checks compare the resulting host path, whose letter case shows whether an entry was found
 * or a new name was made.
 */
#include "platform/dos/drives.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/dos/mem_file_system.h"

namespace platform {
namespace {

class DrivesTest : public ::testing::Test {
 protected:
  DrivesTest()
      : drives_(fs_, "start", [this](const std::string& n) -> std::optional<std::string> {
          // Reads the map at the time of the lookup, so a test can set or erase a variable after
          // the fixture is built.
          auto it = env_.find(n);
          if (it == env_.end()) return std::nullopt;
          return it->second;
        }) {
    fs_.AddDirectory("start");
    fs_.AddDirectory("floppy");
    fs_.AddDirectory("floppy/Data");
  }
  // Declaration order matters: drives_ keeps a reference to fs_ and a callback that reads env_, so
  // it comes last, to be built after both and destroyed before them.
  MemFileSystem fs_;
  std::map<std::string, std::string> env_;
  Drives drives_;
};

TEST_F(DrivesTest, DriveCIsTheStartDirectoryUnlessMapped) {
  EXPECT_EQ(drives_.DriveDirectory('c'), "start");
  EXPECT_FALSE(drives_.DriveDirectory('A'));
  env_["QUILLBINDER_DRIVE_A"] = "floppy";
  // An explicit mapping wins over the start directory, even for C.
  env_["QUILLBINDER_DRIVE_C"] = "floppy/Data";
  EXPECT_EQ(drives_.DriveDirectory('a'), "floppy");
  EXPECT_EQ(drives_.DriveDirectory('C'), "floppy/Data");
}

TEST_F(DrivesTest, FindsNamesWhateverTheirCaseAndCreatesThemUpperCased) {
  env_["QUILLBINDER_DRIVE_A"] = "floppy";
  // Neither "Data" nor "plans.dat" matches the typed "DATA\PLANS.DAT" exactly, so the path
  // expected below must take its spelling from the stored entries.
  fs_.SetContents("floppy/Data/plans.dat", "x");
  std::string path;
  ASSERT_TRUE(drives_.Resolve("a:\\DATA\\PLANS.DAT", &path).ok());
  EXPECT_EQ(path, "floppy/Data/plans.dat");
  ASSERT_TRUE(drives_.Resolve("A:new.ntx", &path).ok());
  EXPECT_EQ(path, "floppy/NEW.NTX");
  ASSERT_TRUE(drives_.Resolve("colour.set", &path).ok());
  EXPECT_EQ(path, "start/COLOUR.SET");
  // Two ways to be not found: B has no mapping at all, while A is mapped but lacks the directory
  // NODIR.
  EXPECT_EQ(drives_.Resolve("B:X.DAT", &path).code(), Status::Code::kNotFound);
  EXPECT_EQ(drives_.Resolve("A:\\NODIR\\X.DAT", &path).code(), Status::Code::kNotFound);
  EXPECT_TRUE(drives_.Exists("A:DATA\\Plans.Dat"));
  EXPECT_FALSE(drives_.Exists("B:PLANS.DAT"));
}

TEST_F(DrivesTest, HostPathsResolveComponentByComponentWhateverTheCase) {
  // What the user typed reaches the program upper-cased by the answer's picture.
  for (const char* dir : {"/", "/srv", "/srv/School", "/srv/School/notes", "/home", "/home/ann",
                          "/home/ann/Plans", "start/Sub"}) {
    fs_.AddDirectory(dir);
  }
  fs_.SetContents("/srv/School/notes/materials1.txt", "m");
  fs_.SetContents("/home/ann/Plans/week1.txt", "w");
  fs_.SetContents("start/Sub/notes.txt", "n");
  env_["HOME"] = "/home/ann";
  struct Case {
    const char* typed;
    const char* path;  // empty: does not resolve
  };
  const Case cases[] = {
      {"/SRV/SCHOOL/NOTES/MATERIALS1.TXT", "/srv/School/notes/materials1.txt"},
      {"/SRV/SCHOOL/NOTES/NEW.TXT", "/srv/School/notes/NEW.TXT"},  // a new file, upper-cased
      {"~/PLANS/WEEK1.TXT", "/home/ann/Plans/week1.txt"},
      {"~/OUT.TXT", "/home/ann/OUT.TXT"},
      {"SUB/NOTES.TXT", "start/Sub/notes.txt"},
      {"./SUB/../SUB/NOTES.TXT", "start/Sub/notes.txt"},
      {"/SRV/NOWHERE/X.TXT", ""},
      {"/SRV/SCHOOL/NOTES/MATERIALS1.TXT/X", ""},  // a file is no directory
  };
  for (const Case& c : cases) {
    // Declared afresh for each case, so a path left by an earlier one cannot satisfy the
    // comparison.
    std::string path;
    Status s = drives_.Resolve(c.typed, &path);
    if (*c.path == '\0') {
      EXPECT_EQ(s.code(), Status::Code::kNotFound) << c.typed << " gave " << path;
    } else {
      EXPECT_TRUE(s.ok()) << c.typed << ": " << s.ToString();
      EXPECT_EQ(path, c.path) << c.typed;
    }
  }
  env_.erase("HOME");
  std::string path;
  EXPECT_FALSE(drives_.Resolve("~/OUT.TXT", &path).ok());
}

TEST_F(DrivesTest, RenameReplacesOnlyWhenAsked) {
  fs_.SetContents("start/TEMP.DBF", "new");
  fs_.SetContents("start/plans.dat", "old");
  EXPECT_FALSE(drives_.Rename("TEMP.DBF", "PLANS.DAT", false).ok());
  // Works only if the refused rename above left TEMP.DBF in place. The target is found as
  // plans.dat and keeps that lower-case name, which the next line reads.
  ASSERT_TRUE(drives_.Rename("temp.dbf", "PLANS.DAT", true).ok());
  EXPECT_EQ(fs_.Contents("start/plans.dat"), "new");
  EXPECT_FALSE(drives_.Exists("TEMP.DBF"));
  EXPECT_TRUE(drives_.Erase("PLANS.DAT").ok());
  // The first erase removed the only match, so a second one must report failure.
  EXPECT_FALSE(drives_.Erase("PLANS.DAT").ok());
  fs_.set_free_bytes(12345);
  uint64_t free_bytes = 0;
  ASSERT_TRUE(drives_.FreeBytes('C', &free_bytes).ok());
  EXPECT_EQ(free_bytes, 12345u);
  EXPECT_FALSE(drives_.FreeBytes('Q', &free_bytes).ok());
}

}  // namespace
}  // namespace platform
