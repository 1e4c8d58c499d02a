// The web site of the plans: one pass over the plan table writes a page per plan and gathers
// what the class, week and index pages need; then those pages, the search index and the
// shared files are written, and the whole is put in place of the last run's site.
#include "companion/site/site.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "companion/files/plan_reading.h"
#include "companion/site/search_index.h"
#include "companion/site/site_assets.h"
#include "companion/site/site_html.h"
#include "planfiles/section_text.h"
#include "planfiles/text_match.h"
#include "platform/base/text.h"
#include "platform/db/key_sorter.h"
#include "platform/dos/folders.h"

namespace companion {

using platform::Date;
using platform::Status;

namespace {

constexpr const char* kDayNames[8] = {"",          "Sunday",   "Monday", "Tuesday",
                                      "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[13] = {"",        "January",  "February", "March",  "April",
                                         "May",     "June",     "July",     "August", "September",
                                         "October", "November", "December"};
// The folders of pages, each wholly the site's, put in place in one step each.
constexpr const char* kFolders[] = {"plan", "class", "week", "search"};
constexpr const char* kScratch = ".quillbinder-site.new";
constexpr const char* kManifestHeader = "# written by quillbinder-files site; one file a line";

// FNV-1a, 64 bits: short stable names for pages.
uint64_t Digest(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex(uint64_t v, int digits) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

std::string IsoDay(const Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year(), d.month(), d.day());
  return buf;
}

std::string LongDate(const Date& d) {
  return std::string(kDayNames[d.DayOfWeek()]) + " " + std::to_string(d.day()) + " " +
         kMonthNames[d.month()] + " " + std::to_string(d.year());
}

Date MondayBefore(const Date& d) {
  const int dow = d.DayOfWeek();  // 1 Sunday .. 7 Saturday; a Sunday ends the week
  return d.AddDays(-(dow == 1 ? 6 : dow - 2));
}

// The lines of `text`, split at LF with a CR before it dropped.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

Status ReadWholeFile(platform::FileSystem& fs, const std::string& path, std::string* text) {
  std::unique_ptr<platform::File> f;
  Status s = fs.Open(path, platform::OpenMode::kRead, &f);
  uint64_t size = 0;
  if (s.ok()) s = f->Size(&size);
  if (!s.ok()) return s;
  text->assign(static_cast<size_t>(size), '\0');
  return platform::ReadExact(*f, 0, text->size(), text->data(), path);
}

// How many threads make and write pages at once.
unsigned Threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

// Threads kept for the whole run that do the work given to them, in the order given: starting
// a thread for each piece of work costs more than some pieces take.
class WorkPool {
 public:
  explicit WorkPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~WorkPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  template <typename F>
  auto Run(F work) -> std::future<decltype(work())> {
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    auto result = task->get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.emplace_back([task] { (*task)(); });
    }
    ready_.notify_one();
    return result;
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> next;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

// A title as stored, and as shown: at most three UTF-8 bytes for each stored one.
constexpr int kTitleWidth = planfiles::kPlanFields[0].length;
static_assert(planfiles::kPlanFields[0].name == planfiles::kTitle);
constexpr size_t kShownTitleBytes = 3 * kTitleWidth;

void PutU32(uint32_t v, char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (24 - 8 * i));
}
uint32_t GetU32(const char* in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(in[i]);
  return v;
}
void PutU64(uint64_t v, char* out) {
  PutU32(static_cast<uint32_t>(v >> 32), out);
  PutU32(static_cast<uint32_t>(v), out + 4);
}
uint64_t GetU64(const char* in) { return uint64_t{GetU32(in)} << 32 | GetU32(in + 4); }

// A number as 8 bytes whose memcmp order is the numbers' order.
void PutOrdered(double v, char* out) {
  if (v == 0) v = 0;  // -0 and 0 are one lesson number
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  PutU64(bits >> 63 ? ~bits : bits | uint64_t{1} << 63, out);
}

// "12", or "" for a plan without a lesson number.
std::string LessonText(bool has_lesson, double lesson) {
  if (!has_lesson) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", lesson);
  return buf;
}

// What the class, week and index pages need of a plan once its own page is written. These
// are not kept for every plan but sorted on the disk (Pack), so that a table of a million
// plans takes no more memory than one of a thousand.
struct PlanEntry {
  std::string title;  // UTF-8 as shown
  std::string stored_title;
  double lesson_number = 0;
  Date start, end;         // end: START when END is blank or earlier
  uint64_t digest = 0;     // of the fields that name the page
  uint32_t seen = 0;       // plans alike in those fields read before it
  uint32_t cls_group = 0;  // index into the classes
  uint32_t n = 0;          // in the order read
  bool has_lesson = false;

  std::string lesson() const { return LessonText(has_lesson, lesson_number); }
  // "plan/XX/ID.html": ID the digest in hex (and "-N" for the Nth alike plan), XX its first
  // two digits, a folder per two digits keeping each folder small to search.
  std::string page() const {
    const std::string id = Hex(digest, 16) + (seen ? "-" + std::to_string(seen + 1) : "");
    return "plan/" + id.substr(0, 2) + "/" + id + ".html";
  }

