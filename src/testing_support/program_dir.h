// A program directory seeded with the shipped files and a scripted run-time on it, for the tests
// of every application folder. It stands below the application: a test that runs the whole
// program takes program::ProgramTest (program/program_test_fixture.h), which adds the run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "planfiles/plan_record.h"
#include "platform/db/work_areas.h"
#include "platform/testing/scripted_runtime.h"

namespace testing_support {

namespace fs = std::filesystem;

class ProgramDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qb_app_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& e : fs::directory_iterator(QB_SHARE_DIR)) {
      fs::copy(e.path(), dir_ / e.path().filename());
    }
    NewRun();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A fresh run-time (a new start of the program) on the same directory.
  void NewRun() {
    run_.reset();
    platform::FileSetup files;
    files.start_dir = dir_.string();
    files.env = [](const std::string&) { return std::optional<std::string>(); };
    run_ = std::make_unique<platform::ScriptedRuntime>(std::move(files));
  }
  platform::ScriptedTerminal& term() { return *run_->term; }
  platform::Runtime& rt() { return *run_->rt; }

  // Changes a field of the settings file before a run.
  void SetSetting(const char* field, platform::Value v) {
    platform::WorkAreas& db = rt().db();
    db.Select(5);
    db.Use("COLOUR.SET");
    db.Replace(field, v);
    db.Close();
    db.Select(1);
  }
  // Settings as after the first-time set-up on drive C, with an empty plan table PLANS.
  void CompleteSettings() {
    SetSetting("DAT", platform::Value{std::string("C")});
    platform::WorkAreas& db = rt().db();
    db.Select(5);
    db.Use("NEWUSER.DAT");
    db.CopyTo("C:PLANS.dat");
    db.Use("C:PLANS.dat");
    db.IndexOn(planfiles::kTitle, "C:PLANS");
    db.Close();
    db.Select(1);
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  fs::path dir_;
  std::unique_ptr<platform::ScriptedRuntime> run_;
};

}  // namespace testing_support
