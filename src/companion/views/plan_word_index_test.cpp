// Search through the word index gives what the scan of every text gives, whatever happened to
// the table or to the index file between two searches.
#include "companion/views/plan_word_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>

#include "companion/companion_test_util.h"
#include "companion/views/plan_search.h"
#include "platform/db/coding.h"
#include "utilities/plan_rebuild.h"

namespace companion {
namespace {

class WordIndexTest : public CompanionTest {
 protected:
  fs::path IndexFile() const { return dir_ / "PLANS.QWX"; }

  std::string Search(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"search"};
    args.insert(args.end(), words.begin(), words.end());
    RunResult r = Run(args);
    EXPECT_EQ(r.exit == kExitOk, !r.out.empty()) << r.err;
    return std::to_string(r.exit) + "\n" + r.out;
  }
  // The answer of a search with no index to go by: every text read, as before the index.
  std::string Scanned(const std::vector<std::string>& words) {
    fs::remove(IndexFile());
    return Search(words);
  }
  std::string IndexBytes() {
    std::ifstream in(IndexFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void ExpectIndexAgrees(const std::vector<std::string>& words, const std::string& why) {
    const std::string indexed = Search(words);
    EXPECT_EQ(indexed, Scanned(words)) << why << ": " << words[0];
  }

  // The lines of the scan of a copy of the plan files, with no index: this one's left alone.
  std::string ScanLines(const std::vector<std::string>& words) {
    if (scan_dir_.empty()) {
      scan_dir_ = MakeDir("scan");
      MakeProgramDir(scan_dir_);
    }
    for (const char* name : {"PLANS.DAT", "PLANS.DBT", "PLANS.NTX"}) {
      fs::copy_file(dir_ / name, scan_dir_ / name, fs::copy_options::overwrite_existing);
    }
    fs::remove(scan_dir_ / "PLANS.QWX");
    fs::remove(scan_dir_ / "PLANS.QWD");
    std::vector<std::string> args = {"search"};
    args.insert(args.end(), words.begin(), words.end());
    const RunResult r = Run(args, scan_dir_);
    EXPECT_TRUE(r.exit == kExitOk || r.exit == 1) << r.err;
    return r.out;
  }
  fs::path scan_dir_;

  // Three segments' worth of plans, two in three holding "alpha", the others "beta".
  static std::vector<TestPlan> ThreeSegmentsOfPlans() {
    std::vector<TestPlan> plans;
    for (uint32_t i = 0; i < 3 * kSegmentRecords; ++i) {
      plans.push_back(Plan("Plan " + std::to_string(i % 500),
                           {i % 3 ? "alpha" : "beta", "", "", "", ""},
                           "2026" + std::to_string(1001 + i % 28)));
    }
    return plans;
  }
  static TestPlan Plan(const std::string& title, std::array<std::string, 5> sections,
                       const std::string& start = "20261102", double lesson = 1) {
    return {.title = title,
            .cls = "Grade 5",
            .start = start,
            .end = start,
            .lesson = lesson,
            .sections = sections};
  }
};

TEST_F(WordIndexTest, TheIndexFindsWhatTheScanFinds) {
  AddPlans({
      Plan("Fractions", {"Cut the pie into eight pieces", "Know halves", "", "", ""}),
      Plan("Caf\x82 culture",
           {"",
            "Order a cr\x8Ame br\x96l\x82"
            "e",
            "", "", ""},
           "20261005"),
      Plan("Volcanoes", {"", "", "", "", "Quiz \x8D\non magma photo\x8D\nsynthesis"}, ""),
      Plan("Worksheets", {"HOMEWORK: the worksheet, x-ray and don't", "", "", "", ""}),
      Plan("Dict\x82"
           "e",
           {"", "", "", "",
            "\xA4\xA5 ma\xA4"
            "ana"},
           "20261201", 4),
  });
  const std::vector<std::vector<std::string>> queries = {
      {"pie"},
      {"FRACTIONS"},
      {"cafe"},
      {"CRÈME", "brulee"},
      {"crème brûlée"},
      {"ynth"},  // inside a word wrapped across a soft break
      {"photosynthesis"},
      {"on", "magma"},  // a soft break at a blank
      {"work"},
      {"sheet", "home"},  // inside longer words
      {"x-ray"},
      {"don't"},
      {"k:"},  // not words: the scan answers
      {"ma\u00f1ana"},
      {"e"},
      {"grade", "5"},
      {"magma", "pie"},
      {"zzz"}};
  for (const auto& q : queries) ExpectIndexAgrees(q, "case table");
  EXPECT_TRUE(fs::exists(IndexFile()));
  // A search that finds the index sound leaves it as it is.
  const std::string before = IndexBytes();
  Search({"pie"});
  EXPECT_EQ(IndexBytes(), before);
}

TEST_F(WordIndexTest, RandomTextsGiveTheScansAnswer) {
  std::mt19937 rng(7);
  // Few letters, so that words often hold one another; accents, capitals, soft breaks, marks.
  const std::string letters =
      "abeE\x82\x8A\x90"
      "c\x87nrt";
  auto word = [&] {
    std::string w;
    for (int n = 1 + static_cast<int>(rng() % 6); n > 0; --n) w += letters[rng() % letters.size()];
    return w;
  };
  auto text = [&] {
    std::string t;
    for (int n = static_cast<int>(rng() % 40); n > 0; --n) {
      t += word();
      const unsigned r = rng() % 10;
      t += r < 6 ? " " : r < 7 ? "\r\n" : r < 8 ? "\x8D\n" : r < 9 ? ", " : "-";
    }
    return t;
  };
  std::vector<TestPlan> plans;
  for (int i = 0; i < 300; ++i) {
    plans.push_back(Plan(word() + " " + word(), {text(), text(), "", text(), text()},
                         "202611" + std::to_string(10 + static_cast<int>(rng() % 20)),
                         static_cast<double>(rng() % 5)));
    plans.back().deleted = rng() % 20 == 0;
  }
  AddPlans(plans);
  const std::string ascii = "abecnrt";
  for (int q = 0; q < 60; ++q) {
    std::vector<std::string> words;
    for (int n = 1 + q % 2; n > 0; --n) {
      std::string w;
      for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) w += ascii[rng() % ascii.size()];
      words.push_back(w);
    }
    ExpectIndexAgrees(words, "random texts");
  }
}

// Enough plans for two segments of the index, so that one is kept and one read again.
TEST_F(WordIndexTest, ATableChangedBetweenTwoSearchesGivesTheScansAnswer) {
  std::vector<TestPlan> plans;
  for (uint32_t i = 0; i < kSegmentRecords + 300; ++i) {
    plans.push_back(Plan(i % 3 ? "Rivers" : "Deserts",
                         {i % 7 ? "" : "map work", "", "", "", i % 11 ? "quiz" : "glue"},
                         "2026" + std::to_string(1001 + i % 28), static_cast<double>(i % 9)));
  }
  AddPlans(plans);
  const std::vector<std::vector<std::string>> queries = {{"work"}, {"glue", "desert"}, {"quiz"}};
  for (const auto& q : queries) Scanned(q);  // the index as built
  auto after = [&](const std::string& change) {
    for (const auto& q : queries) ExpectIndexAgrees(q, change);
  };
  AddPlans({Plan("Deserts new", {"glue work", "", "", "", ""})});
  after("a plan added");
  WithEngine(dir_, [](platform::WorkAreas& db) {
    db.Use("C:PLANS.dat", {"C:PLANS"});
    db.Goto(5);
    db.Replace("METHOD", platform::Value{std::string("no longer the word")});
    db.Goto(kSegmentRecords + 2);
    db.Replace("EVALUATION", platform::Value{std::string("glue")});
  });
  after("sections changed in both segments");
  WithEngine(dir_, [](platform::WorkAreas& db) {
    db.Use("C:PLANS.dat", {"C:PLANS"});
    db.Goto(8);
    db.Delete();
    db.Pack();
  });
  after("a plan erased");
  platform::PosixFileSystem pfs;
  const utilities::RebuildPaths paths{(dir_ / "PLANS.DAT").string(), (dir_ / "PLANS.DBT").string(),
                                      (dir_ / "TEMP.DBF").string()};
  utilities::RebuildResult result;
  const platform::Date today = *platform::Date::FromYmd(2026, 12, 21);
  ASSERT_TRUE(
      utilities::RebuildPlanFiles(pfs, paths, utilities::RebuildOrder::kLesson, today, &result)
          .ok());
  after("Build For Speed");
  WithEngine(dir_, [](platform::WorkAreas& db) {  // dead space for the crunch to drop
    db.Use("C:PLANS.dat", {"C:PLANS"});
    db.Goto(kSegmentRecords + 5);
    db.Replace("METHOD", platform::Value{std::string("glue work again")});
  });
  ASSERT_TRUE(
      utilities::RebuildPlanFiles(pfs, paths, utilities::RebuildOrder::kPresent, today, &result)
          .ok());
  after("Crunch File");
}

TEST_F(WordIndexTest, ADamagedIndexIsBuiltAgainNotBelieved) {
  std::vector<TestPlan> plans;
  for (int i = 0; i < 600; ++i) {
    plans.push_back(Plan("Plan " + std::to_string(i), {i % 2 ? "alpha" : "beta", "", "", "", ""},
                         "2026" + std::to_string(1001 + i % 28)));
  }
  AddPlans(plans);
  const std::string want = Scanned({"alpha"});
  const std::string sound = IndexBytes();
  ASSERT_GT(sound.size(), 1200u);
  struct Damage {
    const char* what;
    std::function<std::string(std::string)> apply;
  } damages[] = {
      {"truncated", [](std::string b) { return b.substr(0, b.size() / 2); }},
      {"empty", [](std::string) { return std::string(); }},
      {"a byte of a record hash",
       [](std::string b) {
         // After the first segment's counts, its entries and their hash.
         b[8 + 8 + 16 * platform::GetU32(&b[12]) + 8 + 4] ^= 1;
         return b;
       }},
      {"the plans of the words",
       [](std::string b) {
         // The sets lie after the segment's head (its entries and its records' hashes, each
         // with a hash) and before the directory the footer points to.
         const size_t sets =
             8 + 8 + 16 * platform::GetU32(&b[12]) + 8 + 8 * platform::GetU32(&b[8]) + 8;
         const size_t dir = platform::GetU32(&b[b.size() - 32]);
         for (size_t i = sets; i < dir; i += 37) b[i] ^= 0x10;
         return b;
       }},
      {"a byte of the directory",
       [](std::string b) {
         b[b.size() - 40] ^= 1;
         return b;
       }},
      {"the last byte",
       [](std::string b) {
         b.back() ^= 1;
         return b;
       }},
      {"another table's index",
       [](std::string b) { return b.substr(0, 8) + std::string(b.size() - 8, '\x55'); }},
  };
  for (const Damage& d : damages) {
    std::ofstream(IndexFile(), std::ios::binary | std::ios::trunc) << d.apply(sound);
    EXPECT_EQ(Search({"alpha"}), want) << d.what;
    EXPECT_EQ(IndexBytes(), sound) << d.what << ": the index is built again";
  }
}

// The index and its side file are written through a symbolic link only over a file that is
// already one of them: a link planted where they go never has a search overwrite another file.
TEST_F(WordIndexTest, ALinkWhereTheIndexGoesReplacesOnlyAnIndex) {
  AddPlans({Plan("Fractions", {"alpha pie", "", "", "", ""}),
            Plan("Decimals", {"beta", "alpha", "", "", ""}, "20261103", 2)});
  const std::string want = Scanned({"alpha"});
  const std::string index = IndexBytes();
  const fs::path side = dir_ / "PLANS.QWD";
  const fs::path elsewhere = MakeDir("elsewhere");
  struct Case {
    const char* what;
    fs::path link;
    std::string target_bytes;  // empty: the link leads nowhere
    bool replaced;
  } cases[] = {
      {"the index's link to a text", IndexFile(), "precious text\n", false},
      {"the index's link to nothing", IndexFile(), "", false},
      {"the side file's link to a text", side, "precious text\n", false},
      {"the index's link to an old index", IndexFile(), "stale " + index, false},
      {"the index's link to an index", IndexFile(), index.substr(0, 8) + "out of date", true},
  };
  for (const Case& c : cases) {
    fs::remove(IndexFile());
    fs::remove(side);
    const fs::path target = elsewhere / "target";
    fs::remove(target);
    if (!c.target_bytes.empty()) std::ofstream(target, std::ios::binary) << c.target_bytes;
    fs::create_symlink(target, c.link);
    EXPECT_EQ(Search({"alpha"}), want) << c.what;
    EXPECT_TRUE(fs::is_symlink(c.link)) << c.what;
    std::ifstream in(target, std::ios::binary);
    const std::string now(std::istreambuf_iterator<char>(in), {});
    if (c.replaced) {
      EXPECT_EQ(now, index) << c.what << ": the index put in place where the link leads";
    } else {
      EXPECT_EQ(now, c.target_bytes) << c.what << ": left as it was";
    }
    fs::remove(c.link);
  }
}

// Searches under the shared lock may build the index at the same moment: each writes its own
// work file and renames it into place, so both finish with the answer and the index is sound.
// The lines are made by several threads at once, and the index is read by several: whatever
// their number, the lines are those one thread gives, in date order, then lesson.
TEST_F(WordIndexTest, ManyThreadsGiveOneThreadsLinesInDateOrder) {
  std::mt19937 rng(11);
  const std::string letters = "abcde\x82";
  auto text = [&] {
    std::string t;
    for (int n = static_cast<int>(rng() % 30); n > 0; --n) {
      for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k)
        t += letters[rng() % letters.size()];
      t += rng() % 8 ? " " : "\r\n";
    }
    return t;
  };
  std::vector<TestPlan> plans;
  for (uint32_t i = 0; i < kSegmentRecords + 2000; ++i) {
    // Few days and lessons, so that many hits share both and the record decides.
    const unsigned day = static_cast<unsigned>(rng() % 40);
    plans.push_back(Plan(text().substr(0, 30), {text(), text(), "", text(), text()},
                         day < 36 ? "202611" + std::to_string(10 + day % 18) : "",
                         static_cast<double>(rng() % 4)));
    plans.back().deleted = rng() % 50 == 0;
  }
  AddPlans(plans);
  platform::PosixFileSystem pfs;
  const PlanFiles files{.table = (dir_ / "PLANS.DAT").string(),
                        .memo = (dir_ / "PLANS.DBT").string()};
  auto lines = [&](const std::vector<std::string>& words, std::optional<int> section,
                   unsigned threads, bool indexed) {
    if (!indexed) fs::remove(IndexFile());
    SearchArgs args{.words = words, .section = section, .threads = threads};
    std::string out;
    size_t found = 0;
    EXPECT_TRUE(SearchPlans(
                    pfs, files, args, [&](std::string_view l) { out += l; }, &found)
                    .ok());
    EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), found);
    return out;
  };
  const std::vector<std::vector<std::string>> queries = {{"ab"}, {"a", "cd"}, {"e"}, {"\u00e9b"}};
  for (bool indexed : {false, true}) {
    for (const auto& q : queries) {
      for (std::optional<int> section : {std::optional<int>(), std::optional<int>(3)}) {
        const std::string one = lines(q, section, 1, indexed);
        const std::string built = IndexBytes();  // by one thread, when not there before
        EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 1000) << q[0];
        for (unsigned threads : {3u, 8u}) {
          EXPECT_EQ(lines(q, section, threads, indexed), one)
              << q[0] << ", " << threads << " threads";
          EXPECT_TRUE(IndexBytes() == built)
              << "the index file differs: " << q[0] << ", " << threads << " threads";
        }
        // "   2 | 2026-11-10 | ...": the date, then the lesson, rising; undated last.
        std::istringstream in(one);
        std::string last;
        for (std::string line; std::getline(in, line);) {
          std::string date = line.substr(7, 10);
          if (date == std::string(10, ' ')) date = "~";
          const std::string key = date + line.substr(0, 4);
          if (key < last) {
            ADD_FAILURE() << "out of order: " << line;
            break;
          }
          last = key;
        }
      }
    }
  }
}

