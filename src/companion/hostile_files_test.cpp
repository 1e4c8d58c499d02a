// The companion on plan files and outputs that are not plain regular files in their place:
// symbolic links, FIFOs, directories, private files, archives that lie about their entries and
// memo files with dead space after their texts.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "companion/companion_test_util.h"
#include "companion/keeping/plan_backup.h"
#include "platform/dos/file_lock.h"

namespace companion {
namespace {

constexpr auto kPrivate = fs::perms::owner_read | fs::perms::owner_write;

fs::perms Mode(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

// The result of a command run in a child process that must end within a few seconds, with what
// it wrote into the FIFO `fifo` (when given) read as it came.
struct ChildRun {
  bool ended = false;
  int exit = -1;
  std::string fifo_bytes;
};

class HostileFilesTest : public CompanionTest {
 protected:
  // Runs the command line in a child process, reading `fifo` meanwhile; a child still running
  // after the time-out is killed and reported as not ended.
  ChildRun RunInChild(const std::vector<std::string>& args, const fs::path& fifo = {}) {
    ChildRun r;
    // Opened before the child starts, without waiting, so the child's writer finds a reader.
    int fd = fifo.empty() ? -1 : ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid == 0) {
      RunResult c = Run(args);
      ::_exit(c.exit);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
          r.fifo_bytes.append(buf, static_cast<size_t>(n));
      } else {
        ::usleep(20000);
      }
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        r.ended = true;
        break;
      }
    }
    if (!r.ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    } else {
      r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (fd >= 0) {
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0)
        r.fifo_bytes.append(buf, static_cast<size_t>(n));
      ::close(fd);
    }
    return r;
  }

  // Moves the plan files into `real`, leaves symbolic links to them in the program directory
  // and makes them private to their owner.
  void LinkPlanFilesTo(const fs::path& real) {
    for (const fs::path& f : {Table(), Memo(), Index()}) {
      fs::rename(f, real / f.filename());
      fs::create_symlink(real / f.filename(), f);
      fs::permissions(real / f.filename(), kPrivate);
    }
  }
};

TEST_F(HostileFilesTest, ImportRepairAndRestoreThroughLinksRewriteTheRealFilesUnderTheirLock) {
  AddPlans(SamplePlans());
  SetPlanCount(3);
  const fs::path real = MakeDir("real");
  LinkPlanFilesTo(real);
  ASSERT_EQ(Run({"backup", "--output", "before.tar.gz"}).exit, kExitOk);

  // The lock is the real files' own, whichever name leads to them.
  {
    platform::FileLock held;
    ASSERT_TRUE(
        held.Acquire((real / "PLANS.LCK").string(), platform::FileLock::Mode::kExclusive).ok());
    RunResult busy = Run({"check"});
    EXPECT_EQ(busy.exit, kExitFailed) << busy.out;
    EXPECT_NE(busy.err.find("in use"), std::string::npos) << busy.err;
  }

  WriteFile(dir_ / "more.csv", "TITLE,METHOD\r\nImported,Read the map\r\n");
  RunResult imp = Run({"import", "more.csv"});
  EXPECT_EQ(imp.exit, kExitOk) << imp.err;
  AppendBytes(real / "PLANS.DAT", "stray");  // something for repair to rewrite
  RunResult rep = Run({"repair"});
  EXPECT_EQ(rep.exit, kExitOk) << rep.out << rep.err;
  RunResult res = Run({"backup", "--restore", "before.tar.gz"});
  EXPECT_EQ(res.exit, kExitOk) << res.out << res.err;

  for (const fs::path& f : {Table(), Memo(), Index()}) {
    EXPECT_TRUE(fs::is_symlink(f)) << f;
    EXPECT_EQ(Mode(real / f.filename()), kPrivate) << f;
  }
  EXPECT_FALSE(fs::exists(dir_ / "PLANS.LCK"));
  // The copies kept of private files are private too.
  for (const auto& e : fs::directory_iterator(real)) {
    if (e.path().extension() == ".bak") {
      EXPECT_EQ(Mode(e.path()), kPrivate) << e.path();
    }
  }
  EXPECT_EQ(Mode(dir_ / "before.tar.gz"), kPrivate);
  EXPECT_EQ(StoredPlans(real).size(), SamplePlans().size());
  EXPECT_EQ(Run({"check"}).exit, kExitOk);
}