  // An entry in kBytes fixed bytes, and back (`n` is carried beside it).
  static constexpr size_t kBytes = 34 + kTitleWidth;
  void Pack(char* out) const {
    PutU32(static_cast<uint32_t>(start.julian()), out);
    PutU32(static_cast<uint32_t>(end.julian()), out + 4);
    PutU64(digest, out + 8);
    PutU32(seen, out + 16);
    PutU32(cls_group, out + 20);
    std::memcpy(out + 24, &lesson_number, 8);
    out[32] = has_lesson ? 1 : 0;
    const size_t len = std::min<size_t>(stored_title.size(), kTitleWidth);
    out[33] = static_cast<char>(len);
    std::memset(out + 34, 0, kTitleWidth);
    std::memcpy(out + 34, stored_title.data(), len);
  }
  static PlanEntry Unpack(const char* in, uint32_t n) {
    PlanEntry e;
    const uint32_t start = GetU32(in), end = GetU32(in + 4);
    if (start != 0) e.start = Date::FromJulian(start);
    if (end != 0) e.end = Date::FromJulian(end);
    e.digest = GetU64(in + 8);
    e.seen = GetU32(in + 16);
    e.cls_group = GetU32(in + 20);
    std::memcpy(&e.lesson_number, in + 24, 8);
    e.has_lesson = in[32] != 0;
    e.stored_title.assign(in + 34, static_cast<unsigned char>(in[33]));
    e.title = VisibleText(e.stored_title);
    e.n = n;
    return e;
  }
  // The order of a class's plans: by date (undated last), then lesson, then title, in the
  // class's group.
  static constexpr size_t kClassKeyBytes = 4 + 5 + 8 + kShownTitleBytes;
  void ClassKey(char* out) const {
    PutU32(cls_group, out);
    out[4] = start.blank() ? 1 : 0;
    PutU32(static_cast<uint32_t>(start.julian()), out + 5);
    PutOrdered(lesson_number, out + 9);
    std::memset(out + 17, 0, kShownTitleBytes);
    std::memcpy(out + 17, title.data(), std::min(title.size(), kShownTitleBytes));
  }
};

// The plan's own fields name its page, so the name stays when other plans come or go; plans
// alike in all of them are told apart by the order they are read in.
uint64_t PageDigest(const planfiles::PlanRecord& p) {
  const std::string lesson = LessonText(p.has_lesson, p.lesson);
  return Digest(p.cls + '\x1F' + lesson + '\x1F' + p.title + '\x1F' + p.start.Dtos());
}

struct ClassGroup {
  std::string name;  // UTF-8, as the first plan of it spells it
  std::string page;  // "class/SLUG.html"
  uint32_t plans = 0;
};

// The file name part for a class: its folded letters and digits, then a digest of the folded
// class, so that classes that differ only in case or accents share a page.
std::string ClassSlug(const std::string& folded) {
  std::string slug;
  for (unsigned char c : folded) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += static_cast<char>(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
    if (slug.size() >= 32) break;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.empty()) slug = "class";
  return slug + "-" + Hex(Digest(folded) & 0xFFFFFFFFu, 8);
}

// What the pages were made from no longer holds what the first pass over the table found.
Status TableChanged(const PlanFiles& files) {
  return Status::Busy(files.table + " changed while the site was written; run the command again");
}

// The plans read and made into pages at once: a stretch is kStretchPlans plans in a row (among
// the plans chosen), so that a part of the search index is a whole number of stretches.
constexpr uint32_t kStretchPlans = 100;
static_assert(SearchIndex::kPlansPerPart % kStretchPlans == 0);

// What a stretch of plans leaves for the pages made after the plan pages, in the stretch's order.
struct StretchDone {
  Status status;
  uint32_t plans = 0;
  SearchIndex words;               // numbered in the part of the search index
  std::vector<std::string> found;  // the search index's line of each plan
};

// Writes pages by the threads of a pool, a few pages to a piece of work, keeping the bytes in
// flight to a few MB. One writer is used by one thread.
class PageWriter {
 public:
  // `budget`: the bytes of pages that may wait to be written.
  PageWriter(WorkPool& pool, unsigned limit, size_t budget, const std::string& scratch,
             const std::string& live)
      : pool_(pool), limit_(limit), budget_(budget), scratch_(scratch), live_(live) {}
  ~PageWriter() { Stop(); }
  // Waits for the work under way.
  void Stop() {
    for (auto& w : writes_) w.first.wait();
  }
  // Writes the page `name` (a path inside the site).
  Status Write(const std::string& name, std::string bytes);
  // Makes and writes pages by another thread; `bytes` is about what they hold.
  Status Spawn(std::function<Status()> work, size_t bytes);
  // Waits until every page given is written.
  Status Flush();
  void Count(uint32_t pages) { files_ += pages; }
  uint32_t files() const { return files_; }

 private:
  Status SendWrites();
  // Waits until no more than `limit` pieces of work are under way.
  Status Settle(size_t limit);

  WorkPool& pool_;
  const unsigned limit_;
  const size_t budget_;
  const std::string &scratch_, &live_;
  struct Page {
    std::string path, like, bytes;  // like: the last run's page of the name (empty: none)
  };
  std::vector<Page> pages_;  // to write
  size_t pages_bytes_ = 0;
  std::deque<std::pair<std::future<Status>, size_t>> writes_;  // with the bytes each holds
  size_t bytes_in_flight_ = 0;
  uint32_t files_ = 0;
};

Status PageWriter::Write(const std::string& name, std::string bytes) {
  ++files_;
  pages_bytes_ += bytes.size();
  const bool inner = name.find('/') != std::string::npos;
  pages_.push_back(
      {scratch_ + "/" + name, inner && !live_.empty() ? live_ + "/" + name : "", std::move(bytes)});
  if (pages_.size() < 64 && pages_bytes_ < (1u << 20)) return Status::OK();
  return SendWrites();
}

Status PageWriter::Spawn(std::function<Status()> work, size_t bytes) {
  // The pages waiting to be written are kept to a few MB, however large a class's page.
  Status first = Status::OK();
  while (!writes_.empty() && (writes_.size() >= limit_ || bytes_in_flight_ + bytes > budget_)) {
    Status s = Settle(writes_.size() - 1);
    if (first.ok()) first = s;
  }
  if (!first.ok()) return first;
  bytes_in_flight_ += bytes;
  writes_.emplace_back(pool_.Run(std::move(work)), bytes);
  return Status::OK();
}

Status PageWriter::SendWrites() {
  if (pages_.empty()) return Status::OK();
  const size_t bytes = pages_bytes_;
  Status s = Spawn(
      [pages = std::move(pages_)] {
        // Not synced: a site cut short by a power cut is made again by the next run, and the
        // list of what was written (kSiteManifest) is kept durable.
        for (const Page& page : pages) {
          if (Status w = platform::WriteNewFileLike(page.like, page.path, page.bytes); !w.ok()) {
            return w;
          }
        }
        return Status::OK();
      },
      bytes);
  pages_.clear();
  pages_bytes_ = 0;
  return s;
}

Status PageWriter::Settle(size_t limit) {
  Status first = Status::OK();
  while (writes_.size() > limit) {
    Status s = writes_.front().first.get();
    bytes_in_flight_ -= writes_.front().second;
    writes_.pop_front();
    if (first.ok()) first = s;
  }
  return first;
}

Status PageWriter::Flush() {
  Status s = SendWrites();
  Status w = Settle(0);
  return s.ok() ? w : s;
}

// The bytes of pages waiting to be written at any time.
constexpr size_t kPagesInFlight = 4 << 20;

class SiteBuilder {
 public:
  // Pages are written into the folder `scratch` on the host (platform::WriteNewFile); the
  // last run's site is in `live`, whose unchanged plan pages are kept rather than written.
  SiteBuilder(platform::FileSystem& fs, const SchoolCalendar& calendar, const SiteLook& look,
              std::string scratch, std::string live)
      : fs_(fs),
        calendar_(calendar),
        look_(look),
        scratch_(std::move(scratch)),
        live_(std::move(live)),
        threads_(Threads()),
        writers_(std::max(2u, threads_ / 2)),
        pool_(writers_),
        pages_(pool_, writers_, kPagesInFlight, scratch_, live_) {}
  ~SiteBuilder() { Stop(); }
  // Waits for the work under way: after a failure, before the folder it writes into goes.
  void Stop() {
    if (last_part_.valid()) last_part_.wait();
    pages_.Stop();
  }