// Lines are made in date order, but a memo file cut short is named by its first plan whose
// text is gone, as when the plans were read in their order.
TEST_F(WordIndexTest, ACutMemoFileIsNamedByItsFirstPlanLost) {
  std::vector<TestPlan> plans;
  for (int i = 0; i < 20; ++i) {  // later plans earlier in the year, a text of one block each
    plans.push_back(Plan("Rivers", {"glue " + std::to_string(i), "", "", "", ""},
                         "202611" + std::to_string(30 - i)));
  }
  AddPlans(plans);
  ASSERT_EQ(Run({"search", "glue"}).exit, kExitOk);  // the index built
  fs::resize_file(dir_ / "PLANS.DBT", 10 * 512);     // the texts of plans 10 to 20 gone
  for (int run = 0; run < 2; ++run) {
    RunResult r = Run({"search", "glue"});
    EXPECT_NE(r.exit, kExitOk);
    EXPECT_NE(r.err.find("plan 10 cannot be read"), std::string::npos) << r.err;
    fs::remove(IndexFile());  // and as the scan finds it
  }
}

TEST_F(WordIndexTest, TwoSearchesBuildingTheIndexAtOnceBothFinish) {
  AddPlans(ThreeSegmentsOfPlans());
  const std::string want = Scanned({"alpha"}).substr(2);  // the lines, without the exit status
  const std::string sound = IndexBytes();
  for (int round = 0; round < 3; ++round) {
    fs::remove(IndexFile());
    std::vector<pid_t> pids;
    for (int k = 0; k < 2; ++k) {
      const std::string out = (dir_ / ("out" + std::to_string(k))).string();
      const std::string table = (dir_ / "PLANS.DAT").string();
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (freopen(out.c_str(), "w", stdout) == nullptr) _exit(126);
        execl(QB_FILES_BINARY, QB_FILES_BINARY, "--table", table.c_str(), "search", "alpha",
              static_cast<char*>(nullptr));
        _exit(127);
      }
      pids.push_back(pid);
    }
    for (int k = 0; k < 2; ++k) {
      int status = 0;
      ASSERT_EQ(waitpid(pids[static_cast<size_t>(k)], &status, 0), pids[static_cast<size_t>(k)]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      std::ifstream in(dir_ / ("out" + std::to_string(k)), std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), want);
    }
    EXPECT_EQ(IndexBytes(), sound);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_))
      files += e.path().filename().string().rfind("PLANS.QWX", 0) == 0;
    EXPECT_EQ(files, 1u) << "no work file left behind";
  }
}