TEST_F(HostileFilesTest, OutputsOntoAFifoOrALinkAreWrittenThroughAndNeverReplaced) {
  AddPlans(SamplePlans());
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string starts;  // what the reader of the FIFO gets first
  };
  const Case cases[] = {
      {{"export", "--output", fifo.string()}, "TITLE,CLASS"},
      {{"backup", "--output", fifo.string()}, "\x1f\x8b"},  // a gzip stream
      {{"ical", "--output", fifo.string()}, "BEGIN:VCALENDAR"},
      {{"week", "2026-12-21", "--output", fifo.string()}, "%PDF"},
  };
  for (const Case& c : cases) {
    ChildRun r = RunInChild(c.args, fifo);
    ASSERT_TRUE(r.ended) << c.args[0] << " still waiting";
    EXPECT_EQ(r.exit, kExitOk) << c.args[0];
    EXPECT_EQ(r.fifo_bytes.substr(0, c.starts.size()), c.starts) << c.args[0];
    struct stat st;
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.args[0] << " replaced the FIFO";
  }

  // A link to a private export is followed: the file it leads to is replaced, keeping its mode.
  const fs::path store = MakeDir("store");
  WriteFile(store / "plans.csv", "old export");
  fs::permissions(store / "plans.csv", kPrivate);
  fs::create_symlink(store / "plans.csv", dir_ / "plans.csv");
  // A link to an archive not written yet leads to where the archive goes.
  fs::create_symlink(store / "plans.tar.gz", dir_ / "plans.tar.gz");
  EXPECT_EQ(Run({"export", "--output", "plans.csv"}).exit, kExitOk);
  EXPECT_EQ(Run({"backup", "--output", "plans.tar.gz"}).exit, kExitOk);
  for (const char* name : {"plans.csv", "plans.tar.gz"}) {
    EXPECT_TRUE(fs::is_symlink(dir_ / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(store / name)) << name;
  }
  EXPECT_EQ(ReadFile(store / "plans.csv").substr(0, 11), "TITLE,CLASS");
  EXPECT_EQ(Mode(store / "plans.csv"), kPrivate);
}

// A file its user may not write (mode 444) is refused as the shell's ">" refuses it, although
// the directory would let a rename replace it. Run as a user who is not the superuser (who
// may write anything): the test, when root, drops to nobody in the child.
TEST_F(HostileFilesTest, AnOutputItsUserCannotWriteIsRefusedAndKept) {
  AddPlans(SamplePlans());
  fs::permissions(dir_, fs::perms::all);
  for (const auto& e : fs::directory_iterator(dir_)) {
    fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::group_write |
                                  fs::perms::others_read | fs::perms::others_write);
  }
  const fs::path target = dir_ / "mine.out";
  WriteFile(target, "precious");
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"export", "--output", "mine.out"},
                                             {"ical", "--output", "mine.out"},
                                             {"week", "2026-12-21", "--output", "mine.out"}}) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_fds[0]);
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
      RunResult r = Run(args);
      ssize_t unused = ::write(pipe_fds[1], r.err.data(), r.err.size());
      (void)unused;
      ::_exit(r.exit);
    }
    ::close(pipe_fds[1]);
    std::string err;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
      err.append(buf, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "could not become nobody";
    EXPECT_NE(WEXITSTATUS(status), kExitOk) << args[0];
    EXPECT_NE(err.find("mine.out: is read-only for quillbinder-files's user; nothing was written"),
              std::string::npos)
        << args[0] << ": " << err;
    EXPECT_EQ(ReadFile(target), "precious") << args[0];
    EXPECT_FALSE(fs::exists(dir_ / "mine.out.new")) << args[0];
  }
}

TEST_F(HostileFilesTest, ATableThatIsNoRegularFileIsRefusedAtOnceWithWhatItIs) {
  const fs::path fifo = dir_ / "PIPE.DAT";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "FOLDER.DAT");
  struct Case {
    fs::path table;
    const char* command;
    std::string what;
  };
  const Case cases[] = {
      {fifo, "check", "is a FIFO"},
      {fifo, "export", "is a FIFO"},
      {fifo, "repair", "is a FIFO"},
      {dir_ / "FOLDER.DAT", "check", "is a directory"},
  };
  for (const Case& c : cases) {
    ChildRun r = RunInChild({"--table", c.table.string(), c.command});
    ASSERT_TRUE(r.ended) << c.table << " " << c.command << ": hangs";
    EXPECT_EQ(r.exit, kExitFailed) << c.command;
    RunResult again = Run({"--table", c.table.string(), c.command});
    EXPECT_NE(again.err.find(c.table.string() + ": " + c.what), std::string::npos) << again.err;
    // Nothing was made beside it, a lock file included.
    EXPECT_FALSE(fs::exists(dir_ / (c.table.stem().string() + ".LCK"))) << c.table;
  }
}