  // A pass over the table without the sections: the classes, the plans alike in the fields
  // that name their pages, and where each stretch of plans begins.
  Status Start(const PlanFiles& files,
               const std::function<bool(const planfiles::PlanRecord&)>& wanted);
  // Reads the plans in stretches over several threads, each writing its plans' pages, and
  // gathers what the other pages need in the plans' order.
  Status WritePlanPages(const PlanFiles& files,
                        const std::function<bool(const planfiles::PlanRecord&)>& wanted);
  Status Finish();
  // The top-level files and the folders written.
  const std::vector<std::string>& written() const { return written_; }
  uint32_t files() const { return files_ + pages_.files() + overview_files_; }
  uint32_t plans() const { return plans_; }
  uint32_t classes() const { return static_cast<uint32_t>(classes_.size()); }
  uint32_t weeks() const { return static_cast<uint32_t>(weeks_.size()); }
  uint64_t index_bytes() const { return index_bytes_; }

 private:
  // Writes a top-level file.
  Status Write(const std::string& name, std::string bytes);
  PageFrame Frame(const std::string& root, const std::string& title) const;
  std::string Day(const Date& d) const { return platform::FormatDate(d, look_.dates); }
  // The Monday of the first week in which the plan stands on a school day; blank when none.
  Date FirstWeekOf(const Date& start, const Date& end) const;
  // The entry of the `ordinal`th plan chosen.
  PlanEntry EntryOf(const planfiles::PlanRecord& p, uint32_t ordinal) const;
  std::string PlanPage(const planfiles::PlanRecord& p, const PlanEntry& e) const;
  // Reads and writes the pages of the plans of stretch `k` into `done`.
  void MakeStretch(PlanReader& reader, uint32_t k,
                   const std::function<bool(const planfiles::PlanRecord&)>& wanted,
                   StretchDone* done);
  Status MakeFolderOf(const std::string& page);
  Status TakeStretch(StretchDone& done);
  void AppendPlanLink(const PlanEntry& e, const std::string& root, std::string* out) const;
  // The class and week pages, made from the plans' header fields alone by another thread
  // while the plan pages are written: files are made in a folder one at a time.
  Status WriteOverview(const PlanFiles& files,
                       const std::function<bool(const planfiles::PlanRecord&)>& wanted);
  Status WriteClassPages(PageWriter& writer);
  // Adds the plan to the weeks it stands in on a school day, `ordinal`th in its class.
  Status AddWeeksOf(const PlanEntry& e, uint32_t rank, uint32_t ordinal, const char* packed);
  Status WriteWeekPages(PageWriter& writer);
  // A week's page; `before` and `after` are the Julian days of the weeks beside it (0: none).
  struct Week {
    Date monday;
    std::vector<PlanEntry> shown;
    int64_t before = 0, after = 0;
  };
  std::string WeekPage(const Week& week) const;
  Status WriteWeeksPage();
  Status WriteIndexPage();
  Status WriteSearch();
  // Writes the part of the search index gathered so far as search/index-N.js; the `last`
  // by another thread.
  Status WriteSearchPart(bool last);