// The host's file system with the table's stamp as a test needs it, and the bytes read of the
// table counted. kLongAgo moves the table's times an hour back, as for a table last changed long
// before the index was written (a change moves them on all the same); kFrozen holds them still
// an hour ahead, as on a file system whose clock ticks too coarsely to tell two changes apart.
class StampedFileSystem : public platform::PosixFileSystem {
 public:
  enum class Times { kLongAgo, kFrozen };
  StampedFileSystem(std::string table, Times times) : table_(std::move(table)), times_(times) {}
  std::atomic<uint64_t> table_bytes{0};

  platform::Status Open(const std::string& path, platform::OpenMode mode,
                        std::unique_ptr<platform::File>* file) override {
    std::unique_ptr<platform::File> inner;
    platform::Status s = PosixFileSystem::Open(path, mode, &inner);
    if (!s.ok()) return s;
    if (path == table_) {
      *file = std::make_unique<TableFile>(std::move(inner), this);
    } else {
      *file = std::move(inner);
    }
    return s;
  }

 private:
  class TableFile : public platform::File {
   public:
    TableFile(std::unique_ptr<platform::File> inner, StampedFileSystem* fs)
        : inner_(std::move(inner)), fs_(fs) {}
    platform::Status Read(uint64_t offset, size_t n, char* dst, size_t* got) override {
      platform::Status s = inner_->Read(offset, n, dst, got);
      fs_->table_bytes += *got;
      return s;
    }
    platform::Status Write(uint64_t offset, std::string_view data) override {
      return inner_->Write(offset, data);
    }
    platform::Status Size(uint64_t* size) override { return inner_->Size(size); }
    platform::Status Truncate(uint64_t size) override { return inner_->Truncate(size); }
    platform::Status Sync() override { return inner_->Sync(); }
    platform::Status Stamp(platform::FileStamp* stamp) override {
      platform::Status s = inner_->Stamp(stamp);
      constexpr int64_t kHour = 3600 * int64_t{1000000000};
      if (fs_->times_ == Times::kLongAgo) {
        stamp->modified_ns -= kHour;
        stamp->changed_ns -= kHour;
      } else {
        stamp->modified_ns = stamp->changed_ns = fs_->frozen_;
      }
      return s;
    }