TEST_F(HostileFilesTest, RestoreRefusesAnEntryLargerThanTheFreeSpace) {
  AddPlans(SamplePlans());
  SetPlanCount(3);
  ASSERT_EQ(Run({"backup", "--output", "b.tar.gz"}).exit, kExitOk);
  const fs::path other = MakeDir("other");
  MakeProgramDir(other);
  const auto before = Snapshot(other);

  class SmallDisk : public platform::PosixFileSystem {
   public:
    platform::Status FreeBytes(const std::string&, uint64_t* bytes) override {
      *bytes = 1000;
      return platform::Status::OK();
    }
  } small;
  Environment env;
  env.start_dir = other.string();
  env.env = [](const std::string&) { return std::optional<std::string>(); };
  RestoreResult result;
  platform::Status s =
      RestoreBackup(small, env, (dir_ / "b.tar.gz").string(), "", "20261221-120000", &result);
  EXPECT_EQ(s.code(), platform::Status::Code::kIOError);
  EXPECT_NE(s.message().find("has 1000 free"), std::string::npos) << s.ToString();
  auto after = Snapshot(other);
  after.erase("PLANS.LCK");
  EXPECT_EQ(after, before);
}

TEST_F(HostileFilesTest, RestoreWithoutSettingsChecksTheCountInPlaceAndSaysSo) {
  AddPlans(SamplePlans());
  const fs::path archive = dir_ / "no_settings.tar.gz";
  {
    // The plan files only, as another tool might pack them.
    PlanFiles files;
    files.table = Table().string();
    files.memo = Memo().string();
    files.index = Index().string();
    files.base = "PLANS";
    platform::PosixFileSystem pfs;
    BackupResult b;
    ASSERT_TRUE(
        WriteBackup(pfs, files, archive.string(), platform::Date::FromDtos("20261221"), &b).ok());
    ASSERT_EQ(b.names, (std::vector<std::string>{"PLANS.DAT", "PLANS.DBT", "PLANS.NTX"}));
  }
  SetPlanCount(17);
  RunResult r = Run({"backup", "--restore", archive.string()});
  EXPECT_EQ(r.exit, kExitProblems) << r.out << r.err;
  EXPECT_NE(r.out.find("holds no COLOUR.SET; the COLOUR.SET in place was kept"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("COLOUR.SET: the plan count is 17, the table holds 3 plans"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(PlanCount(), 17);  // reported, not changed: repair sets it
}

TEST_F(HostileFilesTest, DeadSpaceAfterTheLastSectionIsReportedAndCutByRepair) {
  AddPlans(SamplePlans());
  SetPlanCount(3);
  const std::string memo = ReadFile(Memo());
  const auto plans = StoredPlans();
  const uint32_t blocks = static_cast<uint32_t>((memo.size() + 511) / 512);
  // A rebuild stopped after its table moved back to block 1 leaves its copy of the texts past
  // them, either covered by the next free block or (stopped while cutting) past it.
  struct Case {
    const char* what;
    uint32_t next_free;  // as the stopped rebuild left it
  };
  const Case cases[] = {{"copy covered", blocks * 3}, {"copy past next free", blocks}};
  for (const Case& c : cases) {
    std::string stopped = memo;
    stopped.resize(size_t{blocks} * 512, '\0');
    stopped += memo.substr(512);
    stopped.resize(size_t{blocks} * 3 * 512 - 100, '\0');
    WriteFile(Memo(), stopped);
    SetU32(Memo(), 0, c.next_free);
    RunResult check = Run({"check"});
    EXPECT_EQ(check.exit, kExitProblems) << c.what;
    RunResult r = Run({"repair"});
    EXPECT_EQ(r.exit, kExitOk) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("PLANS.DBT: cut after the last section"), std::string::npos) << r.out;
    EXPECT_LE(fs::file_size(Memo()), size_t{blocks} * 512) << c.what;
    EXPECT_EQ(StoredPlans(), plans) << c.what;
    EXPECT_EQ(Run({"check"}).exit, kExitOk) << c.what;
  }
}

}  // namespace
}  // namespace companion
