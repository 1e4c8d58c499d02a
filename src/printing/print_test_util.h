// A program directory with settings and plans written straight into the tables, a printer
// device that is a file, and golden-file comparison of printed bytes, for the printing tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frame/error_handlers.h"
#include "frame/screen_conventions.h"
#include "frame/settings.h"
#include "planfiles/plan_record.h"
#include "platform/db/work_areas.h"
#include "platform/output/line_output.h"
#include "platform/output/printer_device.h"
#include "testing_support/program_dir.h"

namespace printing {

namespace fs = std::filesystem;

struct TestPlan {
  std::string title;
  std::string klass = "Grade 5 Science";
  double lesson = 1;
  const char* start = "20270104";
  const char* end = "20270108";
  double days = 5;
  std::array<std::string, 5> sections{};  // METHOD GOALS OUTCOMES MATERIALS EVALUATION
};

// `n` plans "Plan 01".. with lessons 1..n, one-line sections.
inline std::vector<TestPlan> NumberedPlans(int n) {
  std::vector<TestPlan> plans;
  for (int i = 1; i <= n; ++i) {
    char title[16];
    std::snprintf(title, sizeof title, "Plan %02d", i);
    TestPlan p;
    p.title = title;
    p.lesson = i;
    plans.push_back(p);
  }
  return plans;
}

// `n` lines "Line 1".."Line n" joined by CR LF.
inline std::string TextLines(int n) {
  std::string t;
  for (int i = 1; i <= n; ++i)
    t += (i > 1 ? "\r\n" : "") + std::string("Line ") + std::to_string(i);
  return t;
}

// The dump kept beside each golden file: one row per printed line, printable characters as
// themselves and every other byte (and "<") as its hex value in angle brackets, so escape codes,
// form feeds and line ends can be read and checked by eye.
inline std::string HexDump(const std::string& bytes) {
  std::string out;
  char buf[8];
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127 && c != '<') {
      out += ch;
    } else {
      std::snprintf(buf, sizeof buf, "<%02x>", c);
      out += buf;
    }
    if (c == '\n') out += '\n';
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

class PrintTest : public testing_support::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    CompleteSettings();
    SetSetting("PROP", platform::Value{std::string("Ann Teacher")});
    SetSetting("SCHO", platform::Value{std::string("Hill School")});
  }

  void AddPlans(const std::vector<TestPlan>& plans) {
    const auto& kMemos = planfiles::kSections;
    platform::WorkAreas& db = rt().db();
    db.Select(1);
    db.Use("C:PLANS.dat", {"C:PLANS"});
    for (const TestPlan& p : plans) {
      db.Append();
      db.Replace(planfiles::kTitle, platform::Value{p.title});
      db.Replace(planfiles::kClass, platform::Value{p.klass});
      db.Replace(planfiles::kLesson, platform::Value{p.lesson});
      db.Replace(planfiles::kDates, platform::Value{p.days});
      db.Replace(planfiles::kStart, platform::Value{platform::Date::FromDtos(p.start)});
      db.Replace(planfiles::kEnd, platform::Value{platform::Date::FromDtos(p.end)});
      for (int i = 0; i < 5; ++i) {
        if (!p.sections[i].empty()) db.Replace(kMemos[i], platform::Value{p.sections[i]});
      }
    }
    db.Close();
  }

  // The state as the program holds it after start-up (with `laz` as the printer type), the
  // error handlers installed, the plan table open on its first plan in area 1, and the printer
  // a file of the test directory.
  void Open(const char* laz = "D") {
    SetSetting("LAZ", platform::Value{std::string(laz)});
    platform::WorkAreas& db = rt().db();
    db.Select(2);
    db.Use("COLOUR.SET");
    frame::LoadSettings(rt(), st_);
    frame::SetDrawingConstants(st_);
    frame::BuildColourStrings(st_);
    frame::SetStandardColours(rt(), st_);
    frame::InstallErrorHandlers(rt(), st_);
    db.Select(1);
    db.Use("C:PLANS.dat", {"C:PLANS"});
    db.GoTop();
    rt().output().SetPrinterDevice(
        std::make_unique<platform::PrinterDevice>((dir_ / "printer").string()));
  }

  // Runs `product` with the keys already typed; false when the keys ran out first.
  bool Run(const std::function<void()>& product) {
    try {
      product();
      return true;
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
  }

  std::string Printed() const { return ReadFile("printer"); }
  // A print file as the program leaves it at its end (closed, with its end mark).
  std::string PrintFile(const std::string& name) {
    EXPECT_TRUE(rt().output().CloseAlternate().ok());
    return ReadFile(name);
  }

  // Compares with testdata/<name> and its dump <name>.hex; QB_UPDATE_GOLDEN=1 rewrites both.
  void ExpectGolden(const std::string& name, const std::string& bytes) {
    fs::path golden = fs::path(QB_SOURCE_DIR) / "src/printing/testdata" / name;
    fs::path dump = golden;
    dump += ".hex";
    if (std::getenv("QB_UPDATE_GOLDEN")) {
      std::ofstream(golden, std::ios::binary) << bytes;
      std::ofstream(dump, std::ios::binary) << HexDump(bytes);
      return;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << "no golden file " << golden;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string want = ss.str();
    if (want != bytes) {
      size_t at = 0;
      while (at < want.size() && at < bytes.size() && want[at] == bytes[at]) ++at;
      size_t from = at < 32 ? 0 : at - 32;
      ADD_FAILURE() << name << " differs at byte " << at << "\nwanted:\n"
                    << HexDump(want.substr(from, 64)) << "got:\n"
                    << HexDump(bytes.substr(from, 64));
    }
    std::ifstream din(dump, std::ios::binary);
    std::stringstream ds;
    ds << din.rdbuf();
    EXPECT_EQ(ds.str(), HexDump(want)) << name << ".hex is not the dump of " << name;
  }

  frame::AppState st_;
};

}  // namespace printing