  platform::FileSystem& fs_;
  const SchoolCalendar& calendar_;
  const SiteLook& look_;
  std::string scratch_, live_;
  const unsigned threads_;
  // The pool writes the class and week pages while other threads make the plan pages: files
  // are made in a folder one at a time, so a few threads keep the two folders busy.
  const unsigned writers_;
  WorkPool pool_;
  PageWriter pages_;                 // the main thread's
  uint32_t plans_ = 0, chosen_ = 0;  // taken so far, and found by the first pass
  std::vector<ClassGroup> classes_;
  std::unordered_map<std::string, uint32_t> class_of_;  // folded class -> group
  std::vector<uint32_t> rank_;                          // of each class group, by name
  // (ordinal, plans alike read before it) of each plan that has an alike read before it.
  std::vector<std::pair<uint32_t, uint32_t>> seen_;
  std::vector<uint32_t> stretch_first_;  // the record each stretch of plans begins at
  // The plan pages' folders, each made by the first thread that needs it.
  std::once_flag shard_made_[256];
  Status shard_status_[256];
  // Every plan by class, then every plan in every week it shows in (by class name).
  std::unique_ptr<platform::KeySorter> by_class_, by_week_;
  // The part of the search index being gathered: the JSON of each of its plans, its words.
  std::vector<std::string> search_plans_;
  SearchIndex index_;
  uint32_t index_parts_ = 0;
  std::future<Status> last_part_;  // being made and written
  std::atomic<uint64_t> index_bytes_{0};
  // The weeks that show a plan, by their Monday's Julian day, with how many plans they show.
  std::map<int64_t, uint32_t> weeks_;
  // This week's and next week's plans, for the index.
  std::vector<PlanEntry> soon_[2];
  std::vector<std::string> written_;
  uint32_t files_ = 0, overview_files_ = 0;
};

Status SiteBuilder::Start(const PlanFiles& files,
                          const std::function<bool(const planfiles::PlanRecord&)>& wanted) {
  // A plan stands in about five weeks: on a large table the weeks' sort merges some scores
  // of runs while the classes' is merged, each read a little at a time.
  constexpr size_t kRunRead = 16 << 10;
  by_class_ = std::make_unique<platform::KeySorter>(fs_, scratch_ + "/.classes.sort",
                                                    PlanEntry::kClassKeyBytes, 8192,
                                                    PlanEntry::kBytes, kRunRead);
  // By the Monday, the class's rank by name, and the plan's place in its class's order.
  by_week_ = std::make_unique<platform::KeySorter>(fs_, scratch_ + "/.weeks.sort", 12, 16384,
                                                   PlanEntry::kBytes, kRunRead);
  platform::KeySorter names(fs_, scratch_ + "/.names.sort", 8, 65536);
  PlanParts header;
  header.sections.fill(false);
  Status added = Status::OK();
  uint32_t n = 0;
  Status s = ReadEachPlan(fs_, files, header, wanted, [&](const planfiles::PlanRecord& p) {
    if (n % kStretchPlans == 0) stretch_first_.push_back(p.recno);
    const std::string folded = planfiles::FoldStored(p.cls);
    auto [group, fresh] = class_of_.try_emplace(folded, static_cast<uint32_t>(classes_.size()));
    if (fresh) classes_.push_back({VisibleText(p.cls), "class/" + ClassSlug(folded) + ".html", 0});
    ++classes_[group->second].plans;
    char key[8];
    PutU64(PageDigest(p), key);
    added = names.Add(key, n++);
    return added.ok();
  });
  chosen_ = n;
  if (s.ok()) s = added;
  if (s.ok()) s = names.Finish();
  // Alike plans are next to each other, in the order read.
  uint64_t last = 0;
  uint32_t run = 0;
  for (bool first = true; s.ok(); first = false) {
    std::string_view key;
    uint32_t ordinal = 0;
    bool done = false;
    s = names.Next(&key, &ordinal, &done);
    if (!s.ok() || done) break;
    const uint64_t digest = GetU64(key.data());
    run = !first && digest == last ? run + 1 : 0;
    if (run > 0) seen_.emplace_back(ordinal, run);
    last = digest;
  }
  std::sort(seen_.begin(), seen_.end());
  std::vector<uint32_t> by_name(classes_.size());
  for (uint32_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
  std::sort(by_name.begin(), by_name.end(),
            [&](uint32_t a, uint32_t b) { return classes_[a].name < classes_[b].name; });
  rank_.assign(classes_.size(), 0);
  for (uint32_t r = 0; r < by_name.size(); ++r) rank_[by_name[r]] = r;
  return s;
}

Status SiteBuilder::Write(const std::string& name, std::string bytes) {
  // The pages inside the site's folders are known by their names (IsSitePage); the list of
  // what was written holds the top-level files and the folders.
  if (name.find('/') == std::string::npos) written_.push_back(name);
  return pages_.Write(name, std::move(bytes));
}

PlanEntry SiteBuilder::EntryOf(const planfiles::PlanRecord& p, uint32_t ordinal) const {
  PlanEntry e;
  e.title = VisibleText(p.title);
  e.stored_title = p.title;
  e.has_lesson = p.has_lesson;
  if (p.has_lesson) e.lesson_number = p.lesson;
  e.start = p.start;
  e.end = !p.end.blank() && p.end >= p.start ? p.end : p.start;
  e.n = ordinal;
  const auto group = class_of_.find(planfiles::FoldStored(p.cls));
  e.cls_group = group == class_of_.end() ? 0 : group->second;
  e.digest = PageDigest(p);
  const auto alike = std::lower_bound(seen_.begin(), seen_.end(), std::make_pair(ordinal, 0u));
  e.seen = alike != seen_.end() && alike->first == ordinal ? alike->second : 0;
  return e;
}

Status SiteBuilder::MakeFolderOf(const std::string& page) {
  const std::string shard = page.substr(0, page.rfind('/'));  // "plan/XX"
  const size_t k = std::stoul(shard.substr(5), nullptr, 16);
  std::call_once(shard_made_[k],
                 [&] { shard_status_[k] = platform::MakeFolder(scratch_ + "/" + shard); });
  return shard_status_[k];
}

void SiteBuilder::MakeStretch(PlanReader& reader, uint32_t k,
                              const std::function<bool(const planfiles::PlanRecord&)>& wanted,
                              StretchDone* done) {
  const uint32_t first = stretch_first_[k];
  const uint32_t last = k + 1 < stretch_first_.size() ? stretch_first_[k + 1] - 1 : UINT32_MAX;
  const uint32_t base = k * kStretchPlans;
  Status made = Status::OK();
  Status read =
      reader.ReadIn(first, last, PlanParts(), wanted, [&](const planfiles::PlanRecord& p) {
        const uint32_t ordinal = base + done->plans++;
        const uint32_t in_part = ordinal % SearchIndex::kPlansPerPart;
        const PlanEntry e = EntryOf(p, ordinal);
        const std::string page = e.page();
        done->words.Add(in_part, p.title);
        done->words.Add(in_part, p.cls);
        for (const std::string& section : p.sections) done->words.Add(in_part, section);
        done->found.push_back(
            "[" + JsonString(e.title) + "," + JsonString(classes_[e.cls_group].name) + "," +
            JsonString(p.start.blank() ? "" : Day(p.start)) + "," + JsonString(page) + "]");
        made = MakeFolderOf(page);
        if (made.ok()) {
          made = platform::WriteNewFileLike(live_.empty() ? "" : live_ + "/" + page,
                                            scratch_ + "/" + page, PlanPage(p, e));
        }
        return made.ok();
      });
  done->status = read.ok() ? made : read;
}

Status SiteBuilder::WritePlanPages(
    const PlanFiles& files, const std::function<bool(const planfiles::PlanRecord&)>& wanted) {
  const uint32_t stretches = static_cast<uint32_t>(stretch_first_.size());
  // A window of stretches at a time, taken in order, so that what waits stays small.
  const uint32_t window = 2 * threads_;
  std::vector<std::unique_ptr<StretchDone>> done(stretches);
  std::mutex mutex;
  std::condition_variable changed;
  uint32_t next = 0, taken = 0;
  bool stop = false;
  auto make = [&] {
    PlanReader reader;
    const Status opened = reader.Open(fs_, files);
    for (;;) {
      uint32_t k = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || next >= stretches || next < taken + window; });
        if (stop || next >= stretches) return;
        k = next++;
      }
      auto st = std::make_unique<StretchDone>();
      if (opened.ok()) {
        MakeStretch(reader, k, wanted, st.get());
      } else {
        st->status = opened;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[k] = std::move(st);
      }
      changed.notify_all();
    }
  };
  Status overview_made = Status::OK();
  std::thread overview([&] { overview_made = WriteOverview(files, wanted); });
  std::vector<std::thread> makers;
  for (unsigned i = 0; i < std::min<unsigned>(threads_, stretches); ++i) makers.emplace_back(make);
  Status s = Status::OK();
  for (; taken < stretches && s.ok();) {
    std::unique_ptr<StretchDone> st;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return done[taken] != nullptr; });
      st = std::move(done[taken]);
      ++taken;
    }
    changed.notify_all();
    s = st->status;
    // A stretch holds the plans the first pass found there, unless the table changed between.
    const uint32_t expected =
        std::min(kStretchPlans, static_cast<uint32_t>(chosen_ - (taken - 1) * kStretchPlans));
    if (s.ok() && st->plans != expected) s = TableChanged(files);
    if (s.ok()) s = TakeStretch(*st);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  changed.notify_all();
  for (std::thread& t : makers) t.join();
  // The last part of the search index is made while the class and week pages may still be.
  if (s.ok()) s = WriteSearch();
  overview.join();
  return s.ok() ? overview_made : s;
}

Status SiteBuilder::TakeStretch(StretchDone& done) {
  if (index_.words() == 0) {
    index_ = std::move(done.words);
  } else {
    index_.Merge(std::move(done.words));
  }
  for (std::string& f : done.found) search_plans_.push_back(std::move(f));
  plans_ += done.plans;
  files_ += done.plans;
  if (search_plans_.size() == SearchIndex::kPlansPerPart) return WriteSearchPart(false);
  return Status::OK();
}

PageFrame SiteBuilder::Frame(const std::string& root, const std::string& title) const {
  PageFrame f;
  f.root = root;
  f.title = title;
  f.site_title = look_.title;
  f.footer = "Written by quillbinder-files on " + Day(look_.today) + ".";
  return f;
}

Date SiteBuilder::FirstWeekOf(const Date& start, const Date& end) const {
  const std::vector<int64_t> day = calendar_.SchoolDays(start, end, 1);
  return day.empty() ? Date() : MondayBefore(Date::FromJulian(day[0]));
}

