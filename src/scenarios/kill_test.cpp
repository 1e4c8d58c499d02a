// The program killed with SIGKILL at random moments while it adds, changes and erases plans,
// crunches the file and prints to file: afterwards the files open, every plan kept before the kill
// is there with its section text, and the program starts normally.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "frame/settings.h"
#include "platform/db/work_areas.h"
#include "program/program_test_fixture.h"

namespace scenarios {
namespace {

namespace fs = std::filesystem;
using program::ProgramTest;

using platform::KeyEvent;
using platform::KeyId;

class KillTest : public ProgramTest {
 protected:
  // Notes a kept plan where the parent finds it after the kill, durably.
  static void Journal(const fs::path& file, const std::string& title) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    std::string line = title + "\n";
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::fsync(fd);
    ::close(fd);
  }

  // The work of the child: plans added (each journalled once kept), one changed, a spare one
  // added and erased, the file crunched, and more plans added.
  void QueueWork(const fs::path& journal) {
    term().Type("x");
    auto add = [&](const std::string& title, bool keep_note) {
      term().Type("a");
      term().Keys({KeyId::kEnter});
      term().Type(title);
      term().Keys({KeyId::kPgDn, KeyId::kEnter});
      term().Type("Method of " + title);
      term().Key(KeyEvent::Alt('W'));
      term().Keys({KeyId::kPgDn});
      term().Type("n");
      // Noted only when the plan was really kept: back on the main menu.
      if (keep_note) {
        term().Checkpoint([journal, title](platform::ScriptedTerminal& t) {
          if (t.Text(1, 3, 13) == "}Quillbinder{") Journal(journal, title);
        });
      }
    };
    for (int i = 0; i < 6; ++i) add("Kept plan " + std::to_string(i), true);
    // A change of the class of the first plan.
    term().Type("c");
    term().Keys({KeyId::kEnter, KeyId::kEnter, KeyId::kEnter});
    term().Type("Grade 5\r");
    term().Keys({KeyId::kEsc, KeyId::kEsc, KeyId::kEsc});
    // A spare plan, added and erased.
    add("A spare plan", false);
    term().Type("e");
    term().Keys({KeyId::kEnter});  // the spare plan sorts first
    term().Type("y");
    // Crunch File.
    term().Type("u");
    term().Type("c");
    term().Keys({KeyId::kEsc});
    // The listing and the whole plans to file.
    term().Type("l");
    term().Keys({KeyId::kEnter});
    // A run polls the keyboard at every line; an idle step keeps the next keys for after it.
    term().Type("lf");
    term().Idle(1.0);
    term().Type("qf");
    term().Idle(1.0);
    term().Keys({KeyId::kEsc, KeyId::kEsc});
    for (int i = 6; i < 10; ++i) add("Kept plan " + std::to_string(i), true);
    ExitProgram();
  }

  void CheckAfterKill(const fs::path& journal, const std::string& label) {
    std::set<std::string> kept;
    {
      std::ifstream in(journal);
      std::string line;
      while (std::getline(in, line)) kept.insert(line);
    }
    NewRun();
    platform::WorkAreas& db = rt().db();
    std::string failure;
    rt().failures().Install(platform::FailureKind::kOpen, [&](const platform::Failure& f) {
      failure = f.info;
      return false;
    });
    rt().failures().Install(platform::FailureKind::kDb, [&](const platform::Failure& f) {
      failure = f.info;
      return false;
    });
    db.SetHideDeleted(true);
    ASSERT_TRUE(db.Use("C:PLANS.dat", {"C:PLANS"})) << label << ": " << failure;
    std::map<std::string, std::string> found;
    for (db.GoTop(); !db.Eof(); db.Skip(1)) {
      found[frame::TrimRight(std::get<std::string>(db.Get("TITLE")))] =
          std::get<std::string>(db.Get("METHOD"));
    }
    EXPECT_TRUE(failure.empty()) << label << ": " << failure;
    for (const std::string& title : kept) {
      auto it = found.find(title);
      ASSERT_NE(it, found.end()) << label << ": " << title << " was lost";
      EXPECT_EQ(it->second, "Method of " + title) << label;
    }
    // The program starts normally: to the main menu and out again.
    NewRun();
    term().Type("x");
    bool menu = false;
    term().Checkpoint(
        [&](platform::ScriptedTerminal& t) { menu = t.Text(1, 3, 13) == "}Quillbinder{"; });
    ExitProgram();
    EXPECT_TRUE(RunProgram()) << label;
    EXPECT_TRUE(menu) << label << ": the program did not start normally";
  }
};

TEST_F(KillTest, APlanKeptBeforeAKillIsThereAfterIt) {
  setenv("QUILLBINDER_PRINTER", (dir_ / "printer.out").c_str(), 1);
  CompleteSettings();
  std::map<std::string, std::string> sound;
  for (const auto& e : fs::directory_iterator(dir_)) {
    sound[e.path().filename().string()] = ReadFile(e.path().filename().string());
  }
  // How long the whole work takes when nothing stops it: the range the kills are spread over.
  const fs::path journal = dir_.parent_path() / (dir_.filename().string() + ".journal");
  auto run_child = [&]() -> pid_t {
    pid_t pid = fork();
    if (pid == 0) {
      NewRun();
      QueueWork(journal);
      RunProgram();
      _exit(0);
    }
    return pid;
  };
  auto start = std::chrono::steady_clock::now();
  pid_t whole = run_child();
  int status = 0;
  waitpid(whole, &status, 0);
  double full = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(status)) << "the work did not finish by itself";
  {
    std::ifstream in(journal);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    ASSERT_EQ(lines, 10) << "the work went astray: not every plan was kept";
  }
  CheckAfterKill(journal, "no kill");

  std::mt19937 rng(7);
  const int kills = 40;
  for (int i = 0; i < kills; ++i) {
    fs::remove(journal);
    for (const auto& [n, bytes] : sound) WriteFile(n, bytes);
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (!sound.count(e.path().filename().string())) fs::remove(e.path());
    }
    double at = std::uniform_real_distribution<double>(0.0, full)(rng);
    pid_t pid = run_child();
    std::this_thread::sleep_for(std::chrono::duration<double>(at));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    CheckAfterKill(journal, "kill " + std::to_string(i) + " at " + std::to_string(at) + " s");
    if (HasFailure()) break;
  }
  fs::remove(journal);
}

// Killed on the Add form before anything is typed: no blank plan stands live beside the count
// (the settings' count and the live records agree at the next start).
TEST_F(KillTest, AKillOnTheAddFormLeavesNoBlankLivePlan) {
  CompleteSettings();
  pid_t pid = fork();
  if (pid == 0) {
    NewRun();
    term().Type("x");
    term().Type("a");
    term().Keys({KeyId::kEnter});
    term().Checkpoint([](platform::ScriptedTerminal&) { raise(SIGKILL); });
    term().Type("never typed");
    RunProgram();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not killed on the form";
  NewRun();
  platform::WorkAreas& db = rt().db();
  db.Use("COLOUR.SET");
  const double counted = std::get<double>(db.Get("FET"));
  db.Use("C:PLANS.dat");
  db.SetHideDeleted(true);
  EXPECT_EQ(db.RecCount(), 1u) << "the form's record was not written";
  EXPECT_EQ(static_cast<double>(db.Count()), counted);
  db.Close();
}

}  // namespace
}  // namespace scenarios