   private:
    std::unique_ptr<platform::File> inner_;
    StampedFileSystem* fs_;
  };

  std::string table_;
  Times times_;
  const int64_t frozen_ = (static_cast<int64_t>(::time(nullptr)) + 3600) * 1000000000;
};

class IndexStampTest : public WordIndexTest {
 protected:
  fs::path Table() const { return dir_ / "PLANS.DAT"; }
  fs::path Changes() const { return dir_ / "PLANS.QWD"; }

  void SetUp() override {
    WordIndexTest::SetUp();
    std::vector<TestPlan> plans;
    for (uint32_t i = 0; i < kSegmentRecords + 300; ++i) {
      plans.push_back(Plan(i % 3 ? "Rivers " + std::to_string(i % 40) : "Deserts",
                           {i % 7 ? "" : "map work", "", "", "", i % 11 ? "quiz" : "glue"},
                           "2026" + std::to_string(1001 + i % 28), static_cast<double>(i % 9)));
    }
    AddPlans(plans);
  }

  // The lines of a search through `fs`, or with `count` how many; the table's bytes it read in
  // `*read`.
  std::string Through(StampedFileSystem& fs, const std::vector<std::string>& words,
                      bool count = false, uint64_t* read = nullptr) {
    const PlanFiles files{.table = Table().string(), .memo = (dir_ / "PLANS.DBT").string()};
    SearchArgs args{.words = words, .count_only = count};
    std::string out;
    size_t found = 0;
    fs.table_bytes = 0;
    EXPECT_TRUE(SearchPlans(
                    fs, files, args, [&](std::string_view l) { out += l; }, &found)
                    .ok());
    if (read != nullptr) *read = fs.table_bytes;
    return count ? std::to_string(found) : out;
  }
  // A count through `fs` that reads no more of the table than its header.
  void ExpectKnownByStamp(StampedFileSystem& fs, const std::string& why) {
    uint64_t read = 0;
    Through(fs, {"glue"}, true, &read);
    EXPECT_LT(read, 4096u) << why << ": the table read, of " << fs::file_size(Table());
  }
  void WriteTitle(uint32_t recno, const std::string& title) {
    std::fstream f(Table(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(HeaderLength() + (recno - 1) * RecordLength() + 1));
    f.write(title.data(), static_cast<std::streamsize>(title.size()));
  }
  size_t HeaderLength() {
    std::ifstream f(Table(), std::ios::binary);
    char h[12];
    f.read(h, sizeof h);
    return platform::GetU16(h + 8);
  }
  size_t RecordLength() {
    std::ifstream f(Table(), std::ios::binary);
    char h[12];
    f.read(h, sizeof h);
    return platform::GetU16(h + 10);
  }
};

// A table the index was last found to agree with, its stamp recorded well after its last
// change, is read no further; the answers are those of the scan.
TEST_F(IndexStampTest, AnUnchangedTableIsKnownByItsStampAlone) {
  StampedFileSystem fs(Table().string(), StampedFileSystem::Times::kLongAgo);
  const std::string glue = ScanLines({"glue"}), deserts = ScanLines({"desert", "work"});
  EXPECT_EQ(Through(fs, {"glue"}), glue);  // found to agree: the stamp recorded
  const auto index = fs::last_write_time(IndexFile());
  const auto changes = fs::last_write_time(Changes());
  ExpectKnownByStamp(fs, "unchanged");
  EXPECT_EQ(Through(fs, {"glue"}, true),
            std::to_string(std::count(glue.begin(), glue.end(), '\n')));
  EXPECT_EQ(Through(fs, {"desert", "work"}), deserts);
  EXPECT_EQ(Through(fs, {"glue"}), glue);
  EXPECT_EQ(fs::last_write_time(IndexFile()), index) << "nothing written";
  EXPECT_EQ(fs::last_write_time(Changes()), changes) << "nothing written";
}

// Whatever leaves the table's stamp unlike the one recorded, or keeps it while the bytes change
// on a file system too coarse to tell, the records are read again and the answer is the scan's.
TEST_F(IndexStampTest, ATableChangedSinceItsStampIsReadAgain) {
  const std::vector<std::string> words = {"glue"};
  struct Case {
    const char* what;
    StampedFileSystem::Times times;
    std::function<void()> change;
  } cases[] = {
      {"changed by the program in the same tick as the index was written",
       StampedFileSystem::Times::kFrozen,
       [&] {
         WithEngine(dir_, [](platform::WorkAreas& db) {
           db.Use("C:PLANS.dat", {"C:PLANS"});
           db.Goto(16);  // a plan the word was not in
           db.Replace("TITLE", platform::Value{std::string("Glue at last")});
         });
       }},
      {"replaced by a copy of another's bytes, its times kept (cp -p)",
       StampedFileSystem::Times::kLongAgo,
       [&] {
         const fs::path other = MakeDir("other");
         fs::copy_file(Table(), other / "PLANS.DAT");
         WriteTitle(13, "Glue again");
         struct stat st;
         ASSERT_EQ(::stat(Table().c_str(), &st), 0);
         fs::copy_file(other / "PLANS.DAT", Table(), fs::copy_options::overwrite_existing);
         WriteTitle(14, "Glue thrice");
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, Table().c_str(), times, 0), 0);
       }},
      {"a title written in place, then touch -d back to its time",
       StampedFileSystem::Times::kLongAgo,
       [&] {
         struct stat st;
         ASSERT_EQ(::stat(Table().c_str(), &st), 0);
         WriteTitle(kSegmentRecords + 20, "Glue late");
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, Table().c_str(), times, 0), 0);
       }},
      {"the index moved beside another table", StampedFileSystem::Times::kLongAgo,
       [&] {
         const fs::path other = MakeDir("moved");
         fs::copy_file(Table(), other / "PLANS.DAT");
         fs::copy_file(IndexFile(), other / "PLANS.QWX");
         fs::copy_file(Changes(), other / "PLANS.QWD");
         fs::rename(other / "PLANS.DAT", Table());  // another file, the same bytes but one
         WriteTitle(15, "Glue moved");
         fs::rename(other / "PLANS.QWX", IndexFile());
         fs::rename(other / "PLANS.QWD", Changes());
       }},
  };
  for (const Case& c : cases) {
    StampedFileSystem fs(Table().string(), c.times);
    const std::string before = ScanLines(words);
    EXPECT_EQ(Through(fs, words), before) << c.what;
    if (c.times == StampedFileSystem::Times::kLongAgo) ExpectKnownByStamp(fs, c.what);
    c.change();
    const std::string changed = Through(fs, words);
    EXPECT_NE(changed, before) << c.what << ": the change is one the words see";
    EXPECT_EQ(changed, ScanLines(words)) << c.what;
  }
}