void SiteBuilder::AppendPlanLink(const PlanEntry& e, const std::string& root,
                                 std::string* out) const {
  *out += "<a href=\"" + root + e.page() + "\">";
  if (e.has_lesson) *out += "Lesson " + e.lesson() + ": ";
  AppendEscaped(e.title.empty() ? "(no title)" : e.title, out);
  *out += "</a>";
}

std::string SiteBuilder::PlanPage(const planfiles::PlanRecord& p, const PlanEntry& e) const {
  const ClassGroup& c = classes_[e.cls_group];
  std::string out;
  PageFrame frame = Frame("../../", e.title.empty() ? "(no title)" : e.title);
  AppendPageStart(frame, &out);
  out += "<dl class=\"plan-header\">\n<dt>Class</dt><dd><a href=\"../../" + c.page + "\">";
  AppendEscaped(c.name.empty() ? "(no class)" : c.name, &out);
  out += "</a></dd>\n";
  if (e.has_lesson) out += "<dt>Lesson</dt><dd>" + e.lesson() + "</dd>\n";
  if (!p.start.blank()) out += "<dt>Start</dt><dd>" + Day(p.start) + "</dd>\n";
  if (!p.end.blank()) out += "<dt>End</dt><dd>" + Day(p.end) + "</dd>\n";
  if (p.dates != 0) {
    char n[32];
    std::snprintf(n, sizeof n, "%.0f", p.dates);
    out += std::string("<dt>Days</dt><dd>") + n + "</dd>\n";
  }
  out += "</dl>\n";
  if (!p.start.blank()) {
    const Date week = FirstWeekOf(p.start, e.end);
    if (!week.blank()) {
      out += "<p class=\"week-link\"><a href=\"../../week/" + IsoDay(week) +
             ".html\">The week of " + LongDate(week) + "</a></p>\n";
    }
  }
  for (int i = 0; i < planfiles::kSectionCount; ++i) {
    const std::string id = "section-" + std::to_string(i + 1);
    out += "<section aria-labelledby=\"" + id + "\">\n<h2 id=\"" + id + "\">";
    AppendEscaped(look_.headings[static_cast<size_t>(i)], &out);
    out += "</h2>\n";
    // A line the teacher ended is a paragraph; the lines the editor wrapped are joined.
    const std::string text = planfiles::ToParagraphs(p.sections[static_cast<size_t>(i)]);
    bool any = false;
    for (std::string_view line : SplitLines(text)) {
      if (line.find_first_not_of(' ') == std::string_view::npos) continue;
      out += "<p>";
      AppendEscaped(VisibleText(line), &out);
      out += "</p>\n";
      any = true;
    }
    if (!any) out += "<p class=\"none\">Nothing written.</p>\n";
    out += "</section>\n";
  }
  AppendPageEnd(frame, &out);
  return out;
}

Status SiteBuilder::AddWeeksOf(const PlanEntry& e, uint32_t rank, uint32_t ordinal,
                               const char* packed) {
  if (e.start.blank()) return Status::OK();
  char key[12];
  PutU32(rank, key + 4);
  PutU32(ordinal, key + 8);
  for (Date monday = MondayBefore(e.start); monday <= e.end; monday = monday.AddDays(7)) {
    const Date from = std::max(monday, e.start), to = std::min(monday.AddDays(6), e.end);
    if (calendar_.SchoolDays(from, to, 1).empty()) continue;
    ++weeks_[monday.julian()];
    PutU32(static_cast<uint32_t>(monday.julian()), key);
    if (Status s = by_week_->Add(key, e.n, packed); !s.ok()) return s;
  }
  return Status::OK();
}

Status SiteBuilder::WriteOverview(const PlanFiles& files,
                                  const std::function<bool(const planfiles::PlanRecord&)>& wanted) {
  PlanParts header;
  header.sections.fill(false);
  Status added = Status::OK();
  uint32_t n = 0;
  Status s = ReadEachPlan(fs_, files, header, wanted, [&](const planfiles::PlanRecord& p) {
    const PlanEntry e = EntryOf(p, n++);
    char order[PlanEntry::kClassKeyBytes], packed[PlanEntry::kBytes];
    e.ClassKey(order);
    e.Pack(packed);
    added = by_class_->Add(order, e.n, packed);
    return added.ok();
  });
  if (s.ok()) s = added;
  if (s.ok() && n != chosen_) s = TableChanged(files);
  if (s.ok()) s = by_class_->Finish();
  // A week lists each class's plans in the class's order: a first pass over that order gives
  // every plan its place, then a second one makes the class pages.
  uint32_t group = UINT32_MAX, ordinal = 0;
  while (s.ok()) {
    std::string_view key, payload;
    uint32_t at = 0;
    bool done = false;
    s = by_class_->Next(&key, &at, &done, &payload);
    if (!s.ok() || done) break;
    const PlanEntry e = PlanEntry::Unpack(payload.data(), at);
    if (e.cls_group != group) ordinal = 0;
    group = e.cls_group;
    s = AddWeeksOf(e, rank_[group], ordinal++, payload.data());
  }
  if (s.ok()) s = by_class_->Rewind();
  if (s.ok()) s = by_week_->Finish();
  if (!s.ok()) return s;
  // The week pages follow the class pages while the last of those are still being written;
  // more at once would hold more memory than it saves time beside the plan pages.
  PageWriter pages(pool_, writers_, kPagesInFlight, scratch_, live_);
  s = WriteClassPages(pages);
  if (s.ok()) s = WriteWeekPages(pages);
  Status w = pages.Flush();
  overview_files_ = pages.files();
  return s.ok() ? w : s;
}

Status SiteBuilder::WriteClassPages(PageWriter& writer) {
  std::string out;
  PageFrame frame;
  uint32_t group = UINT32_MAX;
  auto end_page = [&]() -> Status {
    if (group == UINT32_MAX) return Status::OK();
    out += "</tbody>\n</table>\n";
    AppendPageEnd(frame, &out);
    return writer.Write(classes_[group].page, std::move(out));
  };
  for (;;) {
    std::string_view key, payload;
    uint32_t n = 0;
    bool done = false;
    if (Status s = by_class_->Next(&key, &n, &done, &payload); !s.ok()) return s;
    if (done) break;
    const PlanEntry e = PlanEntry::Unpack(payload.data(), n);
    if (e.cls_group != group) {
      if (Status s = end_page(); !s.ok()) return s;
      group = e.cls_group;
      const ClassGroup& c = classes_[group];
      out.clear();
      frame = Frame("../", c.name.empty() ? "(no class)" : c.name);
      AppendPageStart(frame, &out);
      out += "<p>" + platform::Plural(c.plans, "plan", "plans") + ".</p>\n";
      out +=
          "<table class=\"plans\">\n<caption>The plans by date and lesson</caption>\n"
          "<thead><tr><th scope=\"col\">Start</th><th scope=\"col\">End</th>"
          "<th scope=\"col\">Lesson</th><th scope=\"col\">Title</th></tr></thead>\n<tbody>\n";
    }
    out += "<tr><td>" + (e.start.blank() ? std::string("no date") : Day(e.start)) + "</td><td>" +
           (e.start.blank() || e.end == e.start ? std::string() : Day(e.end)) + "</td><td>" +
           e.lesson() + "</td><td><a href=\"../" + e.page() + "\">";
    AppendEscaped(e.title.empty() ? "(no title)" : e.title, &out);
    out += "</a></td></tr>\n";
  }
  Status s = end_page();
  by_class_.reset();  // its scratch file goes
  return s;
}

