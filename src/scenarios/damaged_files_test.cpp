// The program started over damaged files: each of its files truncated, emptied, zeroed in
// part or with bytes flipped. Every start ends in one of the program's own messages or works;
// it never crashes or hangs, and it writes nothing into the damaged file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "platform/db/work_areas.h"
#include "program/program_test_fixture.h"

namespace scenarios {
namespace {

namespace fs = std::filesystem;
using program::ProgramTest;

using platform::KeyId;

enum class Damage { kHalf, kEmpty, kZeroed, kFlipped };

std::string Damaged(std::string bytes, Damage how, uint32_t seed) {
  std::mt19937 rng(seed);
  switch (how) {
    case Damage::kHalf: bytes.resize(bytes.size() / 2); break;
    case Damage::kEmpty: bytes.clear(); break;
    case Damage::kZeroed:
      for (size_t i = bytes.size() / 4; i < bytes.size() / 2; ++i) bytes[i] = 0;
      break;
    case Damage::kFlipped:
      for (int i = 0; i < 8 && !bytes.empty(); ++i) {
        bytes[rng() % bytes.size()] ^= static_cast<char>(1 + rng() % 255);
      }
      break;
  }
  return bytes;
}

class DamagedFilesTest : public ProgramTest {
 protected:
  // A completed directory with two plans, and the help files the first start makes.
  void Prepare() {
    CompleteSettings();
    platform::WorkAreas& db = rt().db();
    db.Select(1);
    db.Use("C:PLANS.dat", {"C:PLANS"});
    for (const char* title : {"Fractions", "Poems"}) {
      db.Append();
      db.Replace("TITLE", platform::Value{std::string(title)});
      db.Replace("METHOD", platform::Value{std::string("A method for ") + title});
    }
    db.Close();
    SetSetting("FET", platform::Value{2.0});
    term().Type("x");
    ExitProgram();
    ASSERT_TRUE(RunProgram());
  }
};

// How a start over a damaged file ends: in one of the program's own messages, or at the main
// menu as usual.
enum class Outcome {
  kWorks,
  kIndexCorrupted,
  kTableDamaged,
  kMemoDamaged,
  kProgramFiles,
  kOpenError
};

const char* Name(Outcome o) {
  switch (o) {
    case Outcome::kWorks: return "works";
    case Outcome::kIndexCorrupted: return "INDEX FILE CORRUPTED";
    case Outcome::kTableDamaged: return "TABLE FILE DAMAGED";
    case Outcome::kMemoDamaged: return "MEMO FILE DAMAGED";
    case Outcome::kProgramFiles: return "Program Files Missing";
    case Outcome::kOpenError: return "Can't Find Drive/File(";
  }
  return "?";
}

// What each start ends in, by file and damage (half, empty, zeroed, flipped). A damaged table
// (the plans or the colour settings) or an empty memo file is named with its damage; the help
// files, the lock file and the read-me are made anew or not needed to reach the main menu.
struct Expected {
  const char* file;
  Outcome by_damage[4];
};
constexpr Outcome W = Outcome::kWorks;
const Expected kExpected[] = {
    {"COLOUR.SET",
     {Outcome::kTableDamaged, Outcome::kTableDamaged, Outcome::kTableDamaged,
      Outcome::kTableDamaged}},
    {"HELP.DBT", {W, W, W, W}},
    {"HELP.PLS", {W, W, W, W}},
    {"HELP.PXI", {W, W, W, W}},
    {"HELP.PXK", {W, W, W, W}},
    {"HELP.PXS", {W, W, W, W}},
    {"PLANS.DAT",
     {Outcome::kTableDamaged, Outcome::kTableDamaged, Outcome::kTableDamaged,
      Outcome::kTableDamaged}},
    {"PLANS.DBT", {W, Outcome::kMemoDamaged, W, W}},
    {"PLANS.LCK", {W, W, W, W}},
    {"PLANS.NTX", {Outcome::kIndexCorrupted, Outcome::kIndexCorrupted, W, W}},
    {"READ1ST.DOC", {W, W, W, W}},
};

TEST_F(DamagedFilesTest, EveryDamagedFileEndsInAMessageOrWorksAndIsNotMadeWorse) {
  Prepare();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string n = e.path().filename().string();
    if (n != "NEWUSER.DAT" && n != "NEWUSER.DBT") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected_names;
  for (const Expected& e : kExpected) expected_names.push_back(e.file);
  ASSERT_EQ(names, expected_names);
  // Keep the sound files to put back after each case.
  std::map<std::string, std::string> sound;
  for (const std::string& n : names) sound[n] = ReadFile(n);
  uint32_t seed = 1;
  for (const Expected& expected : kExpected) {
    const std::string name = expected.file;
    for (Damage how : {Damage::kHalf, Damage::kEmpty, Damage::kZeroed, Damage::kFlipped}) {
      for (const auto& [n, bytes] : sound) WriteFile(n, bytes);
      std::string damaged = Damaged(sound[name], how, seed++);
      WriteFile(name, damaged);
      NewRun();
      term().KeepHistory(true);
      // Through the title screen and any message, then away: Esc and Enter leave the main
      // menu, "a" aborts a recovery question, other keys close messages.
      term().Type("x");
      term().Keys({KeyId::kEsc, KeyId::kEnter});
      term().Type("axx");
      term().Keys({KeyId::kEsc, KeyId::kEnter});
      std::string label = name + " damage " + std::to_string(static_cast<int>(how));
      bool ended = false;
      EXPECT_NO_THROW(ended = RunProgram()) << label;
      EXPECT_TRUE(ended) << label << ": the program waited for more keys";
      std::vector<Outcome> shown;
      for (Outcome o : {Outcome::kIndexCorrupted, Outcome::kTableDamaged, Outcome::kMemoDamaged,
                        Outcome::kProgramFiles, Outcome::kOpenError}) {
        if (term().Showed(Name(o))) shown.push_back(o);
      }
      const bool at_menu = term().Showed("Add A New Plan To Quils File");
      EXPECT_LE(shown.size(), 1u) << label;
      const Outcome outcome = shown.empty() ? Outcome::kWorks : shown[0];
      if (outcome == Outcome::kWorks) {
        EXPECT_TRUE(at_menu) << label << ": ended without a word";
      }
      EXPECT_STREQ(Name(outcome), Name(expected.by_damage[static_cast<int>(how)])) << label;
      run_.reset();
      EXPECT_EQ(ReadFile(name), damaged) << label << ": the damaged file was written to";
    }
  }
}

}  // namespace
}  // namespace scenarios
