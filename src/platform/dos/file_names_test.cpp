/*
 * Checks the pure string helpers for DOS names, mostly through tables of input and expected
 * result, with no file system involved.
 */
#include "platform/dos/file_names.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(FileNamesTest, DerivedNames) {
  struct Case {
    const char* name;
    const char* memo;   // ReplaceExtension(name, ".DBT")
    const char* index;  // DefaultExtension(name, ".NTX")
  };
  // Only the last dot of the last component counts: "A.B.C" loses just ".C", and the dot in the
  // directory "DIR.X" does not give "FN" an extension, so both calls append one there.
  const Case cases[] = {
      {"PLANS.dat", "PLANS.DBT", "PLANS.dat"},
      {"C:PLANS", "C:PLANS.DBT", "C:PLANS.NTX"},
      {"HELP.PLS", "HELP.DBT", "HELP.PLS"},
      {"C:\\DIR.X\\FN", "C:\\DIR.X\\FN.DBT", "C:\\DIR.X\\FN.NTX"},
      {"A.B.C", "A.B.DBT", "A.B.C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceExtension(c.name, ".DBT"), c.memo) << c.name;
    EXPECT_EQ(DefaultExtension(c.name, ".NTX"), c.index) << c.name;
  }
}

TEST(FileNamesTest, SplitsTheDriveLetter) {
  EXPECT_EQ(SplitDrive("c:PLANS.dat").drive, 'C');
  EXPECT_EQ(SplitDrive("c:PLANS.dat").path, "PLANS.dat");
  EXPECT_EQ(SplitDrive("PLANS.dat").drive, 0);
  // A digit before the colon is not taken as a drive.
  EXPECT_EQ(SplitDrive("1:X").drive, 0);
}

TEST(FileNamesTest, EightDotThreeRule) {
  struct Case {
    const char* name;
    bool valid;
  };
  // The limits are tested one past the edge: nine name characters, four extension characters, no
  // name before the dot, a second dot.
  const Case cases[] = {
      {"PLANS.DAT", true},   {"C:ABCDEFGH.NTX", true},
      {"A", true},           {"ABCDEFGHI.DAT", false},
      {"PLANS.DATA", false}, {"MY PLAN.DAT", false},
      {".DAT", false},       {"A*.DAT", false},
      {"A.B.C", false},      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValid83(c.name), c.valid) << c.name;
  EXPECT_EQ(Cut83("HELP.PLS.DBF"), "HELP.PLS");
  // Ten name characters are cut to eight and four extension characters to three.
  EXPECT_EQ(Cut83("ABCDEFGHIJ.LONG"), "ABCDEFGH.LON");
}

}  // namespace
}  // namespace platform