Status SiteBuilder::WriteWeekPages(PageWriter& writer) {
  const Date this_monday = MondayBefore(look_.today);
  const int64_t soon[2] = {this_monday.julian(), this_monday.AddDays(7).julian()};
  Week shown;
  std::vector<Week> ready;  // for one thread to make
  size_t ready_plans = 0;
  auto send = [&]() -> Status {
    if (ready.empty()) return Status::OK();
    writer.Count(static_cast<uint32_t>(ready.size()));
    const size_t bytes = ready_plans * 1536;  // about what a plan takes, on each of its days
    ready_plans = 0;
    return writer.Spawn(
        [this, weeks = std::move(ready)] {
          for (const Week& w : weeks) {
            const std::string name = "/week/" + IsoDay(w.monday) + ".html";
            const std::string like = live_.empty() ? "" : live_ + name;
            if (Status s = platform::WriteNewFileLike(like, scratch_ + name, WeekPage(w));
                !s.ok()) {
              return s;
            }
          }
          return Status::OK();
        },
        bytes);
  };
  auto week = weeks_.begin();
  auto end_week = [&]() -> Status {
    if (shown.shown.empty()) return Status::OK();
    shown.monday = Date::FromJulian(week->first);
    shown.before = week == weeks_.begin() ? 0 : std::prev(week)->first;
    shown.after = std::next(week) == weeks_.end() ? 0 : std::next(week)->first;
    for (int i = 0; i < 2; ++i) {
      if (week->first == soon[i]) soon_[i] = shown.shown;
    }
    ++week;
    ready_plans += shown.shown.size();
    ready.push_back(std::move(shown));
    shown = Week();
    return ready.size() < 16 && ready_plans < 256 ? Status::OK() : send();
  };
  for (;;) {
    std::string_view key, payload;
    uint32_t n = 0;
    bool done = false;
    if (Status s = by_week_->Next(&key, &n, &done, &payload); !s.ok()) return s;
    if (done) break;
    if (!shown.shown.empty() && GetU32(key.data()) != week->first) {
      if (Status s = end_week(); !s.ok()) return s;
    }
    shown.shown.push_back(PlanEntry::Unpack(payload.data(), n));
  }
  by_week_.reset();
  Status s = end_week();
  if (s.ok()) s = send();
  Status w = writer.Flush();
  if (s.ok()) s = w;
  // The index lists them as they were read.
  for (std::vector<PlanEntry>& plans : soon_) {
    std::sort(plans.begin(), plans.end(),
              [](const PlanEntry& a, const PlanEntry& b) { return a.n < b.n; });
  }
  return s;
}

std::string SiteBuilder::WeekPage(const Week& week) const {
  const Date& monday = week.monday;
  const int64_t before = week.before, after = week.after;
  const std::vector<PlanEntry>& shown = week.shown;
  std::string out;
  PageFrame frame = Frame("../", "The week of " + LongDate(monday));
  AppendPageStart(frame, &out);
  out += "<nav aria-label=\"Weeks\" class=\"week-nav\"><ul>";
  if (before != 0) {
    out += "<li><a href=\"" + IsoDay(Date::FromJulian(before)) + ".html\">The week before</a></li>";
  }
  if (after != 0) {
    out += "<li><a href=\"" + IsoDay(Date::FromJulian(after)) + ".html\">The week after</a></li>";
  }
  out +=
      "</ul></nav>\n<table class=\"week\">\n<caption>The plans of each school day</caption>\n"
      "<thead><tr>";
  std::vector<Date> days;
  for (int d = 0; d < 7; ++d) {
    const Date day = monday.AddDays(d);
    if (!(calendar_.weekdays() & (1u << (day.DayOfWeek() - 1)))) continue;
    days.push_back(day);
    const bool school = calendar_.IsSchoolDay(day);
    out += std::string("<th scope=\"col\"") + (school ? "" : " class=\"off\"") + ">" +
           kDayNames[day.DayOfWeek()] + " <span class=\"date\">" + Day(day) + "</span></th>";
  }
  out += "</tr></thead>\n<tbody><tr>";
  for (const Date& day : days) {
    if (!calendar_.IsSchoolDay(day)) {
      out += "<td class=\"off\">No school</td>";
      continue;
    }
    out += "<td>";
    uint32_t group = UINT32_MAX;
    bool open = false;
    for (const PlanEntry& e : shown) {
      if (day < e.start || day > e.end) continue;
      if (e.cls_group != group) {
        if (open) out += "</ul>";
        group = e.cls_group;
        out += "<p class=\"cls\">";
        AppendEscaped(classes_[group].name.empty() ? "(no class)" : classes_[group].name, &out);
        out += "</p><ul>";
        open = true;
      }
      out += "<li>";
      AppendPlanLink(e, "../", &out);
      out += "</li>";
    }
    if (open) out += "</ul>";
    out += "</td>";
  }
  out += "</tr></tbody>\n</table>\n";
  AppendPageEnd(frame, &out);
  return out;
}

Status SiteBuilder::WriteWeeksPage() {
  std::string out;
  PageFrame frame = Frame("", "Weeks");
  AppendPageStart(frame, &out);
  if (weeks_.empty()) out += "<p>No plan has a date on a school day.</p>\n";
  int year = 0;
  for (const auto& [julian, shown] : weeks_) {
    const Date monday = Date::FromJulian(julian);
    if (monday.year() != year) {
      if (year != 0) out += "</ul>\n";
      year = monday.year();
      out += "<h2>" + std::to_string(year) + "</h2>\n<ul class=\"weeks\">\n";
    }
    out += "<li><a href=\"week/" + IsoDay(monday) + ".html\">The week of " + LongDate(monday) +
           "</a> (" + platform::Plural(shown, "plan", "plans") + ")</li>\n";
  }
  if (year != 0) out += "</ul>\n";
  AppendPageEnd(frame, &out);
  return Write("weeks.html", std::move(out));
}

