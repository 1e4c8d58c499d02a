/*
 * Runs the export and import commands on plan files in a test directory and checks exit codes,
 * messages, output and what is stored afterwards. Export tests cover the text formats and the
 * order of the plans, with and without a usable index; one calls ExportPlans directly to vary how
 * much it may hold in memory. Import tests cover conversion, field checks and refusals. Where an
 * import must change nothing, a Snapshot from before the run is compared with one from after it,
 * leaving out PLANS.LCK.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "companion/companion_test_util.h"
#include "companion/exchange/csv.h"
#include "companion/exchange/export_plans.h"
#include "planfiles/section_text.h"
#include "platform/db/ntx_test_layout.h"

namespace companion {
namespace {

// Erases each pair of 0x8D and LF. The search goes on at the same index after an erase, so pairs
// standing side by side all go.
std::string SoftBreaksRemoved(std::string s) {
  for (size_t i = 0; (i = s.find("\x8D\n", i)) != std::string::npos;) s.erase(i, 2);
  return s;
}

class ExportImportTest : public CompanionTest {};

// Turns a CR LF, a lone CR or a lone LF into one CR LF each, so "a\rb\nc" becomes "a\r\nb\r\nc".
// Soft breaks must be removed first: their LF would otherwise become a hard break and the 0x8D
// stay behind.
std::string HardBreaksAsCrLf(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      out += "\r\n";
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Takes the sample plans through a CSV file into a second, empty directory and compares the stored
// records. Both sides are normalized first, because soft breaks may fall elsewhere and lone line
// ends come back as CR LF.
TEST_F(ExportImportTest, ExportThenImportIntoAnEmptyTableGivesTheSamePlans) {
  AddPlans(SamplePlans());
  const fs::path csv = dir_ / "plans.csv";
  RunResult e = Run({"export", "--deleted", "--output", csv.string()});
  ASSERT_EQ(e.exit, kExitOk) << e.err;
  EXPECT_NE(e.err.find("4 plans exported"), std::string::npos);

  fs::path other = MakeDir("empty");
  MakeProgramDir(other);
  RunResult i = Run({"import", csv.string()}, other);
  ASSERT_EQ(i.exit, kExitOk) << i.err;

  // The export walks the title index, so the copy holds the plans in title order.
  std::vector<StoredPlan> want = StoredPlans();
  // Entry k is the place in the source table of the plan that comes k-th in the copy: the copy's
  // first plan is the source's second.
  const std::vector<size_t> title_order = {1, 2, 0, 3};  // Atoms, MMM..., Volcanoes, fractions
  // The wrap is the editor's again: soft breaks aside, the texts are the same.
  std::vector<StoredPlan> got = StoredPlans(other);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) {
    StoredPlan w = want[title_order[k]];
    // A lone CR or LF comes back a hard break (CR LF), as the editor and the print run take it.
    for (std::string& s : w.sections) s = HardBreaksAsCrLf(SoftBreaksRemoved(s));
    for (std::string& s : got[k].sections) {
      // Measures the line before each soft break, from the last LF or the start of the text. With
      // an LF at 40 and the break at 116 the line has 116 - 40 - 1 = 75 characters, within the 76
      // allowed.
      for (size_t at = 0; (at = s.find("\x8D\n", at)) != std::string::npos; at += 2) {
        EXPECT_LE(s.rfind("\n", at) == std::string::npos ? at : at - s.rfind("\n", at) - 1, 76u);
      }
      s = SoftBreaksRemoved(s);
    }
    EXPECT_EQ(got[k], w) << "plan " << k;
  }
  // Three plans are kept, the marked one is carried over marked and not counted.
  EXPECT_EQ(PlanCount(other), 3);
  // The check command must also accept the table, memo and index the import wrote.
  RunResult c = Run({"check"}, other);
  EXPECT_EQ(c.exit, kExitOk) << c.out;
}

TEST_F(ExportImportTest, CsvHasAHeaderIsoDatesAndQuotedSectionsHoldingParagraphs) {
  std::vector<TestPlan> p = SamplePlans();
  AddPlans({p[0], p[3]});
  RunResult e = Run({"export"});
  ASSERT_EQ(e.exit, kExitOk) << e.err;
  // METHOD is quoted for its line break, MATERIALS for its comma and TITLE for both comma and
  // quotes; the empty OUTCOMES is just two commas in a row.
  EXPECT_EQ(e.out,
            "TITLE,CLASS,START,END,DATES,LESSON,METHOD,GOALS,OUTCOMES,MATERIALS,EVALUATION\r\n"
            "\"Volcanoes, \"\"hot\"\" rocks\",7th Science,2026-01-05,2026-01-09,5,12,"
            "\"Lecture\r\nthen a lab with wrapped text\",Know magma,,\"Baking soda, vinegar\","
            "Quiz ╔═╗ done\r\n");  // the marked plan is left out without --deleted
  RunResult bom = Run({"export", "--bom"});
  ASSERT_EQ(bom.exit, kExitOk) << bom.err;
  // The mark goes in front once and changes nothing else.
  EXPECT_EQ(bom.out, "\xEF\xBB\xBF" + e.out);
}

TEST_F(ExportImportTest, SectionsLongerThanOneReadAreExportedWhole) {
  std::vector<TestPlan> p = SamplePlans();
  std::string para;
  // Each line is 14 bytes plus the digits of k, which makes 34,890 bytes in all. The commas,
  // quotes and 0x82 bytes recur throughout, so quoting and conversion have work to do wherever a
  // read happens to end.
  for (int k = 0; k < 2000; ++k) para += "line " + std::to_string(k) + ", \"q\" \x82\r\n";
  // Short and empty sections stand between the long ones, so a long section must not spill into
  // its neighbours.
  p[1].sections = {para, "short", para + "more", "", std::string(70000, 'z')};
  AddPlans({p[1]});
  RunResult e = Run({"export"});
  ASSERT_EQ(e.exit, kExitOk) << e.err;
  std::string field;
  std::string want = "Atoms,Chemistry \u00e9l\u00e8ve,,,,-3,";
  // The expected row is built from whole sections in memory, converted and then quoted, so it does
  // not depend on how the export splits its reads.
  for (size_t i = 0; i < 5; ++i) {
    field.clear();
    AppendCsvField(planfiles::StoredToUtf8(p[1].sections[i], true), &field);
    want += (i ? "," : "") + field;
  }
  // Skips the header row and compares everything after it, so extra output at the end would fail
  // too.
  EXPECT_EQ(e.out.substr(e.out.find("\r\n") + 2), want + "\r\n");
}

TEST_F(ExportImportTest, RecordsReadAheadInStretchesComeOutInIndexOrder) {
  std::vector<TestPlan> plans(300);
  // 7919 and 800 share no factor, so the 300 titles are all different, and each has three digits,
  // so text order is number order. Records 0, 1 and 2 get T100, T819 and T738.
  for (size_t i = 0; i < plans.size(); ++i) {
    // Index order far from file order.
    plans[i].title = "T" + std::to_string(100 + (i * 7919) % 800);
    plans[i].sections[0] = "plan " + std::to_string(i);
    plans[i].deleted = i % 50 == 0;
  }
  AddPlans(plans);
  RunResult whole = Run({"export", "--deleted"});  // every record held at once
  ASSERT_EQ(whole.exit, kExitOk) << whole.err;
  std::vector<std::string> titles;
  // Takes the text before the first comma of each row. This works because no field here holds a
  // comma or a line break.
  for (size_t at = whole.out.find("\r\n") + 2; at < whole.out.size();) {
    titles.push_back(whole.out.substr(at, whole.out.find(',', at) - at));
    at = whole.out.find("\r\n", at) + 2;
  }
  ASSERT_EQ(titles.size(), plans.size());
  EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));

  // The same files are exported again through ExportPlans itself, where held_bytes can be set.
  platform::PosixFileSystem pfs;
  PlanFiles files;
  files.table = (dir_ / "PLANS.DAT").string();
  files.memo = (dir_ / "PLANS.DBT").string();
  files.index = Index().string();
  // One record at a time (read one by one), ten (close enough for large reads), all but one.
  for (size_t held : {size_t{1}, size_t{10 * 133}, size_t{299 * 133}}) {
    ExportOptions options;
    options.deleted = true;
    options.held_bytes = held;
    std::string out;
    ExportResult result;
    platform::Status s = ExportPlans(
        pfs, files, options,
        [&](std::string_view piece) {
          // The output arrives in pieces, which are joined here before the comparison.
          out += piece;
          return platform::Status::OK();
        },
        &result);
    ASSERT_TRUE(s.ok()) << s.ToString();
    // The memory limit may change how records are read, but not one byte of the output.
    EXPECT_EQ(out, whole.out) << "held " << held;
  }
}

TEST_F(ExportImportTest, JsonLinesHoldOneObjectPerPlanWithNullForBlanks) {
  std::vector<TestPlan> p = SamplePlans();
  // A tab, quotes and a backslash each need an escape in JSON.
  p[1].sections[0] = "tab\there \"q\" back\\slash";
  AddPlans({p[1], p[3]});
  RunResult e = Run({"export", "--format", "jsonl", "--deleted"});
  ASSERT_EQ(e.exit, kExitOk) << e.err;
  // Blank dates and the blank DATES number are null, while blank sections are empty strings. A
  // LESSON of 0 stays 0, and DELETED tells the marked plan from the other.
  EXPECT_EQ(e.out,
            "{\"TITLE\":\"Atoms\",\"CLASS\":\"Chemistry élève\",\"START\":null,\"END\":null,"
            "\"DATES\":null,\"LESSON\":-3,\"METHOD\":\"tab\\there \\\"q\\\" back\\\\slash\","
            "\"GOALS\":\"\",\"OUTCOMES\":\"\",\"MATERIALS\":\"\",\"EVALUATION\":\"\","
            "\"DELETED\":false}\n"
            "{\"TITLE\":\"fractions\",\"CLASS\":\"Math\",\"START\":null,\"END\":null,"
            "\"DATES\":null,\"LESSON\":0,\"METHOD\":\"marked for deletion\",\"GOALS\":\"\","
            "\"OUTCOMES\":\"\",\"MATERIALS\":\"\",\"EVALUATION\":\"\",\"DELETED\":true}\n");
}

TEST_F(ExportImportTest, WithoutAUsableIndexTheExportSaysSoAndKeepsRecordOrder) {
  // Volcanoes is stored before Atoms, the reverse of title order, so the last check can tell
  // record order from title order.
  AddPlans({SamplePlans()[0], SamplePlans()[1]});
  fs::remove(Index());
  RunResult e = Run({"export"});
  ASSERT_EQ(e.exit, kExitOk) << e.err;
  EXPECT_NE(e.err.find("record order"), std::string::npos);
  EXPECT_LT(e.out.find("Volcanoes"), e.out.find("Atoms"));
}

// An index from another program that keeps equal titles in descending record order: the
// export walks it whole, in the order it holds the plans.
TEST_F(ExportImportTest, AnIndexWithDescendingDuplicatesIsExportedWhole) {
  const char* titles[] = {"Atoms", "Botany", "Cells"};
  std::vector<TestPlan> plans;
  for (int i = 0; i < 90; ++i) {
    TestPlan p;
    // Titles take turns, so records 1, 4, 7 and on are Atoms, 2, 5, 8 and on Botany, and 3, 6, 9
    // and on Cells: 30 of each.
    p.title = titles[i % 3];
    p.sections[0] = "plan " + std::to_string(i + 1);
    plans.push_back(p);
  }
  AddPlans(plans);
  std::vector<platform::IndexEntry> laid;
  for (int t = 0; t < 3; ++t) {
    std::string key(titles[t]);
    // Padded with blanks to 30, the key length given to LayIndexFile below.
    key.resize(30, ' ');
    // Counts down within one title, so Atoms is laid as records 88, 85 and so on to 1. The
    // unsigned r ends the loop at 0, before it could wrap around.
    for (uint32_t r = 90; r >= 1; --r) {
      if ((r - 1) % 3 == static_cast<uint32_t>(t)) laid.push_back({key, r});
    }
  }
  platform::PosixFileSystem pfs;
  platform::LayIndexFile(pfs, Index().string(), "title", 30, laid, 8);
  RunResult e = Run({"export"});
  ASSERT_EQ(e.exit, kExitOk) << e.err;
  std::vector<std::string> want, got;
  for (const platform::IndexEntry& x : laid) want.push_back("plan " + std::to_string(x.recno));
  // Finds METHOD in each row by its ",plan " start and cuts it at the next comma or CR. The list
  // must match the index entry for entry, so a skipped, repeated or reordered plan fails.
  for (size_t at = e.out.find(",plan "); at != std::string::npos;
       at = e.out.find(",plan ", at + 1)) {
    got.push_back(e.out.substr(at + 1, e.out.find_first_of(",\r", at + 1) - at - 1));
  }
  EXPECT_EQ(got, want);
}

// Names only the first seven fields; the rows under it carry seven values and the other sections
// are left out.
const char kHeader[] = "TITLE,CLASS,START,END,DATES,LESSON,METHOD\r\n";

TEST_F(ExportImportTest, OneBadRowRefusesTheWholeFileWithItsLineNumber) {
  AddPlans({SamplePlans()[1]});
  const std::string csv = std::string(kHeader) + "Maps,Geo,2026-02-02,,,1,\"two\r\nlines\"\r\n" +
                          "Rocks,Geo,2026-02-30,,,2,\r\n" +  // line 4
                          "Soil,Geo,,,,3,\r\n";
  WriteFile(dir_ / "in.csv", csv);
  // Starting from 1, the count must reach 3 once the two good rows are added.
  SetPlanCount(1);
  auto before = Snapshot();
  RunResult r = Run({"import", "in.csv"});
  EXPECT_EQ(r.exit, kExitProblems);
  EXPECT_NE(r.err.find("in.csv: line 4: START: \"2026-02-30\" is not a date"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("nothing was imported"), std::string::npos);
  auto after = Snapshot();
  // The run may leave PLANS.LCK behind, and that is no change to the plans.
  after.erase("PLANS.LCK");
  EXPECT_EQ(after, before);

  r = Run({"import", "--skip-bad", "in.csv"});
  EXPECT_EQ(r.exit, kExitProblems) << r.err;  // rows were skipped
  EXPECT_NE(r.err.find("2 plans added, 1 rows skipped"), std::string::npos) << r.err;
  std::vector<StoredPlan> got = StoredPlans();
  // The plan that was there before, then Maps and Soil in the order of their rows.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].fixed.substr(0, 4), "Maps");
  EXPECT_EQ(got[1].sections[0], "two\r\nlines");
  EXPECT_EQ(got[2].fixed.substr(0, 4), "Soil");
  EXPECT_EQ(PlanCount(), 3);
  EXPECT_EQ(Run({"check"}).exit, kExitOk);
}

TEST_F(ExportImportTest, TextTheProgramAcceptsWhenTypedIsImportedAsItStoresIt) {
  RunResult r = Run({"import", "-"}, {},
                    std::string(kHeader) +
                        "\"C\u2019est 2,50 \u20ac\",,,,,,\"\u201cPaste\u201d \u2013 "
                        "\u0153uvre\u2026 \U0001F600\"\r\n");
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  std::vector<StoredPlan> got = StoredPlans();
  ASSERT_EQ(got.size(), 1u);
  // The curly apostrophe becomes a plain one and the euro sign "EUR", which gives 14 characters;
  // 16 blanks fill the title to 30.
  EXPECT_EQ(got[0].fixed.substr(0, 30), "C'est 2,50 EUR" + std::string(16, ' '));
  // One character may become several, as the ligature and the ellipsis do. The emoji has no
  // replacement and becomes a question mark, which is accepted here because --strict is not given.
  EXPECT_EQ(got[0].sections[0], "\"Paste\" - oeuvre... ?");
  // A paragraph longer than a line is wrapped where the editor's word wrap would break it.
  std::string para;
  // Five of these 15-character pieces make a line of 75, and a sixth would make 90, so the soft
  // break comes after every fifth. The blank before the break is kept, and so is the hard break
  // before "next".
  for (int i = 0; i < 12; ++i) para += "word" + std::to_string(i) + " and more ";
  r = Run({"import", "-"}, {}, std::string(kHeader) + "Long,,,,,,\"" + para + "\r\nnext\"\r\n");
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(StoredPlans()[1].sections[0],
            "word0 and more word1 and more word2 and more word3 and more word4 and more \x8D\n"
            "word5 and more word6 and more word7 and more word8 and more word9 and more \x8D\n"
            "word10 and more word11 and more \r\nnext");
}

TEST_F(ExportImportTest, EveryValueIsCheckedAgainstItsField) {
  struct Case {
    std::string row;
    std::string reason;  // empty: accepted
  };
  // Many cases sit on either side of a limit: 30 and 31 characters, or -999 and -1000. 2024-02-29
  // passes because 2024 is a leap year. The literal with \x1A is split in two because the b of
  // "byte" would otherwise be read as another hex digit.
  const Case cases[] = {
      {std::string(31, 'T') + ",,,,,,", "TITLE: longer than 30 characters"},
      {std::string(30, 'T') + "   ,,,,,,", ""},  // trailing blanks do not count
      {"T," + std::string(31, 'C') + ",,,,,", "CLASS: longer than 30 characters"},
      {"T,,12/01/2026,,,,", "START: \"12/01/2026\" is not a date"},
      {"T,,,2026-13-01,,,", "END: \"2026-13-01\" is not a date"},
      {"T,,2024-02-29,,,,", ""},
      {"T,,,,,10000,", "LESSON: \"10000\" does not fit"},
      {"T,,,,,-999,", ""},
      {"T,,,,,-1000,", "LESSON: \"-1000\" does not fit"},
      {"T,,,,,1.5,", "LESSON: \"1.5\" is not a whole number"},
      {"T,,,,,twelve,", "LESSON: \"twelve\" is not a number"},
      {"T,,,,100,,", "DATES: \"100\" does not fit"},
      {"T →,,,,,,", "TITLE: holds \"→\""},  // with --strict, as every case here
      {"T,,,,,,end\x1A"
       "byte",
       "METHOD: holds the end-of-file character"},
      {"T,,,,,,\"\xC3\"", "METHOD: is not valid UTF-8"},
      {"T,,,,,", "6 fields, the header has 7"},
      {"\"T\"x,,,,,,", "text after the closing quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    RunResult r = Run({"import", "--strict", "-"}, {}, std::string(kHeader) + c.row + "\r\n");
    if (c.reason.empty()) {
      EXPECT_EQ(r.exit, kExitOk) << r.err;
    } else {
      EXPECT_EQ(r.exit, kExitProblems);
      EXPECT_NE(r.err.find("-: line 2: " + c.reason), std::string::npos) << r.err;
    }
  }
  // All cases import into the same table, so the three accepted rows add up and no refused row may
  // have left a record.
  EXPECT_EQ(StoredPlans().size(), 3u);
}

TEST_F(ExportImportTest, AHeaderLineThatNamesNoPlanFieldIsAUsageError) {
  const auto before = Snapshot();
  RunResult r = Run({"import", "-"}, {}, "TITLE,COLOUR\r\nT,red\r\n");
  EXPECT_EQ(r.exit, kExitUsage);
  EXPECT_NE(r.err.find("\"COLOUR\" is no field of the plan table"), std::string::npos) << r.err;
  // Header names are matched without regard to case, so these two name the same field.
  r = Run({"import", "-"}, {}, "title,Title\r\n");
  EXPECT_NE(r.err.find("appears twice"), std::string::npos) << r.err;
  // Taken after both refused runs, so neither may have changed the files.
  auto after = Snapshot();
  after.erase("PLANS.LCK");
  EXPECT_EQ(after, before);
}

TEST_F(ExportImportTest, ImportKeepsTheIndexOnItsOwnKey) {
  fs::remove(Index());
  // Builds a new index keyed on LESSON in place of the one on the title.
  WithEngine(dir_, [](platform::WorkAreas& db) {
    db.Use("C:PLANS.dat");
    db.IndexOn("LESSON", "C:PLANS");
  });
  RunResult r = Run({"import", "-"}, {}, "TITLE,LESSON\r\nB,2\r\nA,3\r\nC,1\r\n");
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(Run({"check"}).exit, kExitOk);
  RunResult e = Run({"export", "--format", "jsonl"});
  // Lesson order gives C, B, A, which is neither the order of the rows nor that of the titles. The
  // import must therefore have filed the new records under LESSON.
  EXPECT_LT(e.out.find("\"C\""), e.out.find("\"B\""));
  EXPECT_LT(e.out.find("\"B\""), e.out.find("\"A\""));
}

TEST_F(ExportImportTest, ImportRefusesFilesThatNeedRepairFirst) {
  AddPlans({SamplePlans()[0], SamplePlans()[1]});
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  // The table holds two plans, so a count of 5 is too high and 1 too low. The damage is done only
  // when the function is called, after the files have been put back.
  const Case cases[] = {
      {"count too high", [&] { SetU32(Table(), 4, 5); }},
      // An append here would cut off the record the header does not count.
      {"count too low", [&] { SetU32(Table(), 4, 1); }},
      {"index damaged", [&] { SetBytes(Index(), 1024, std::string(8, '\xFF')); }},
  };
  // Sound copies, written back before each case so that it meets only its own damage.
  const std::string table = ReadFile(Table()), index = ReadFile(Index());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Table(), table);
    WriteFile(Index(), index);
    c.damage();
    auto before = Snapshot();
    RunResult r = Run({"import", "-"}, {}, "TITLE\r\nNew\r\n");
    // Refusing the files has another exit code than refusing a row, which gives kExitProblems.
    EXPECT_EQ(r.exit, kExitFailed);
    EXPECT_NE(r.err.find("need repair first"), std::string::npos) << r.err;
    auto after = Snapshot();
    // Dropped from both sides, since a run in an earlier case may have left the file there before
    // this one starts.
    before.erase("PLANS.LCK");
    after.erase("PLANS.LCK");
    EXPECT_TRUE(after == before);
  }
}

}  // namespace
}  // namespace companion

namespace companion {
namespace {

TEST_F(ExportImportTest, ThePlanCountStopsAtTheMostItsFieldHolds) {
  // 9990 and 20 new plans would make 10010, more than the field holds, so the count stays at 9999.
  // All 20 plans must be stored even so.
  SetPlanCount(9990);
  std::string csv = "TITLE\r\n";
  for (int i = 0; i < 20; ++i) csv += "Plan " + std::to_string(i) + "\r\n";
  RunResult r = Run({"import", "-"}, {}, csv);
  ASSERT_EQ(r.exit, kExitOk) << r.err;
  EXPECT_EQ(PlanCount(), 9999);
  EXPECT_EQ(StoredPlans().size(), 20u);
}

}  // namespace
}  // namespace companion