// A few plans changed are read again alone and kept beside the index, which is not rewritten;
// many in one segment have it built again. Changes beside an index that are damaged are not
// believed.
TEST_F(IndexStampTest, AFewChangedPlansAreKeptBesideTheIndex) {
  StampedFileSystem fs(Table().string(), StampedFileSystem::Times::kLongAgo);
  const std::vector<std::vector<std::string>> queries = {{"glue"}, {"desert", "work"}, {"zebra"}};
  auto agrees = [&](const std::string& why) {
    for (const auto& q : queries) {
      const std::string scanned = ScanLines(q);
      EXPECT_EQ(Through(fs, q), scanned) << why << ": " << q[0];
      EXPECT_EQ(Through(fs, q, true),
                std::to_string(std::count(scanned.begin(), scanned.end(), '\n')))
          << why << ": " << q[0];
    }
  };
  // Each change is made after the index was found to agree with the table.
  auto change = [&](const std::function<void(platform::WorkAreas&)>& body) {
    Through(fs, {"glue"});
    WithEngine(dir_, [&](platform::WorkAreas& db) {
      db.Use("C:PLANS.dat", {"C:PLANS"});
      body(db);
    });
  };
  auto changes_file = [&] {
    std::ifstream in(Changes(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Through(fs, {"glue"});
  const std::string index = IndexBytes();
  change([](platform::WorkAreas& db) {
    db.Goto(3);
    db.Replace("METHOD", platform::Value{std::string("zebra glue")});
    db.Goto(kSegmentRecords + 7);
    db.Replace("TITLE", platform::Value{std::string("Zebras")});
    db.Goto(22);  // "glue" in its evaluation
    db.Delete();
    db.Append();
    db.Replace("TITLE", platform::Value{std::string("Glue zebra")});
  });
  agrees("a few plans changed, one added and one marked deleted");
  EXPECT_EQ(IndexBytes(), index) << "a few changed plans: the index itself is not rewritten";
  const std::string sound = changes_file();
  EXPECT_NE(sound.find("zebra"), std::string::npos) << "the changed plans' words kept beside";
  for (size_t at : {size_t{3}, size_t{20}, sound.size() / 2, sound.size() - 1}) {
    std::string bad = sound;
    bad[at] ^= 4;
    std::ofstream(Changes(), std::ios::binary | std::ios::trunc) << bad;
    agrees("the changes damaged at byte " + std::to_string(at));
    EXPECT_EQ(changes_file(), sound) << "written again, byte " << at;
  }
  change([](platform::WorkAreas& db) {
    db.Goto(22);
    db.Recall();
  });
  agrees("a plan recalled");
  change([](platform::WorkAreas& db) {
    for (uint32_t r = 100; r < 100 + 600; ++r) {
      db.Goto(r);
      db.Replace("TITLE", platform::Value{std::string("Zebra ") + std::to_string(r)});
    }
  });
  agrees("many plans of one segment changed");
  EXPECT_NE(IndexBytes(), index) << "the segment built again";
}

// Changed plans kept beside the index are folded into it once they are many: the segments that
// hold them are built again and the index written whole, with the scan's answers all along. A
// search that finds more changed than are kept beside builds the segments past them again.
TEST_F(WordIndexTest, ManyChangedPlansAreFoldedIntoTheIndex) {
  AddPlans(ThreeSegmentsOfPlans());
  // How many plans the changes file holds: after its name, a stamped index and a stamped table.
  auto changed = [&] {
    std::ifstream in(dir_ / "PLANS.QWD", std::ios::binary);
    const std::string b(std::istreambuf_iterator<char>(in), {});
    return b.size() < 119 ? 0 : platform::GetU32(&b[8 + 1 + 40 + 16 + 2 + 40 + 8]);
  };
  const uint32_t some = WordIndex::kMostChanges * 3 / 5;
  auto change = [&](std::vector<uint32_t> segments, const std::string& text) {
    WithEngine(dir_, [&](platform::WorkAreas& db) {
      db.Use("C:PLANS.dat", {"C:PLANS"});
      for (uint32_t seg : segments) {
        for (uint32_t r = 1; r <= some; ++r) {
          db.Goto(seg * kSegmentRecords + 10 * r);
          db.Replace("METHOD", platform::Value{text});
        }
      }
    });
  };
  auto agrees = [&](const std::string& why) {
    EXPECT_EQ(Search({"gamma"}).substr(2), ScanLines({"gamma"})) << why;
  };
  agrees("built");
  const std::string index = IndexBytes();
  change({0}, "gamma");
  agrees("some plans of one segment changed");
  change({1}, "gamma delta");
  agrees("as many of another changed");
  EXPECT_TRUE(IndexBytes() == index) << "both kept beside the index";
  EXPECT_EQ(changed(), 2 * some);
  agrees("folded in");
  std::string folded = IndexBytes();
  EXPECT_TRUE(folded != index) << "the index written whole";
  EXPECT_EQ(changed(), 0u) << "no changes left beside it";
  change({0, 2}, "epsilon gamma");
  agrees("too many for one search to keep beside");
  EXPECT_TRUE(IndexBytes() != folded) << "a segment built again";
  EXPECT_EQ(changed(), some) << "the other's changes kept";
}

// Every hit's line goes out as it comes, with a small key held for the date order: the memory a
// search takes does not grow with the hits (the hits and their lines held whole took 60 MB here).
TEST_F(WordIndexTest, MemoryStaysSmallWhateverTheHits) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's shadow memory is no measure of the search's";
#endif
  {
    std::vector<TestPlan> plans;
    for (int i = 0; i < 100000; ++i) {
      plans.push_back(Plan("A long title for a plan " + std::to_string(i % 100),
                           {"", "", "", "", ""}, "2026" + std::to_string(1028 - i % 28),
                           static_cast<double>(i % 50)));
    }
    AddPlans(plans);
  }
  // The peak as /usr/bin/time reads it: a child of this process would count what this
  // process held before its exec.
  const std::string table = (dir_ / "PLANS.DAT").string(), peak = (dir_ / "peak").string();
  for (bool indexed : {false, true}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
      execl("/usr/bin/time", "time", "-f", "%M", "-o", peak.c_str(), QB_FILES_BINARY, "--table",
            table.c_str(), "search", "title", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    long kb = 0;
    std::ifstream(peak) >> kb;
    EXPECT_GT(kb, 0);
    EXPECT_LT(kb, 28 * 1024) << (indexed ? "with the index" : "building it");
  }
}

}  // namespace
}  // namespace companion