Status SiteBuilder::WriteIndexPage() {
  std::string out;
  PageFrame frame = Frame("", look_.title);
  AppendPageStart(frame, &out);
  const Date this_monday = MondayBefore(look_.today);
  const std::pair<const char*, Date> soon[] = {{"This week", this_monday},
                                               {"Next week", this_monday.AddDays(7)}};
  for (int w = 0; w < 2; ++w) {
    const auto& [heading, monday] = soon[w];
    out += std::string("<h2>") + heading + "</h2>\n";
    if (soon_[w].empty()) {
      out += "<p>No plans for the week of " + LongDate(monday) + ".</p>\n";
      continue;
    }
    out += "<p><a href=\"week/" + IsoDay(monday) + ".html\">The week of " + LongDate(monday) +
           "</a></p>\n<ul>\n";
    for (const PlanEntry& e : soon_[w]) {
      out += "<li>";
      AppendPlanLink(e, "", &out);
      out += " <span class=\"cls\">(";
      AppendEscaped(classes_[e.cls_group].name, &out);
      out += ")</span></li>\n";
    }
    out += "</ul>\n";
  }
  out += "<h2>Classes</h2>\n";
  std::vector<const ClassGroup*> by_name;
  for (const ClassGroup& c : classes_) by_name.push_back(&c);
  std::sort(by_name.begin(), by_name.end(), [](auto* a, auto* b) { return a->name < b->name; });
  if (by_name.empty()) out += "<p>No plans.</p>\n";
  if (!by_name.empty()) out += "<ul class=\"classes\">\n";
  for (const ClassGroup* c : by_name) {
    out += "<li><a href=\"" + c->page + "\">";
    AppendEscaped(c->name.empty() ? "(no class)" : c->name, &out);
    out += "</a> (" + platform::Plural(c->plans, "plan", "plans") + ")</li>\n";
  }
  if (!by_name.empty()) out += "</ul>\n";
  out +=
      "<p><a href=\"weeks.html\">Every week</a> \xC2\xB7 "
      "<a href=\"search.html\">Search the plans</a></p>\n";
  AppendPageEnd(frame, &out);
  return Write("index.html", std::move(out));
}

Status SiteBuilder::WriteSearchPart(bool last) {
  if (search_plans_.empty() && index_parts_ > 0) return Status::OK();
  const std::string name = "search/index-" + std::to_string(++index_parts_) + ".js";
  ++files_;
  auto make = [this, name, plans = std::move(search_plans_), index = std::move(index_)] {
    const std::string script = index.Script(plans);
    index_bytes_ += script.size();
    return platform::WriteNewFileLike(live_.empty() ? "" : live_ + "/" + name,
                                      scratch_ + "/" + name, script);
  };
  search_plans_.clear();
  index_.Clear();
  // A part's words and script run to some MB: only the last is made beside other work, when
  // no other part is gathered.
  if (!last) return make();
  last_part_ = pool_.Run(std::move(make));
  return Status::OK();
}

Status SiteBuilder::WriteSearch() {
  std::string out;
  PageFrame frame = Frame("", "Search");
  AppendPageStart(frame, &out);
  out +=
      "<form class=\"search\" id=\"search-form\" action=\"search.html\" method=\"get\" "
      "role=\"search\" hidden>\n<label for=\"search-words\">Words to find (in titles, classes "
      "and sections; case and accents do not matter)</label>\n"
      "<input type=\"search\" id=\"search-words\" name=\"q\">\n"
      "<button type=\"submit\">Search</button>\n</form>\n"
      "<div id=\"search-results\" aria-live=\"polite\"></div>\n"
      "<p id=\"search-needs-script\">The search needs the browser's JavaScript. Without it, "
      "every plan is listed on its <a href=\"index.html\">class page</a> and on the "
      "<a href=\"weeks.html\">week pages</a>.</p>\n";
  Status s = WriteSearchPart(true);
  for (uint32_t part = 0; part < index_parts_; ++part) {
    out += "<script src=\"search/index-" + std::to_string(part + 1) + ".js\" defer></script>\n";
  }
  AppendPageEnd(frame, &out);
  if (s.ok()) s = Write("search.html", std::move(out));
  if (s.ok()) s = Write("search.js", kSiteSearchScript);
  if (s.ok()) s = Write("site.css", kSiteStyleSheet);
  return s;
}

Status SiteBuilder::Finish() {
  Status s = WriteWeeksPage();
  if (s.ok()) s = WriteIndexPage();
  Status w = pages_.Flush();
  if (s.ok()) s = w;
  if (last_part_.valid()) {
    Status p = last_part_.get();
    if (s.ok()) s = p;
  }
  // The folders are the site's too, pages or none.
  for (const char* folder : kFolders) written_.push_back(std::string(folder) + "/");
  return s;
}

// The list of what an earlier run wrote; empty when there was none.
Status ReadManifest(platform::FileSystem& fs, const std::string& path,
                    std::set<std::string>* names) {
  if (!fs.Exists(path)) return Status::OK();
  std::string text;
  if (Status s = ReadWholeFile(fs, path, &text); !s.ok()) return s;
  for (std::string_view line : SplitLines(text)) {
    if (!line.empty() && line[0] != '#') names->emplace(line);
  }
  return Status::OK();
}

Status WriteManifest(platform::FileSystem& fs, const std::string& path,
                     const std::set<std::string>& names) {
  std::string text = std::string(kManifestHeader) + "\n";
  for (const std::string& n : names) text += n + "\n";
  return platform::ReplaceFileContents(fs, path, text);
}

// The top-level name of a written file: "plan" for "plan/x.html".
std::string TopName(const std::string& name) { return name.substr(0, name.find('/')); }

// Refuses names the site would take from files it did not write.
Status CheckNamesFree(platform::FileSystem& fs, const std::string& dir,
                      const std::set<std::string>& old, const std::vector<std::string>& names) {
  std::set<std::string> tops;
  for (const std::string& n : names) tops.insert(TopName(n));
  for (const std::string& top : tops) {
    const std::string path = dir + "/" + top;
    if (!fs.HasEntry(path)) continue;
    const bool ours = std::any_of(old.begin(), old.end(),
                                  [&](const std::string& o) { return TopName(o) == top; });
    if (!ours) {
      return Status::InvalidArgument(path +
                                     " was not written by the site command; move it "
                                     "away or choose another folder");
    }
  }
  return Status::OK();
}

