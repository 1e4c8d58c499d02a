// The program started over damaged files: each of its files truncated, emptied, zeroed in
// part or with bytes flipped. Every start ends in one of the program's own messages or works;
// it never crashes or hangs, and it writes nothing into the damaged file.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "testing/program_fixture.h"

namespace testing_support {
namespace {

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

TEST_F(DamagedFilesTest, EveryDamagedFileEndsInAMessageOrWorksAndIsNotMadeWorse) {
  Prepare();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string n = e.path().filename().string();
    if (n != "NEWUSER.DAT" && n != "NEWUSER.DBT") names.push_back(n);
  }
  ASSERT_GE(names.size(), 4u);
  // Keep the sound files to put back after each case.
  std::map<std::string, std::string> sound;
  for (const std::string& n : names) sound[n] = ReadFile(n);
  uint32_t seed = 1;
  for (const std::string& name : names) {
    for (Damage how : {Damage::kHalf, Damage::kEmpty, Damage::kZeroed, Damage::kFlipped}) {
      for (const auto& [n, bytes] : sound) WriteFile(n, bytes);
      std::string damaged = Damaged(sound[name], how, seed++);
      WriteFile(name, damaged);
      NewRun();
      // Through the title screen and any message, then away: Esc and Enter leave the main
      // menu, "a" aborts a recovery question, other keys close messages.
      term().Type("x");
      term().Keys({KeyId::kEsc, KeyId::kEnter});
      term().Type("axx");
      term().Keys({KeyId::kEsc, KeyId::kEnter});
      std::string label = name + " damage " + std::to_string(static_cast<int>(how));
      EXPECT_NO_THROW(RunProgram()) << label;
      run_.reset();
      EXPECT_EQ(ReadFile(name), damaged) << label << ": the damaged file was written to";
    }
  }
}

}  // namespace
}  // namespace testing_support