bool AllOf(std::string_view text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// Whether `rel` (a path inside a folder of the site) is a name the site gives: a plan page
// "plan/XX/ID.html" or its folder "plan/XX", a week "week/YYYY-MM-DD.html", a class
// "class/SLUG-HHHHHHHH.html", a part of the search index "search/index-N.js". Anything else
// there was put by somebody else and is kept.
bool IsSitePage(std::string_view rel) {
  constexpr const char* kHex = "0123456789abcdef";
  auto stem = [](std::string_view name, std::string_view ext) {
    return name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext
               ? name.substr(0, name.size() - ext.size())
               : std::string_view();
  };
  const size_t slash = rel.find('/');
  const std::string_view folder = rel.substr(0, slash), name = rel.substr(slash + 1);
  if (folder == "plan") {
    const size_t inner = name.find('/');
    if (inner == std::string_view::npos) return name.size() == 2 && AllOf(name, kHex);
    const std::string_view id = stem(name.substr(inner + 1), ".html");
    return id.size() >= 16 && AllOf(id.substr(0, 16), kHex) &&
           id.substr(0, 2) == name.substr(0, inner) &&
           (id.size() == 16 || (id[16] == '-' && AllOf(id.substr(17), "0123456789")));
  }
  if (folder == "week") {
    const std::string_view day = stem(name, ".html");
    return day.size() == 10 && AllOf(day, "0123456789-");
  }
  if (folder == "class") {
    const std::string_view slug = stem(name, ".html");
    return slug.size() > 9 && AllOf(slug.substr(slug.size() - 8), kHex) &&
           slug[slug.size() - 9] == '-' && AllOf(slug, "abcdefghijklmnopqrstuvwxyz0123456789-");
  }
  if (folder == "search") {
    const std::string_view part = stem(name, ".js");
    return part.size() > 6 && part.substr(0, 6) == "index-" && AllOf(part.substr(6), "0123456789");
  }
  return false;
}

// Moves what a person put into the live folder `live` (named `rel` in the site) into its new
// version `fresh`, so that swapping the two keeps it; the site's own folders inside are gone
// through in turn.
Status CarryOver(const std::string& live, const std::string& fresh, const std::string& rel) {
  std::vector<std::string> entries;
  if (Status s = platform::ListFolder(live, &entries); !s.ok()) return s;
  for (const std::string& e : entries) {
    const std::string name = rel + "/" + e;
    Status s;
    if (!IsSitePage(name)) {
      s = platform::RenameFolder(live + "/" + e, fresh + "/" + e);
    } else if (rel.find('/') == std::string::npos && name.rfind("plan/", 0) == 0) {
      s = platform::MakeFolder(fresh + "/" + e);  // a folder of plan pages
      if (s.ok()) s = CarryOver(live + "/" + e, fresh + "/" + e, name);
    }
    if (!s.ok()) return s;
  }
  return Status::OK();
}

// Puts the scratch site in place: each folder of pages swapped whole with the last run's (the
// files a person put there carried over), then the top-level files, index.html last; then
// what the last run wrote and this one did not is removed.
Status InstallSite(platform::FileSystem& fs, const std::string& dir, const std::string& scratch,
                   const std::set<std::string>& old, const std::vector<std::string>& written) {
  std::set<std::string> now(written.begin(), written.end());
  std::set<std::string> both = old;
  both.insert(now.begin(), now.end());
  // Until the end, the list names both runs' files, so a run cut short leaves none unowned.
  const std::string manifest = dir + "/" + kSiteManifest;
  if (Status s = WriteManifest(fs, manifest, both); !s.ok()) return s;
  for (const char* folder : kFolders) {
    const std::string live = dir + "/" + folder, fresh = scratch + "/" + folder;
    if (!fs.IsDirectory(live)) {
      if (Status s = platform::RenameFolder(fresh, live); !s.ok()) return s;
      continue;
    }
    if (Status s = CarryOver(live, fresh, folder); !s.ok()) return s;
    Status s = platform::ExchangeFolders(fresh, live);
    if (s.code() == Status::Code::kNotSupported) {
      const std::string aside = scratch + "/old-" + folder;
      s = platform::RenameFolder(live, aside);
      if (s.ok()) s = platform::RenameFolder(fresh, live);
    }
    if (!s.ok()) return s;
  }
  std::vector<std::string> tops;
  for (const std::string& n : written) {
    if (n.find('/') == std::string::npos && n != "index.html") tops.push_back(n);
  }
  tops.push_back("index.html");
  for (const std::string& n : tops) {
    if (Status s = fs.Rename(scratch + "/" + n, dir + "/" + n); !s.ok()) return s;
  }
  for (const std::string& n : old) {
    if (now.count(n) || n.find('/') != std::string::npos) continue;
    // One that stays is the next run's to remove; nothing else depends on it.
    if (fs.Exists(dir + "/" + n)) fs.Remove(dir + "/" + n).IgnoreError();
  }
  if (Status s = platform::RemoveFolderTreeOverThreads(scratch, Threads()); !s.ok()) return s;
  if (Status s = WriteManifest(fs, manifest, now); !s.ok()) return s;
  return platform::SyncFolder(dir);
}

}  // namespace

Status WriteSite(platform::FileSystem& fs, const PlanFiles& files, const SiteArgs& args,
                 const SchoolCalendar& calendar, const SiteLook& look, SiteResult* result) {
  // A week's page runs to some MB on a large table, and the threads that make them each
  // allocate from an arena of their own that keeps what it freed: blocks that large are
  // mapped and given back whole instead, so the memory stays that of a few pages.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  const std::string& dir = args.output;
  const std::string parent =
      dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/'));
  if (!parent.empty() && !fs.IsDirectory(parent)) {
    return Status::InvalidArgument("no such folder: " + parent);
  }
  if (Status s = platform::MakeFolder(dir); !s.ok()) return s;
  std::set<std::string> old;
  if (Status s = ReadManifest(fs, dir + "/" + kSiteManifest, &old); !s.ok()) return s;
  // A scratch folder left by a run that was cut short is the site's own.
  const std::string scratch = dir + "/" + kScratch;
  if (Status s = platform::RemoveFolderTree(scratch); !s.ok()) return s;
  if (Status s = platform::MakeFolder(scratch); !s.ok()) return s;
  for (const char* folder : kFolders) {
    if (Status s = platform::MakeFolder(scratch + "/" + folder); !s.ok()) return s;
  }

  const planfiles::ClassMatcher cls(args.cls);
  // The last run's plan pages: the ones whose bytes are unchanged are linked, not written.
  const std::string live = fs.IsDirectory(dir + "/plan") ? dir : std::string();
  SiteBuilder site(fs, calendar, look, scratch, live);
  const std::function<bool(const planfiles::PlanRecord&)> wanted =
      [&](const planfiles::PlanRecord& p) {
        if (!cls.Matches(p.cls)) return false;
        if (!args.from.blank() && (p.start.blank() || p.start < args.from)) return false;
        if (!args.to.blank() && (p.start.blank() || p.start > args.to)) return false;
        return true;
      };
  Status s = site.Start(files, wanted);
  if (s.ok()) s = site.WritePlanPages(files, wanted);
  if (s.ok()) s = site.Finish();
  if (s.ok()) s = CheckNamesFree(fs, dir, old, site.written());
  if (!s.ok()) {
    site.Stop();
    platform::RemoveFolderTree(scratch).IgnoreError();  // the failure said is the first one
    return s;
  }
  result->plans = site.plans();
  result->classes = site.classes();
  result->weeks = site.weeks();
  result->files = site.files();
  result->search_index_bytes = site.index_bytes();
  return InstallSite(fs, dir, scratch, old, site.written());
}

}  // namespace companion
